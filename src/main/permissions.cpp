#include "main/permissions.h"

#include <array>

#include "main/setup.h"
#include "platform/app_scheme.h"

namespace hc::app {

namespace {

bool is_program_window(std::string_view label) {
  if (label == kSettingsLabel) return true;
  for (const WidgetWindow& row : WIDGET_WINDOWS) {
    if (row.label == label) return true;
  }
  return false;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool window_may(std::string_view label, std::string_view url, std::string_view operation, std::string_view target) {
  if (!is_program_window(label) || !starts_with(url, host::kAppOrigin)) return false;
  if (url.size() > host::kAppOrigin.size() && url[host::kAppOrigin.size()] != '/') return false;
  if (operation == "event:listen" || operation == "window:set-size" || operation == "window:start-dragging") {
    return true;
  }
  if (operation == "opener:open-url") {
    static constexpr std::array<std::string_view, 4> kScope{"mailto:", "tel:", "http://", "https://"};
    for (std::string_view allowed : kScope) {
      if (starts_with(target, allowed)) return true;
    }
  }
  return false;
}

}  // namespace hc::app
