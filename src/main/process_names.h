// The process-wide names in force for this start: the real ones (the simulator's block, the
// livestream port: app_config_data.h and irsdk/block_layout.h), or what the environment's
// variables for them say (only tests and benchmarks set these), and what the shell tells
// the host about them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace hc::main {

// The shared-memory object of the simulator block the telemetry loop reads.
std::string simulator_block_name();

// The livestream server's port on 127.0.0.1.
std::uint16_t stream_port();

// Fills in what the host is told about the names: the event of the frames, the key of the
// single-instance service, the drawing path asked for, and whether page console lines and
// frame counts are written.
void name_host(platform::AppConfig& config);

}  // namespace hc::main
