// What the page of a window may ask of the host beyond the program's own commands.
#pragma once

#include <string_view>

namespace hc::app {

// True when the page of window `label`, loaded from `url`, may do `operation` (the host's
// names: "event:listen", "window:set-size", "window:start-dragging", "opener:open-url" with
// `target` the address). Only the fifteen windows of the program, only their own pages
// (the app scheme), and the URL opener only for mailto:, tel:, http: and https: addresses.
bool window_may(std::string_view label, std::string_view url, std::string_view operation,
                std::string_view target);

}  // namespace hc::app
