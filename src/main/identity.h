// The program's identity as the shell uses it: the product name in window titles, the tray
// and messages, the version, and the application identifier that names the per-user folder
// and keys the single-instance service. The values come from config/app.json (generated
// into app_config_data.h), their one source.
#pragma once

#include <string_view>

#include "app_config_data.h"

namespace hc::main {

inline constexpr std::string_view kProductName = config::kProductName;
inline constexpr std::string_view kVersion = config::kVersion;
inline constexpr std::string_view kAppIdentifier = config::kIdentifier;

}  // namespace hc::main
