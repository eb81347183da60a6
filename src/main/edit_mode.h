// Edit mode: the one state in which the widget windows take the mouse so they can be
// dragged. Switched by the command set_edit_mode, Ctrl+Shift+G and the tray; switching it
// off saves the layout. It starts false every run and is never stored.
#pragma once

#include <atomic>
#include <string_view>

#include "platform/host.h"

namespace hc::main {

inline std::atomic<bool> EDIT_MODE{false};

// The event every web view gets on each switch, payload true or false.
inline constexpr std::string_view kEditModeEvent = "edit-mode";

// Ctrl+Shift+G: the physical G key, whatever the keyboard layout.
inline const platform::Shortcut kEditShortcut{true, true, false, false, "KeyG"};

// Stores `enabled`, sets every existing widget window's click-through to !enabled (failures
// and missing windows skipped), sends "edit-mode" to every web view, and saves the layout
// when `enabled` is false. All of it on every call, also when the state did not change.
void apply_edit_mode(platform::App& app, bool enabled);
void toggle_edit_mode(platform::App& app);

// Toggles on a press of exactly Ctrl+Shift+G; releases and other combinations do nothing.
void handle_edit_shortcut(platform::App& app, const platform::Shortcut& shortcut, platform::ShortcutState state);

}  // namespace hc::main
