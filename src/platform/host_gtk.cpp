// The real web-view host: GTK 3 + WebKitGTK 4.1 on X11.
//
// One WebKitWebContext with a persistent data folder (so local storage and its change
// event are shared by every window); every view after the first is related to the first so
// they share one web process; hardware acceleration off. Pages load from the app scheme
// (kAppOrigin), which serves the embedded assets and answers 404 for anything else. The
// bridge script is injected at document start; requests come in through the script message
// handler "halcyra" and are answered with __HALCYRA_INTERNAL__.settle / .dispatch.
//
// Telemetry frames are coalesced twice. emit_all("telemetry") only replaces one pending slot
// and schedules one delivery on the main loop, so a busy main thread never makes frames
// queue. And each view has at most one frame on its way to the web process: while the page
// has not finished the last one, only the newest frame waits for it, so a busy web process
// (fifteen views share one) never makes frames queue either.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/app_scheme.h"
#include "platform/bridge_script.h"
#include "platform/host.h"
#include "platform/names.h"
#include "platform/user_dirs.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#if HC_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's macros that clash with the program's names.
#undef Status
#undef Bool

namespace hc::platform {

namespace {

constexpr std::size_t kSecondStartMaxBytes = 64 * 1024;
constexpr const char* kMessageHandler = "halcyra";
constexpr const char* kConsoleEnv = "HALCYRA_CONSOLE_TO_STDOUT";

// Forwards console output to the host (test builds print it on stdout).
constexpr const char* kConsoleScript = R"JS((function () {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halcyra;
  if (!channel) return;
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...items) {
      try {
        channel.postMessage({ kind: 'console', level, text: items.map((v) => {
          if (typeof v === 'string') return v;
          try { return JSON.stringify(v); } catch (e) { return String(v); }
        }).join(' ') });
      } catch (e) {}
      return original.apply(console, items);
    };
  }
  window.addEventListener('error', (e) => console.error('uncaught:', e.message, e.filename + ':' + e.lineno));
})();)JS";

struct GtkWindowState {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowOptions options;
  bool mapped = false;
  int last_x = INT_MIN;  // logical position last seen
  int last_y = INT_MIN;
  guint press_button = 0;  // the last mouse press on the page, for dragging
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
  bool telemetry_in_flight = false;              // a frame handed to the page, not yet run
  std::shared_ptr<GVariant> telemetry_waiting;  // the newest frame after that one
};

}  // namespace

struct App {
  Builder builder;
  AppConfig config;
  std::vector<std::string> args;

  ManagedState managed;
  std::mutex state_lock;  // the windows map, for emit from other threads

  WebKitWebContext* context = nullptr;
  WebKitWebView* first_view = nullptr;
  std::map<std::string, GtkWindowState*, std::less<>> windows;

  int instance_fd = -1;
  std::optional<Shortcut> shortcut;
  KeyCode shortcut_keycode = 0;
  bool shortcut_held = false;

  GtkStatusIcon* status_icon = nullptr;
  GtkWidget* tray_menu = nullptr;
  TraySpec tray;
#if HC_HAVE_APPINDICATOR
  AppIndicator* indicator = nullptr;
#endif

  std::mutex telemetry_lock;
  std::string telemetry_pending;
  std::atomic<bool> telemetry_scheduled{false};

  int exit_code = 0;
  std::optional<Failure> setup_failure;
  bool console_to_stdout = false;
};

