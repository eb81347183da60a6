// The tray icon with its menu, bringing the overlay manager back, and the second start.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace hc::main {

struct TrayMenuItem {
  std::string_view id;
  std::string_view text;
};
inline constexpr std::array<TrayMenuItem, 3> kTrayMenu{{
    {"open", "Open Halcyra"},
    {"edit", "Edit layout (Ctrl+Shift+G)"},
    {"quit", "Quit"},
}};
inline constexpr std::string_view kTrayTooltip = "Halcyra";

// Builds the tray icon (tooltip, the default window icon, the menu) with its handlers.
platform::Result<> build_tray(platform::App& app, std::optional<platform::Image> icon);

// "open": the manager to the front; "edit": toggle edit mode; "quit": save the layout and end
// the event loop with code 0; any other id: nothing.
void handle_tray_menu_event(platform::App& app, std::string_view id);
// A left click released over the icon opens the manager; every other event does nothing.
void handle_tray_icon_event(platform::App& app, const platform::TrayEvent& event);

// Shows, unminimizes and focuses the "settings" window, each step tried even when the one
// before failed; nothing when there is no such window.
void open_settings_window(platform::App& app);

// The running copy's side of a second start: the arguments and folder are ignored.
void on_second_instance(platform::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace hc::main
