// The headless host: records every call the program makes of the host, and lets a test
// raise the events a desktop would (window moved, close requested, window destroyed, tray
// click and menu item, shortcut, second start, page command). Tests include this header;
// the program never does. Nothing runs by itself: no event loop, no threads (a spawned
// thread body is kept, not run), no files but the ones the program writes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace hc::platform {

struct EmittedEvent {
  std::string event;
  std::string payload;  // as the pages would receive it
};

struct HeadlessWindow {
  WindowOptions options;
  bool visible = true;
  bool ignore_cursor = false;
  bool minimized = false;
  bool focused = false;
};

struct App {
  ManagedState managed;
  std::mutex lock;  // guards what other threads touch: emitted
  std::vector<EmittedEvent> emitted;

  Builder builder;
  AppConfig config;
  std::vector<std::string> args;
  std::string instance_key;
  std::vector<ServiceKind> started_services;
  // Every host operation in call order, as "operation label value", e.g.
  // "set_ignore_cursor_events standings false".
  std::vector<std::string> calls;
  std::map<std::string, HeadlessWindow, std::less<>> windows;
  std::vector<std::string> created_order;
  std::optional<TraySpec> tray;
  std::vector<Shortcut> shortcuts;
  std::optional<int> exit_requested;
  bool autostart_enabled = false;
  std::vector<std::string> opened_urls;
  std::vector<std::function<void()>> threads;
  bool setup_ran = false;
};

namespace headless {

// What the desktop does for the apps built from now on; a test sets it before building.
struct Desktop {
  std::string build_error;                // not empty: building fails with this text
  std::optional<std::string> refuse_window;  // this label cannot be created
  bool refuse_ignore_cursor = false;
  bool shortcut_taken = false;            // another program holds every combination
  bool refuse_tray = false;
  bool refuse_autostart = false;
  bool refuse_open_url = false;           // no program takes any address
  bool refuse_threads = false;
  std::optional<double> scale = 1.0;      // every window's scale factor; nothing: unreadable
};
Desktop& desktop();

// The app built last (nullptr before the first).
App* last_app();
// Ends an app: its single-instance key is free again and it is freed.
void destroy(App* app);

void raise_moved(App& app, std::string_view label, std::int32_t x, std::int32_t y);
// True when the handler prevented the close; otherwise the window is destroyed (and a
// Destroyed event raised).
bool raise_close_requested(App& app, std::string_view label);
void raise_tray_icon(App& app, const TrayEvent& event);
void raise_tray_menu(App& app, std::string_view id);
void raise_shortcut(App& app, const Shortcut& shortcut, ShortcutState state);

struct Settled {
  bool settled = false;
  bool ok = false;
  nlohmann::json value;
};
// A page command from window `label`, dispatched as the real host does (unknown names are
// rejected with command_not_found_text).
Settled raise_command(App& app, std::string_view label, std::string_view command, nlohmann::json args);

// A message that the page in window `label` posts through the bridge (its JSON text), read
// and carried out as the real host does; the answers it got, in order (none for a message
// that needs no answer or has no id).
std::vector<Settled> raise_page_message(App& app, std::string_view label, std::string_view message);

// The user minimises a window (so a test can see it restored).
void minimize(App& app, std::string_view label);

}  // namespace headless
}  // namespace hc::platform