namespace {

App* the_app = nullptr;

GtkWindowState* find(App& app, std::string_view label) {
  auto it = app.windows.find(label);
  return it == app.windows.end() ? nullptr : it->second;
}

std::string js_string(std::string_view text) {
  nlohmann::json value = std::string(text);
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::string dispatch_script(std::string_view event, const std::string& payload) {
  return "window.__HALCYRA_INTERNAL__&&window.__HALCYRA_INTERNAL__.dispatch(" + js_string(event) + "," + payload +
         ")";
}

void dispatch_to_views(App& app, std::string_view event, const std::string& payload) {
  std::string script = dispatch_script(event, payload);
  for (auto& [label, window] : app.windows) run_script(window->view, script);
}

// ---- App scheme -----------------------------------------------------------------------------

void finish_not_found(WebKitURISchemeRequest* request) {
  static const char kBody[] = "not found";
  GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  App& app = *static_cast<App*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::optional<assets::ResolvedAsset> asset = resolve_asset(app, path);
  if (!asset) return finish_not_found(request);
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

// ---- Page requests --------------------------------------------------------------------------

void settle(GtkWindowState& window, std::int64_t id, bool ok, const nlohmann::json& value) {
  std::string script = "window.__HALCYRA_INTERNAL__&&window.__HALCYRA_INTERNAL__.settle(" + std::to_string(id) +
                       (ok ? ",true," : ",false,") +
                       value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  run_script(window.view, script);
}

bool page_may(App& app, GtkWindowState& window, std::string_view operation, std::string_view target = {}) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return app.config.permits && app.config.permits(window.label, uri ? uri : "", operation, target);
}

void resize_window(GtkWindowState& window, int width, int height) {
  if (!window.options.resizable) gtk_widget_set_size_request(GTK_WIDGET(window.view), width, height);
  gtk_window_resize(GTK_WINDOW(window.window), width, height);
}

void handle_page_message(App& app, GtkWindowState& window, const nlohmann::json& message) {
  if (!message.is_object()) return;
  std::string kind = message.value("kind", "");
  if (kind == "console") {
    if (app.console_to_stdout) {
      std::printf("[%s] %s: %s\n", window.label.c_str(), message.value("level", "log").c_str(),
                  message.value("text", "").c_str());
      std::fflush(stdout);
    }
    return;
  }
  auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_integer()) return;
  std::int64_t id = id_it->get<std::int64_t>();
  if (kind == "invoke") {
    CommandCall call;
    call.command = message.value("cmd", "");
    call.args = message.contains("args") ? message["args"] : nlohmann::json::object();
    call.label = window.label;
    std::string label = window.label;
    App* app_ptr = &app;
    call.settle = [app_ptr, label, id](bool ok, const nlohmann::json& value) {
      if (GtkWindowState* target = find(*app_ptr, label)) settle(*target, id, ok, value);
    };
    bool known = app.builder.on_command && app.builder.on_command(app, call);
    if (!known) reject(call, command_not_found_text(call.command));
    resolve(call, nullptr);
    return;
  }
  if (kind == "startDragging") {
    if (!page_may(app, window, "window:start-dragging")) return settle(window, id, false, "not allowed");
    if (window.press_button != 0) {
      gtk_window_begin_move_drag(GTK_WINDOW(window.window), static_cast<gint>(window.press_button),
                                 static_cast<gint>(window.press_x), static_cast<gint>(window.press_y),
                                 window.press_time);
    }
    return settle(window, id, true, nullptr);
  }
  if (kind == "setSize") {
    if (!page_may(app, window, "window:set-size")) return settle(window, id, false, "not allowed");
    double w = message.value("width", 0.0), h = message.value("height", 0.0);
    if (!(w >= 1 && w <= 16384 && h >= 1 && h <= 16384)) return settle(window, id, false, "invalid size");
    resize_window(window, static_cast<int>(w), static_cast<int>(h));
    return settle(window, id, true, nullptr);
  }
  if (kind == "openUrl") {
    std::string url = message.value("url", "");
    if (!page_may(app, window, "opener:open-url", url)) return settle(window, id, false, "not allowed");
    return settle(window, id, open_url(app, url), nullptr);
  }
  settle(window, id, false, "unknown request");
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!the_app) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_json(value, 0);
  if (!text) return;
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_discarded()) handle_page_message(*the_app, *window, message);
}

// ---- Window signals -------------------------------------------------------------------------

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  window->press_button = event->button;
  window->press_x = event->x_root;
  window->press_y = event->y_root;
  window->press_time = event->time;
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<GtkWindowState*>(data)->press_button = 0;
  return FALSE;
}

gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  if (!window->mapped && window->last_x == INT_MIN) {
    window->last_x = x;
    window->last_y = y;
  }
  window->mapped = true;
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!window->mapped || !the_app) return FALSE;
  if (event->x == window->last_x && event->y == window->last_y) return FALSE;
  window->last_x = event->x;
  window->last_y = event->y;
  int scale = gtk_widget_get_scale_factor(widget);
  WindowEvent moved{WindowEventKind::Moved, event->x * scale, event->y * scale, false};
  std::string label = window->label;
  if (the_app->builder.on_window_event) the_app->builder.on_window_event(*the_app, label, moved);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!the_app) return FALSE;
  WindowEvent close{WindowEventKind::CloseRequested, 0, 0, false};
  std::string label = window->label;
  if (the_app->builder.on_window_event) the_app->builder.on_window_event(*the_app, label, close);
  return close.close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!the_app) return;
  std::string label = window->label;
  {
    std::lock_guard guard(the_app->state_lock);
    the_app->windows.erase(label);
  }
  if (the_app->first_view == window->view) the_app->first_view = nullptr;
  WindowEvent gone{WindowEventKind::Destroyed, 0, 0, false};
  if (the_app->builder.on_window_event) the_app->builder.on_window_event(*the_app, label, gone);
  delete window;
}

void forget_telemetry(GtkWindowState& window);

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  forget_telemetry(*static_cast<GtkWindowState*>(data));
  webkit_web_view_reload(view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) forget_telemetry(*static_cast<GtkWindowState*>(data));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // The windows only ever show the program's own pages.
  if (target.substr(0, kAppOrigin.size()) != kAppOrigin && target != "about:blank") {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// ---- Telemetry coalescing -------------------------------------------------------------------

// A frame goes to a page as the argument of one fixed function, so the web process compiles
// the function once and reads each frame with JSON.parse, not as a new script to compile.
constexpr const char* kTelemetryFunction =
    "window.__HALCYRA_INTERNAL__&&window.__HALCYRA_INTERNAL__.dispatch('telemetry',JSON.parse(frame))";

// The function's arguments for one frame, shared by every view.
std::shared_ptr<GVariant> telemetry_arguments(const std::string& payload) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert_value(&dict, "frame", g_variant_new_string(payload.c_str()));
  GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
  return std::shared_ptr<GVariant>(arguments, g_variant_unref);
}

void send_telemetry(GtkWindowState& window, const std::shared_ptr<GVariant>& arguments);

// The page has run (or dropped) the frame it was given: the newest waiting one goes next.
void on_telemetry_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);
  if (!the_app) return;
  for (auto& [label, window] : the_app->windows) {
    if (G_OBJECT(window->view) != source) continue;
    window->telemetry_in_flight = false;
    if (std::shared_ptr<GVariant> next = std::move(window->telemetry_waiting)) send_telemetry(*window, next);
    return;
  }
}

void send_telemetry(GtkWindowState& window, const std::shared_ptr<GVariant>& arguments) {
  if (window.telemetry_in_flight) {
    window.telemetry_waiting = arguments;  // replaces an older waiting frame
    return;
  }
  window.telemetry_in_flight = true;
  webkit_web_view_call_async_javascript_function(window.view, kTelemetryFunction, -1, arguments.get(), nullptr,
                                                 nullptr, nullptr, on_telemetry_done, nullptr);
}

// A new page or a new web process: nothing of the old one is still on its way.
void forget_telemetry(GtkWindowState& window) {
  window.telemetry_in_flight = false;
  window.telemetry_waiting.reset();
}

gboolean deliver_telemetry(gpointer data) {
  App& app = *static_cast<App*>(data);
  std::string payload;
  app.telemetry_scheduled.store(false);
  {
    std::lock_guard guard(app.telemetry_lock);
    payload.swap(app.telemetry_pending);
  }
  if (payload.empty()) return G_SOURCE_REMOVE;
  std::shared_ptr<GVariant> arguments = telemetry_arguments(payload);
  for (auto& [label, window] : app.windows) send_telemetry(*window, arguments);
  return G_SOURCE_REMOVE;
}

