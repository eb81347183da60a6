// The program's identity as the shell uses it: the product name in window titles, the tray
// and messages, and the application identifier that names the per-user folder and keys the
// single-instance service.
#pragma once

#include <string_view>

namespace hc::app {

inline constexpr std::string_view kProductName = "Halcyra";
inline constexpr std::string_view kAppIdentifier = "com.orbetta.halcyra";

}  // namespace hc::app
