// The web-view host: what the program asks of the desktop (windows with web views, events
// to the pages, commands from the pages, the app scheme, tray, shortcut, single instance,
// start with the system, URL opener, managed state).
//
// One interface, two implementations chosen at link time: the *_gtk.cpp files (GTK 3 +
// WebKitGTK, the real desktop; one file per piece, host_gtk.h their private header) and
// host_headless.cpp (records every call and lets tests raise events).
//
// Threads: every handler given to the host runs on the host's main (UI) thread, one at a
// time. Window, tray and shortcut operations are called from that thread only. emit_all,
// managed and resolve_asset may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/lookup.h"
#include "platform/result.h"

namespace hc::platform {

// The running application; each implementation defines it. It lives until the process ends.
struct App;

// ---- What the program tells the host about itself ------------------------------------------

// An RGBA image: pixels as red, green, blue, alpha bytes, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// May the page of window `label`, loaded from `url`, call the host operation `operation`
// ("window:set-size", "window:start-dragging", "opener:open-url" with `target` the address,
// "event:listen")? The program's own commands are never asked about.
using PermissionGate = std::function<bool(std::string_view label, std::string_view url,
                                          std::string_view operation, std::string_view target)>;

struct AppConfig {
  std::string product_name;    // window titles of the host's own dialogs, the autostart entry
  std::string identifier;      // per-user folders, single-instance key
  std::string executable;      // what start-with-the-system launches; empty: this program
  assets::AssetLookup assets;     // the app scheme's resolution of embedded assets
  std::optional<Image> icon;   // the default window icon
  PermissionGate permits;      // empty: every page operation is refused
  // The frame path: the event emit_all sends only to listening pages, newest frame kept.
  std::string frames_event;
  std::string instance_key;    // keys the single-instance service too; empty: none
  std::optional<std::string> drawing;  // the drawing path asked for by name (platform/drawing.h)
  bool console_to_stdout = false;      // page console lines and the drawing path on stdout
  bool count_frames = false;           // web processes write their frame counts (frames_message.h)
};

// The default window icon given in AppConfig, if any.
std::optional<Image> default_icon(App& app);

// ---- Windows --------------------------------------------------------------------------------

// The range of a window coordinate, logical pixels: a position is given only inside it.
inline constexpr double kMinWindowCoordinate = std::numeric_limits<int>::min();
inline constexpr double kMaxWindowCoordinate = std::numeric_limits<int>::max();

// A window description. Sizes and positions are logical pixels.
struct WindowOptions {
  std::string label;           // unique; also how the program finds the window again
  std::string page;            // path in the embedded front end, e.g. "widgets/fuel.html"
  std::string title;           // fixed: never follows the page's title
  double width = 800;          // inner size
  double height = 600;
  double min_width = 0;        // 0: no minimum
  double min_height = 0;
  std::optional<double> x;     // top-left corner, within the coordinate range; when x or y
  std::optional<double> y;     // is absent the window is centred on the primary monitor's
                               // work area
  // The program's own place on that axis, not one the user chose: the window is kept inside
  // the work area of the monitor at (x, y) on that axis, at creation and at every change of
  // its size, by moving it back from (x, y) just as far as it needs (never past the area's
  // left or top edge). This placing is no move of the window (no Moved event); once the
  // window is moved otherwise it stays where it was put.
  bool keep_x_in_work_area = false;
  bool keep_y_in_work_area = false;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;    // transparent window and transparent web view
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool focus = true;           // takes the focus when created or shown
};

// Creates the window with its web view and loads its page. Fails when the label is taken
// or the desktop refuses the window.
Result<> create_window(App& app, const WindowOptions& options);
bool window_exists(App& app, std::string_view label);
// Window operations: false when there is no such window or the desktop refused.
bool set_ignore_cursor_events(App& app, std::string_view label, bool ignore);
std::optional<double> scale_factor(App& app, std::string_view label);
bool show_window(App& app, std::string_view label);
bool hide_window(App& app, std::string_view label);
bool unminimize_window(App& app, std::string_view label);
bool focus_window(App& app, std::string_view label);

// Window events, for every window. Moved: a real change of the window's position after it
// was mapped (never the placement at creation), in physical pixels (logical x scale).
// CloseRequested: the user asked to close; the handler may prevent it with prevent_close,
// otherwise the window is destroyed. Destroyed: the window is gone; its label is free.
enum class WindowEventKind { Moved, CloseRequested, Destroyed };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Moved;
  std::int32_t x = 0;  // Moved only, physical pixels
  std::int32_t y = 0;
  bool close_prevented = false;
};
inline void prevent_close(WindowEvent& event) { event.close_prevented = true; }
using WindowEventHandler = std::function<void(App&, std::string_view label, WindowEvent&)>;