struct QueuedEvent {
  App* app;
  std::string event;
  std::string payload;
};

gboolean deliver_event(gpointer data) {
  auto* queued = static_cast<QueuedEvent*>(data);
  dispatch_to_views(*queued->app, queued->event, queued->payload);
  delete queued;
  return G_SOURCE_REMOVE;
}

// ---- Global shortcut ------------------------------------------------------------------------

unsigned numlock_mask(Display* display) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  KeyCode numlock = XKeysymToKeycode(display, XK_Num_Lock);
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
  unsigned relevant = event->xkey.state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask);
  if (event->type == KeyPress) {
    if (relevant != wanted || app.shortcut_held) return GDK_FILTER_REMOVE;  // held: no repeats
    app.shortcut_held = true;
    if (app.builder.on_shortcut) app.builder.on_shortcut(app, *app.shortcut, ShortcutState::Pressed);
  } else {
    if (!app.shortcut_held) return GDK_FILTER_REMOVE;
    app.shortcut_held = false;
    if (app.builder.on_shortcut) app.builder.on_shortcut(app, *app.shortcut, ShortcutState::Released);
  }
  return GDK_FILTER_REMOVE;
}

KeySym keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  return NoSymbol;
}

// ---- Single instance ------------------------------------------------------------------------

sockaddr_un instance_address(const std::string& identifier, socklen_t& length) {
  const char* key = std::getenv(std::string(platform::kInstanceKeyEnv).c_str());
  std::string name = identifier + "." + std::to_string(::getuid());
  if (key && *key) name += std::string(".") + key;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);  // abstract: leading NUL
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The message: the working directory and each argument, each ended by a NUL byte.
bool hand_over_to_running_copy(const sockaddr_un& addr, socklen_t length, const std::vector<std::string>& args) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    ::close(fd);
    return false;
  }
  std::string message;
  char cwd[PATH_MAX];
  message += ::getcwd(cwd, sizeof cwd) ? cwd : "";
  message += '\0';
  for (const std::string& arg : args) {
    message += arg;
    message += '\0';
  }
  (void)send_all(fd, message);
  ::close(fd);
  return true;
}

gboolean on_second_start(gint fd, GIOCondition, gpointer data) {
  App& app = *static_cast<App*>(data);
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  timeval timeout{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string message;
  char buf[4096];
  for (;;) {
    ssize_t got = ::recv(client, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    message.append(buf, static_cast<std::size_t>(got));
    if (message.size() > kSecondStartMaxBytes) break;
  }
  ::close(client);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\0') {
      parts.push_back(message.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string cwd = parts.empty() ? std::string() : parts.front();
  if (!parts.empty()) parts.erase(parts.begin());
  if (app.builder.on_second_instance) app.builder.on_second_instance(app, std::move(parts), std::move(cwd));
  return G_SOURCE_CONTINUE;
}

// Nothing: this copy is the first and listens. true in `handed_over` when another copy got
// this start. An error text when neither is possible.
std::optional<std::string> start_single_instance(App& app, bool& handed_over) {
  socklen_t length = 0;
  sockaddr_un addr = instance_address(app.config.identifier, length);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (hand_over_to_running_copy(addr, length, app.args)) {
      handed_over = true;
      return std::nullopt;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("single instance: ") + std::strerror(errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 && ::listen(fd, 8) == 0) {
      app.instance_fd = fd;
      g_unix_fd_add(fd, G_IO_IN, on_second_start, &app);
      return std::nullopt;
    }
    int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) return std::string("single instance: ") + std::strerror(error);
    g_usleep(50 * 1000);  // the other copy is between bind and listen
  }
  return std::string("single instance: the running copy does not answer");
}

// ---- Tray -----------------------------------------------------------------------------------

void on_menu_item(GtkMenuItem* item, gpointer data) {
  App& app = *static_cast<App*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "hc-id"));
  if (app.tray.on_menu && id) app.tray.on_menu(app, id);
}

