/*
 * Gathers what one start takes from environment variables: the block name and the port fall back
 * to built-in constants, and the host's configuration is filled in place. The frames event name
 * comes straight from a constant, whatever the environment says.
 */
#include "main/run_environment.h"

#include "app_config_data.h"
#include "irsdk/block_layout.h"
#include "platform/environment.h"

namespace hc::main {

std::string simulator_block_name() {
  return platform::environment_or(config::kSimulatorBlockEnv, irsdk::kBlockName);
}

std::uint16_t stream_port() { return platform::port_from_environment(config::kStreamPortEnv, config::kStreamPort); }

void configure_host_from_environment(platform::AppConfig& config) {
  config.frames_event = std::string(config::kFramesEvent);
  config.instance_key = platform::environment_or(config::kInstanceKeyEnv, "");
  config.drawing = platform::environment_value(config::kDrawingEnv);
  config.console_to_stdout = platform::environment_switch(config::kConsoleEnv);
  config.count_frames = platform::environment_switch(config::kFrameCountsEnv);
}

}  // namespace hc::main