// ---- Events to the pages --------------------------------------------------------------------

// Sends `event` with `payload`, its JSON text as the pages get it, to every web view of the
// application (hidden ones too). Callable from any thread. The frames event (AppConfig) goes only
// to the views whose page listens to it, and only the newest frame not yet handed to a page
// is kept: a busy main thread never makes frames queue up. False when the event could not be handed over.
bool emit_all(App& app, std::string_view event, std::string payload);

// ---- Commands from the pages ----------------------------------------------------------------

// One page command call: the name, the arguments (one JSON object; anything else counts as
// no arguments) and the calling window. The handler settles it with resolve or reject,
// exactly once; a call the handler leaves unsettled is resolved with null.
struct CommandCall {
  std::string command;
  nlohmann::json args;
  std::string label;
  std::function<void(bool ok, const nlohmann::json& value)> settle;
  bool settled = false;
};
void resolve(CommandCall& call, const nlohmann::json& value);
void reject(CommandCall& call, std::string_view message);

// Typed arguments by name. A member that is missing, null or of another JSON type fails
// with the host's invalid-arguments text naming the argument and the command.
Result<std::string> arg_string(const CommandCall& call, std::string_view name);
Result<bool> arg_bool(const CommandCall& call, std::string_view name);
std::string invalid_args_text(std::string_view command, std::string_view name, std::string_view expected);
std::string command_not_found_text(std::string_view command);

// Returns whether it knew the command; the host rejects an unknown one with
// command_not_found_text.
using CommandHandler = std::function<bool(App&, CommandCall&)>;

// ---- Requests from the pages ----------------------------------------------------------------

// What the injected bridge (bridge.js) posts, one JSON object per request:
//   { id, kind: "invoke", cmd (string), args }   a command: a CommandCall with args
//   { id, kind: "startDragging" }                the page's window follows the mouse
//   { id, kind: "setSize", width, height }       numbers, logical pixels, 1..kMaxPageSize
//   { id, kind: "openUrl", url (string) }        the URL opener
//   { kind: "listening", event (string), on (boolean) }   no answer
//   { kind: "console", level (string), text (string) }    no answer; printed by test builds
// Every field is read by its JSON type. A request with an integer id is answered through
// `answer` at least once (the page takes the first answer for an id): a field that is
// missing or of another type rejects it with invalid_field_text, an unknown kind with
// "unknown request", an operation the permission gate refuses with "not allowed". Anything
// else that has no integer id is dropped. A UTF-16 surrogate escaped without its pair
// ("\ud800") reads as U+FFFD, as the web platform makes Unicode text of such a string.
inline constexpr double kMaxPageSize = 16384;
using PageAnswer = std::function<void(std::int64_t id, bool ok, const nlohmann::json& value)>;
void handle_page_message(App& app, std::string_view label, std::string_view message, const PageAnswer& answer);
std::string invalid_field_text(std::string_view kind, std::string_view name, std::string_view expected);

// ---- Tray ----------------------------------------------------------------------------------

struct TrayItem {
  std::string id;
  std::string text;
};
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};
struct TraySpec {
  std::string tooltip;
  std::optional<Image> icon;
  std::vector<TrayItem> items;  // the menu, opened by a right click
  std::function<void(App&, std::string_view id)> on_menu;
  std::function<void(App&, const TrayEvent&)> on_icon;
};
Result<> create_tray(App& app, TraySpec spec);