gboolean on_status_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (!app.tray.on_icon) return FALSE;
  TrayEvent tray_event;
  tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayEventKind::DoubleClick : TrayEventKind::Click;
  tray_event.button = event->button == 1 ? MouseButton::Left : event->button == 3 ? MouseButton::Right : MouseButton::Middle;
  tray_event.state = ButtonState::Down;
  app.tray.on_icon(app, tray_event);
  return FALSE;
}

gboolean on_status_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  App& app = *static_cast<App*>(data);
  TrayEvent tray_event;
  tray_event.button = event->button == 1 ? MouseButton::Left : event->button == 3 ? MouseButton::Right : MouseButton::Middle;
  tray_event.state = ButtonState::Up;
  if (app.tray.on_icon) app.tray.on_icon(app, tray_event);
  if (event->button == 3) {
    gtk_menu_popup_at_pointer(GTK_MENU(app.tray_menu), reinterpret_cast<GdkEvent*>(event));
  }
  return FALSE;
}

GdkPixbuf* pixbuf_from(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

#if HC_HAVE_APPINDICATOR
bool status_notifier_host_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
  bool present = false;
  if (reply) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    present = owned;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return present;
}
#endif

// ---- Threads --------------------------------------------------------------------------------

void* thread_body(void* data) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(data));
  (*body)();
  return nullptr;
}

gboolean run_setup(gpointer data) {
  App& app = *static_cast<App*>(data);
  if (app.builder.on_setup) {
    if (Status failure = app.builder.on_setup(app)) {
      app.setup_failure = *failure;
      gtk_main_quit();
    }
  }
  return G_SOURCE_REMOVE;
}

std::string desktop_entry_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::optional<std::string> autostart_file(App& app) {
  auto base = platform::user_config_home();
  if (!base) return std::nullopt;
  return *base + "/autostart/" + app.config.identifier + ".desktop";
}

}  // namespace

// ---- The interface --------------------------------------------------------------------------

BuildResult build(Builder builder, AppConfig config, std::vector<std::string> args) {
  if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  auto app = std::make_unique<App>();
  app->builder = std::move(builder);
  app->config = std::move(config);
  app->args = std::move(args);
  const char* console = std::getenv(kConsoleEnv);
  app->console_to_stdout = console && std::string_view(console) == "1";

  gdk_set_allowed_backends("x11");
  int argc = 0;
  if (!gtk_init_check(&argc, nullptr)) return {nullptr, 1, "cannot open the X11 display"};

  for (ServiceKind service : app->builder.services) {
    if (service != ServiceKind::SingleInstance) continue;  // the others need no start-up work
    bool handed_over = false;
    if (auto error = start_single_instance(*app, handed_over)) return {nullptr, 1, *error};
    if (handed_over) return {nullptr, 0, {}};
  }

  auto data_home = platform::user_data_home();
  auto cache_home = platform::user_cache_home();
  if (!data_home || !cache_home) return {nullptr, 1, "no per-user data folder (HOME is not set)"};
  std::string data_dir = *data_home + "/" + app->config.identifier;
  std::string cache_dir = *cache_home + "/" + app->config.identifier;
  (void)platform::make_dirs(data_dir);
  (void)platform::make_dirs(cache_dir);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                      "base-cache-directory", cache_dir.c_str(),
                                                                      nullptr);
  app->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(app->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(app->context, std::string(kAppScheme).c_str(), serve_app_scheme, app.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  the_app = app.release();
  return {the_app, 0, {}};
}

RunResult run(App& app) {
  g_idle_add(run_setup, &app);
  gtk_main();
  if (app.setup_failure) return {1, app.setup_failure};
  return {app.exit_code, std::nullopt};
}

void request_exit(App& app, int code) {
  app.exit_code = code;
  gtk_main_quit();
}

Status create_window(App& app, const WindowOptions& options) {
  if (find(app, options.label)) return Failure{"a window labelled " + options.label + " already exists"};
  auto* state = new GtkWindowState;
  state->label = options.label;
  state->options = options;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), options.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
  gtk_window_set_keep_above(GTK_WINDOW(window), options.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), options.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), options.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), options.focus);
  if (app.config.icon) {
    if (GdkPixbuf* icon = pixbuf_from(*app.config.icon)) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
    }
  }
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  if (app.console_to_stdout) {
    WebKitUserScript* console = webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, console);
    webkit_user_script_unref(console);
  }
  g_signal_connect(content, "script-message-received::halcyra", G_CALLBACK(on_script_message), state);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

  GObject* view_object = app.first_view
                             ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", app.first_view,
                                                     "user-content-manager", content, nullptr))
                             : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context,
                                                     "user-content-manager", content, nullptr));
  g_object_unref(content);
  state->view = WEBKIT_WEB_VIEW(view_object);
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(state->view, &clear);
  }
  if (!app.first_view) app.first_view = state->view;

  gtk_widget_set_size_request(GTK_WIDGET(state->view), options.resizable ? static_cast<int>(options.min_width) : static_cast<int>(options.width),
                              options.resizable ? static_cast<int>(options.min_height) : static_cast<int>(options.height));
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(options.width), static_cast<int>(options.height));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state->view));

  if (options.x && options.y) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(*options.x), static_cast<int>(*options.y));
  } else {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      gtk_window_move(GTK_WINDOW(window), area.x + (area.width - static_cast<int>(options.width)) / 2,
                      area.y + (area.height - static_cast<int>(options.height)) / 2);
    }
  }

  gtk_widget_add_events(GTK_WIDGET(state->view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(state->view, "button-press-event", G_CALLBACK(on_button_press), state);
  g_signal_connect(state->view, "button-release-event", G_CALLBACK(on_button_release), state);
  g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
  g_signal_connect(state->view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), state);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), state);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state);

  {
    std::lock_guard guard(app.state_lock);
    app.windows[options.label] = state;
  }
  std::string uri = std::string(kAppOrigin) + "/" + options.page;
  webkit_web_view_load_uri(state->view, uri.c_str());
  gtk_widget_show(GTK_WIDGET(state->view));
  gtk_widget_realize(window);
  if (options.visible) gtk_widget_show(window);
  return std::nullopt;
}

