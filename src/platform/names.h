// Process-wide names: the one place that says what the program calls its shared objects.
//
// Each name has its real value and an environment variable that replaces it, so tests can
// run the real program, the simulator stand-in and the server side by side with a machine's
// real ones. Only tests set these variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hc::platform {

// The simulator publishes its block as the Windows named mapping "Local\IRSDKMemMapFileName".
// Here it is the POSIX shared-memory object of the same name without the session prefix
// ("Local\" is the per-session namespace; /dev/shm is its counterpart), a single path
// component as shm_open wants it: /dev/shm/IRSDKMemMapFileName.
inline constexpr std::string_view kSimulatorBlockName = "/IRSDKMemMapFileName";
inline constexpr std::string_view kSimulatorBlockNameEnv = "HALCYRA_SHM_NAME";

// The livestream server's port on 127.0.0.1.
inline constexpr std::uint16_t kStreamPort = 7369;
inline constexpr std::string_view kStreamPortEnv = "HALCYRA_STREAM_PORT";

// Keys the single-instance socket (together with the application identifier and the user).
inline constexpr std::string_view kInstanceKeyEnv = "HALCYRA_INSTANCE_KEY";

// The name in force: the environment's override when set and not empty, else the real one.
std::string simulator_block_name();
std::uint16_t stream_port();

}  // namespace hc::platform
