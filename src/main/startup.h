// Start-up: configures the host with its four services (single instance, global shortcut,
// start with the system, URL opener) and three handlers (commands, setup, window events),
// creates the application context on a thread of its own with an 8 MiB stack, builds the
// application and runs its event loop.
//
// Messages on stderr and exit codes:
//   the context thread cannot start  "unable to create thread with 8MiB stack: " + reason, 1
//   the context cannot be created    kContextFailure, 101
//   another copy runs                nothing, 0 (it brings its overlay manager forward)
//   building the application fails  "error while running Halcyra: " + reason, 1
//   the setup hook fails             "Failed to setup app: error encountered during setup
//                                    hook: " + reason, 1
//   the tray's Quit                  nothing, 0
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/lookup.h"
#include "platform/host.h"

namespace hc::main {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "app-context";
inline constexpr std::string_view kContextThreadFailure = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextFailure =
    "error: the generated application context failed during creation";
inline constexpr int kContextFailureExit = 101;
inline constexpr std::string_view kBuildFailure = "error while running Halcyra";
inline constexpr std::string_view kSetupFailure = "Failed to setup app: ";
inline constexpr std::string_view kSetupHookFailure = "error encountered during setup hook: ";
inline constexpr int kFailureExit = 1;
inline constexpr int kHandedOverExit = 0;  // another copy of this user got this start

// What the context-creation thread produces: the host's view of the application context
// (identity, embedded assets, default icon, permission gate), or nothing when it failed.
using ContextFactory = std::function<std::optional<platform::AppConfig>()>;

// The program's context (identity, default window icon, window permissions) with
// `front_end` as the pages it serves. Test programs that bring their own pages pass this to
// run_program with their front end.
std::optional<platform::AppConfig> create_host_config_serving(assets::AssetLookup front_end);

// The program's own context: create_host_config_serving with the compiled-in front end
// (lookup_asset).
std::optional<platform::AppConfig> create_host_config();

// The host builder with the four services and three handlers, in their order.
platform::Builder configure_host();

// The whole start-up and the event loop, the soft open-file limit raised to the hard one
// first; returns the process exit code (after the messages above). The caller ends the
// process with end_process.
int run_program(std::vector<std::string> args, const ContextFactory& create_context);

// Ends the process with `code` once stdout and stderr are flushed, without running static
// destructors: the telemetry, accept and client threads have no stop signal and still use
// the application and the stream state. Every file the program keeps (layout.json) has
// already been written and flushed to the disk by then.
[[noreturn]] void end_process(int code);

}  // namespace hc::main