bool window_exists(App& app, std::string_view label) { return find(app, label) != nullptr; }

bool set_ignore_cursor_events(App& app, std::string_view label, bool ignore) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window->window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window->window, nullptr);
  }
  return true;
}

std::optional<double> scale_factor(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(window->window));
}

bool show_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_widget_show(window->window);
  return true;
}

bool hide_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_widget_hide(window->window);
  window->mapped = false;
  return true;
}

bool unminimize_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_window_deiconify(GTK_WINDOW(window->window));
  return true;
}

bool focus_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_window_present_with_time(GTK_WINDOW(window->window), gtk_get_current_event_time());
  return true;
}

bool emit_all(App& app, std::string_view event, const json::Value& payload) {
  std::string text;
  json::write_sorted(payload, text);
  if (text.empty()) return false;
  if (event == "telemetry") {
    {
      std::lock_guard guard(app.telemetry_lock);
      app.telemetry_pending.swap(text);
    }
    if (!app.telemetry_scheduled.exchange(true)) g_main_context_invoke(nullptr, deliver_telemetry, &app);
    return true;
  }
  if (g_main_context_is_owner(g_main_context_default())) {
    dispatch_to_views(app, event, text);
    return true;
  }
  g_idle_add(deliver_event, new QueuedEvent{&app, std::string(event), std::move(text)});
  return true;
}

