/*
 * Switches edit mode for the command, the shortcut and the toggle alike through apply_edit_mode,
 * which stores the flag before it touches the windows.
 */
#include "main/edit_mode.h"

#include "main/layout.h"
#include "main/setup.h"

namespace hc::main {

void apply_edit_mode(platform::App& app, bool enabled) {
  (void)EDIT_MODE.exchange(enabled);
  for (const WidgetWindow& row : WIDGET_WINDOWS) {
    if (platform::window_exists(app, row.label)) (void)platform::set_ignore_cursor_events(app, row.label, !enabled);
  }
  (void)platform::emit_all(app, kEditModeEvent, enabled ? "true" : "false");
  if (!enabled) save_layout(app);
}

void toggle_edit_mode(platform::App& app) { apply_edit_mode(app, !EDIT_MODE.load()); }

void handle_edit_shortcut(platform::App& app, const platform::Shortcut& shortcut, platform::ShortcutState state) {
  // One keystroke reports a press and a release; acting on both would switch the mode straight
  // back.
  if (state != platform::ShortcutState::Pressed) return;
  if (!(shortcut == kEditShortcut)) return;
  toggle_edit_mode(app);
}

}  // namespace hc::main
