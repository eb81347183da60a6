// The app scheme: the address under which the desktop windows load the embedded front end.
// "halcyra://localhost/widgets/fuel.html" is the asset "/widgets/fuel.html".
#pragma once

#include <string_view>

namespace hc::platform {

inline constexpr std::string_view kAppScheme = "halcyra";
inline constexpr std::string_view kAppOrigin = "halcyra://localhost";

}  // namespace hc::platform