// ---- Global shortcut -----------------------------------------------------------------------

// A key combination: modifiers and the physical key by its UI Events code ("KeyG").
struct Shortcut {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string code;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;
// Registers the combination system-wide, without auto-repeat (holding it gives one press).
// Fails when another program holds it.
Result<> register_shortcut(App& app, const Shortcut& shortcut);

// ---- Services, handlers, building and running ----------------------------------------------

using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
using SetupHandler = std::function<Result<>(App&)>;

// The four services, started in the order they were added when the application is built.
enum class ServiceKind { SingleInstance, GlobalShortcut, Autostart, UrlOpener };
struct Builder {
  std::vector<ServiceKind> services;
  SecondInstanceHandler on_second_instance;
  ShortcutHandler on_shortcut;
  std::vector<std::string> autostart_args;
  CommandHandler on_command;
  SetupHandler on_setup;
  WindowEventHandler on_window_event;
};
void add_single_instance(Builder& builder, SecondInstanceHandler on_second_instance);
void add_global_shortcut(Builder& builder, ShortcutHandler on_shortcut);
void add_autostart(Builder& builder, std::vector<std::string> launch_args);
void add_url_opener(Builder& builder);

// Building starts the services. When another copy runs (same identifier, same user, same
// instance key), this start's arguments and working directory go to it and the app is
// nullptr: the caller ends the process with code 0. Otherwise the app, or why it could not
// be built.
Result<App*> build(Builder builder, AppConfig config, std::vector<std::string> args);

// Runs the event loop: the setup handler first; then events until request_exit. Returns the
// exit code given to request_exit, or the setup handler's failure (the loop then ends at
// once).
Result<int> run(App& app);
void request_exit(App& app, int code);

// ---- Start with the system, URL opener, threads --------------------------------------------

// Adds or removes the program's entry for starting at log-on (launched with the arguments
// given to add_autostart). A failure says what the system refused.
Result<> set_autostart(App& app, bool enabled);
// Opens an address in the user's default program; a failure says why it could not be
// handed over.
Result<> open_url(App& app, std::string_view url);
// Starts an ordinary thread that is never joined; a failure holds the system's reason (the
// body is then destroyed without running).
Result<> spawn_detached(App& app, std::function<void()> body);

// The embedded asset behind a path of the app scheme (the same resolution the livestream
// server uses). Callable from any thread.
std::optional<assets::ResolvedAsset> resolve_asset(App& app, std::string_view path);

// The per-user configuration folder of this application (not created), or nothing.
std::optional<std::string> app_config_dir(App& app);

// ---- Managed state -------------------------------------------------------------------------

// One shared object per type, owned by the application: the program registers each before
// any thread or handler that looks it up runs. Looking a type up before its registration is
// a broken invariant: the process ends. Registering a type again replaces the object.
template <typename T>
void manage(App& app, std::shared_ptr<T> value);
template <typename T>
std::shared_ptr<T> managed(App& app);

struct ManagedState {
  std::mutex lock;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values;
};
void manage_value(App& app, std::type_index type, std::shared_ptr<void> value);
std::shared_ptr<void> managed_value(App& app, std::type_index type);

template <typename T>
void manage(App& app, std::shared_ptr<T> value) {
  manage_value(app, typeid(T), std::move(value));
}
template <typename T>
std::shared_ptr<T> managed(App& app) {
  return std::static_pointer_cast<T>(managed_value(app, typeid(T)));
}

// What each implementation gives the parts both share (host_common.cpp).
ManagedState& managed_state(App& app);
const AppConfig& app_config(App& app);
const CommandHandler& command_handler(App& app);
// For the page requests: the address of the page in window `label` (empty when there is
// none), and what its requests do to its window.
std::string page_address(App& app, std::string_view label);
void start_page_dragging(App& app, std::string_view label);
void set_page_size(App& app, std::string_view label, int width, int height);
void page_listens(App& app, std::string_view label, std::string_view event, bool on);
void page_console_line(App& app, std::string_view label, std::string_view level, std::string_view text);

}  // namespace hc::platform
