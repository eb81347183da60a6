// Process-wide names: the one place that says what the program calls its shared objects.
//
// Each name has its real value and an environment variable that replaces it, so tests can
// run the real program, the simulator stand-in and the server side by side with a machine's
// real ones. Only tests set these variables.
#pragma once

#include <cstddef>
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

// The simulator's own name for its block, the Windows named mapping: what the stand-in built
// for Windows creates, and what the bridge under Wine creates first, backed by the file
// /dev/shm/<POSIX name> (Z:\dev\shm\<POSIX name> as Wine sees it), so the simulator writes
// straight into the object the reader opens here.
inline constexpr std::string_view kSimulatorMappingName = "Local\\IRSDKMemMapFileName";

// The size our writers give the block (the stand-in, and the bridge's file): room for the
// real block (1,191,936 bytes) and a 64-car generated field.
inline constexpr std::size_t kSimulatorBlockSize = 2 * 1024 * 1024;

// The livestream server's port on 127.0.0.1.
inline constexpr std::uint16_t kStreamPort = 7369;
inline constexpr std::string_view kStreamPortEnv = "HALCYRA_STREAM_PORT";

// Keys the single-instance socket (together with the application identifier and the user).
inline constexpr std::string_view kInstanceKeyEnv = "HALCYRA_INSTANCE_KEY";

// The name in force: the environment's override when set and not empty, else the real one.
std::string simulator_block_name();

// A name shm_open takes as one object in /dev/shm: "/", then 1..249 bytes none of which is "/".
bool is_shared_memory_name(std::string_view name);
std::uint16_t stream_port();

}  // namespace hc::platform
