#include "main/edit_mode.h"

#include "main/layout.h"
#include "main/setup.h"

namespace hc::app {

void apply_edit_mode(host::App& app, bool enabled) {
  (void)EDIT_MODE.exchange(enabled);
  for (const WidgetWindow& row : WIDGET_WINDOWS) {
    if (host::window_exists(app, row.label)) (void)host::set_ignore_cursor_events(app, row.label, !enabled);
  }
  json::Value payload(enabled);
  (void)host::emit_all(app, kEditModeEvent, payload);
  if (!enabled) save_layout(app);
}

void toggle_edit_mode(host::App& app) { apply_edit_mode(app, !EDIT_MODE.load()); }

void handle_edit_shortcut(host::App& app, const host::Shortcut& shortcut, host::ShortcutState state) {
  if (state != host::ShortcutState::Pressed) return;
  if (!(shortcut == kEditShortcut)) return;
  toggle_edit_mode(app);
}

}  // namespace hc::app
