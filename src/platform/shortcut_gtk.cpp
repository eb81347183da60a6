// The global shortcut: an X11 key grab on the root window (with an X error trap, so a
// combination another program holds is a clear failure) and an event filter for it.
#include "platform/host_gtk.h"

#include <string>

namespace hc::platform {

namespace gtk {

namespace {

// Finds the modifier bit NumLock is bound to, or 0 if none. The map holds eight rows of
// max_keypermod keycodes, so a hit in row 4 gives 1 << 4, Mod2Mask.
unsigned numlock_mask(Display* display) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  KeyCode numlock = XKeysymToKeycode(display, XK_Num_Lock);
  // Unused slots in the map hold 0, so a keycode of 0 would match them.
  if (map && numlock) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[mod * map->max_keypermod + k] == numlock) mask = 1u << mod;
      }
    }
  }
  if (map) XFreeModifiermap(map);
  return mask;
}

unsigned shortcut_modifiers(const Shortcut& s) {
  return (s.control ? ControlMask : 0u) | (s.shift ? ShiftMask : 0u) | (s.alt ? Mod1Mask : 0u) |
         (s.super ? Mod4Mask : 0u);
}

GdkFilterReturn shortcut_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  App& app = *static_cast<App*>(data);
  auto* event = static_cast<XEvent*>(xevent);
  if (!app.shortcut || (event->type != KeyPress && event->type != KeyRelease)) return GDK_FILTER_CONTINUE;
  if (event->xkey.keycode != app.shortcut_keycode) return GDK_FILTER_CONTINUE;
  unsigned wanted = shortcut_modifiers(*app.shortcut);
  // The lock bits are dropped so that every grabbed variant compares equal: Ctrl+Shift with
  // NumLock on Mod2 is 4 + 1 + 16 = 21, masked to 5.
  unsigned relevant = event->xkey.state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask);
  if (event->type == KeyPress) {
    if (relevant != wanted || app.shortcut_held) return GDK_FILTER_REMOVE;  // held: no repeats
    app.shortcut_held = true;
    if (app.builder.on_shortcut) app.builder.on_shortcut(app, *app.shortcut, ShortcutState::Pressed);
  } else {
    // Modifiers are not compared here: Ctrl may come up before the letter, and Released must still
    // follow Pressed.
    if (!app.shortcut_held) return GDK_FILTER_REMOVE;
    app.shortcut_held = false;
    if (app.builder.on_shortcut) app.builder.on_shortcut(app, *app.shortcut, ShortcutState::Released);
  }
  return GDK_FILTER_REMOVE;
}

// "KeyG" gives XK_a + 6, which is XK_g; NoSymbol makes register_shortcut fail.
KeySym keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  return NoSymbol;
}

}  // namespace

}  // namespace gtk

using namespace gtk;

Result<> register_shortcut(App& app, const Shortcut& shortcut) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(gdk_display)) return Failure{"global shortcuts need an X11 display"};
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  KeySym keysym = keysym_for_code(shortcut.code);
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0) return Failure{"no key for " + shortcut.code};
  Window root = DefaultRootWindow(display);
  unsigned base = shortcut_modifiers(shortcut);
  unsigned numlock = numlock_mask(display);
  // A grab matches the modifier state exactly, so each combination of CapsLock and NumLock needs
  // its own.
  const unsigned variants[] = {0, LockMask, numlock, LockMask | numlock};
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned extra : variants) XGrabKey(display, keycode, base | extra, root, False, GrabModeAsync, GrabModeAsync);
  // Grab requests are only queued; this round trip brings their errors back while the trap is set.
  XSync(display, False);
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
    // Some variants may have been granted before one failed; they are given back.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned extra : variants) XUngrabKey(display, keycode, base | extra, root);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return Failure{"the shortcut Ctrl+Shift+G is already registered by another program"};
  }
  int supported = False;
  // Without this, a held key sends a release before each repeated press, which would clear
  // shortcut_held and report the shortcut again and again.
  XkbSetDetectableAutoRepeat(display, True, &supported);
  app.shortcut = shortcut;
  app.shortcut_keycode = keycode;
  gdk_window_add_filter(nullptr, shortcut_filter, &app);
  return {};
}

}  // namespace hc::platform