Status create_tray(App& app, TraySpec spec) {
  app.tray = std::move(spec);
  app.tray_menu = gtk_menu_new();
  for (const TrayItem& item : app.tray.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    g_object_set_data_full(G_OBJECT(entry), "hc-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), &app);
    gtk_menu_shell_append(GTK_MENU_SHELL(app.tray_menu), entry);
  }
  gtk_widget_show_all(app.tray_menu);
  g_object_ref_sink(app.tray_menu);

#if HC_HAVE_APPINDICATOR
  if (status_notifier_host_present()) {
    std::string icon_name;
    if (app.tray.icon) {
      if (auto cache = platform::user_cache_home()) {
        std::string dir = *cache + "/" + app.config.identifier;
        (void)platform::make_dirs(dir);
        if (GdkPixbuf* pixbuf = pixbuf_from(*app.tray.icon)) {
          std::string file = dir + "/tray-icon.png";
          if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) icon_name = file;
          g_object_unref(pixbuf);
        }
      }
    }
    app.indicator = app_indicator_new(app.config.identifier.c_str(), icon_name.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // An indicator item has no tooltip of its own: tray hosts show its title in that place,
    // and an empty title would make them show the executable's name.
    app_indicator_set_title(app.indicator, app.tray.tooltip.c_str());
    app_indicator_set_menu(app.indicator, GTK_MENU(app.tray_menu));
    app_indicator_set_status(app.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::nullopt;
  }
#endif
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  app.status_icon = gtk_status_icon_new();
  if (app.tray.icon) {
    if (GdkPixbuf* pixbuf = pixbuf_from(*app.tray.icon)) {
      gtk_status_icon_set_from_pixbuf(app.status_icon, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  gtk_status_icon_set_tooltip_text(app.status_icon, app.tray.tooltip.c_str());
  gtk_status_icon_set_visible(app.status_icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(app.status_icon, "button-press-event", G_CALLBACK(on_status_icon_press), &app);
  g_signal_connect(app.status_icon, "button-release-event", G_CALLBACK(on_status_icon_release), &app);
  return std::nullopt;
}

Status register_shortcut(App& app, const Shortcut& shortcut) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(gdk_display)) return Failure{"global shortcuts need an X11 display"};
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  KeySym keysym = keysym_for_code(shortcut.code);
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0) return Failure{"no key for " + shortcut.code};
  Window root = DefaultRootWindow(display);
  unsigned base = shortcut_modifiers(shortcut);
  unsigned numlock = numlock_mask(display);
  const unsigned variants[] = {0, LockMask, numlock, LockMask | numlock};
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned extra : variants) XGrabKey(display, keycode, base | extra, root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned extra : variants) XUngrabKey(display, keycode, base | extra, root);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return Failure{"the shortcut Ctrl+Shift+G is already registered by another program"};
  }
  int supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  app.shortcut = shortcut;
  app.shortcut_keycode = keycode;
  gdk_window_add_filter(nullptr, shortcut_filter, &app);
  return std::nullopt;
}

bool set_autostart(App& app, bool enabled) {
  std::optional<std::string> file = autostart_file(app);
  if (!file) return false;
  if (!enabled) return ::unlink(file->c_str()) == 0 || errno == ENOENT;
  std::string exe = app.config.executable;
  if (exe.empty()) {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    exe.assign(path, static_cast<std::size_t>(n));
  }
  std::string exec = desktop_entry_quote(exe);
  for (const std::string& arg : app.builder.autostart_args) exec += " " + desktop_entry_quote(arg);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + app.config.product_name + "\nExec=" + exec +
                     "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  std::string dir = file->substr(0, file->rfind('/'));
  if (!platform::make_dirs(dir)) return false;
  GError* error = nullptr;
  bool ok = g_file_set_contents(file->c_str(), text.c_str(), static_cast<gssize>(text.size()), &error);
  g_clear_error(&error);
  return ok;
}

bool open_url(App&, std::string_view url) {
  if (url.empty() || url.front() == '-') return false;
  std::string target(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), target.data(), nullptr};
  GError* error = nullptr;
  bool ok = g_spawn_async(nullptr, argv, nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                   G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, &error);
  g_clear_error(&error);
  return ok;
}

bool spawn_detached(App&, std::function<void()> body) {
  auto* heap = new std::function<void()>(std::move(body));
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, thread_body, heap) != 0) {
    delete heap;
    return false;
  }
  pthread_detach(thread);
  return true;
}

ManagedState& managed_state(App& app) { return app.managed; }
const AppConfig& app_config(App& app) { return app.config; }

}  // namespace hc::platform
