/*
 * Builds the tray icon and acts on what comes back from it, by menu id or kind of click. The
 * menu's open entry, an icon click and a second start all end in open_settings_window.
 */
#include "main/tray.h"

#include "main/edit_mode.h"
#include "main/layout.h"
#include "main/setup.h"

namespace hc::main {

platform::Result<> build_tray(platform::App& app, std::optional<platform::Image> icon) {
  platform::TraySpec spec;
  spec.tooltip = std::string(kTrayTooltip);
  spec.icon = std::move(icon);
  for (const TrayMenuItem& item : kTrayMenu) spec.items.push_back({std::string(item.id), std::string(item.text)});
  spec.on_menu = handle_tray_menu_event;
  spec.on_icon = handle_tray_icon_event;
  return platform::create_tray(app, std::move(spec));
}

void handle_tray_menu_event(platform::App& app, std::string_view id) {
  // The ids must match kTrayMenu; an entry added there without a branch here does nothing when
  // chosen.
  if (id == "open") {
    open_settings_window(app);
  } else if (id == "edit") {
    toggle_edit_mode(app);
  } else if (id == "quit") {
    // Window moves change the layout in memory (handle_window_event), so it is saved before the
    // exit is requested.
    save_layout(app);
    platform::request_exit(app, 0);
  }
}

void handle_tray_icon_event(platform::App& app, const platform::TrayEvent& event) {
  if (event.kind == platform::TrayEventKind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::ButtonState::Up) {
    open_settings_window(app);
  }
}

void open_settings_window(platform::App& app) {
  if (!platform::window_exists(app, kSettingsLabel)) return;
  (void)platform::show_window(app, kSettingsLabel);
  (void)platform::unminimize_window(app, kSettingsLabel);
  (void)platform::focus_window(app, kSettingsLabel);
}

void on_second_instance(platform::App& app, std::vector<std::string> /*args*/, std::string /*cwd*/) {
  open_settings_window(app);
}

}  // namespace hc::main
