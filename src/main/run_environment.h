// What this start reads from its environment: the process-wide names (the simulator's
// block, the livestream port) are the real ones (app_config_data.h, irsdk/block_layout.h)
// unless a variable names others (only tests and benchmarks set these), and the host's
// switches (single-instance key, drawing path, console and frame-count output).
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace hc::main {

// The shared-memory object of the simulator block the telemetry loop reads.
std::string simulator_block_name();

// The livestream server's port on 127.0.0.1.
std::uint16_t stream_port();

// Fills in the host's configuration from the environment: the event of the frames, the key
// of the single-instance service, the drawing path asked for, and whether page console lines
// and frame counts are written.
void configure_host_from_environment(platform::AppConfig& config);

}  // namespace hc::main
