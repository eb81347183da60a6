#include "main/tray.h"

#include "main/edit_mode.h"
#include "main/layout.h"
#include "main/setup.h"

namespace hc::app {

host::Status build_tray(host::App& app, std::optional<host::Image> icon) {
  host::TraySpec spec;
  spec.tooltip = std::string(kTrayTooltip);
  spec.icon = std::move(icon);
  for (const TrayMenuItem& item : kTrayMenu) spec.items.push_back({std::string(item.id), std::string(item.text)});
  spec.on_menu = handle_tray_menu_event;
  spec.on_icon = handle_tray_icon_event;
  return host::create_tray(app, std::move(spec));
}

void handle_tray_menu_event(host::App& app, std::string_view id) {
  if (id == "open") {
    open_settings_window(app);
  } else if (id == "edit") {
    toggle_edit_mode(app);
  } else if (id == "quit") {
    save_layout(app);
    host::request_exit(app, 0);
  }
}

void handle_tray_icon_event(host::App& app, const host::TrayEvent& event) {
  if (event.kind == host::TrayEventKind::Click && event.button == host::MouseButton::Left &&
      event.state == host::ButtonState::Up) {
    open_settings_window(app);
  }
}

void open_settings_window(host::App& app) {
  if (!host::window_exists(app, kSettingsLabel)) return;
  (void)host::show_window(app, kSettingsLabel);
  (void)host::unminimize_window(app, kSettingsLabel);
  (void)host::focus_window(app, kSettingsLabel);
}

void on_second_instance(host::App& app, std::vector<std::string> /*args*/, std::string /*cwd*/) {
  open_settings_window(app);
}

}  // namespace hc::app
