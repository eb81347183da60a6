/*
 * Stands in for a desktop by keeping all host state in plain memory, so that a test can drive the
 * program and look at the result. The test sets up the shared Desktop, calls build and run, and
 * then reads the App's fields. Calls from the program mostly append a line to calls before a
 * refusal or an unknown label is checked, so refused attempts show up too. Events go the other
 * way: the raise functions call the Builder's or tray's handlers directly, on the caller's thread,
 * and return once these have. An app stays registered under its instance key from a successful
 * build until destroy.
 */
#include "platform/host_headless.h"

#include <cstdio>
#include <cstdlib>

#include "platform/app_scheme.h"
#include "platform/user_dirs.h"

namespace hc::platform {

namespace headless {

namespace {
// Taken by build and destroy to change the two variables below. It is not recursive, so no handler
// may run while it is held: one that built or destroyed an app would lock it again.
std::mutex registry_lock;
std::map<std::string, App*> running_instances;  // instance key -> app
App* last_built = nullptr;
}  // namespace

// One value for the whole process: settings carry over to later apps until they are set back. Most
// are read when the operation is called, so a change also reaches apps already built.
Desktop& desktop() {
  static Desktop value;
  return value;
}

App* last_app() { return last_built; }

void destroy(App* app) {
  if (!app) return;
  {
    std::lock_guard guard(registry_lock);
    auto it = running_instances.find(app->instance_key);
    // A later build with the same key takes over the entry. If A and then B were built under one
    // key, destroying A must leave B's entry in place.
    if (it != running_instances.end() && it->second == app) running_instances.erase(it);
    // Does not fall back to an earlier app that is still alive; last_app gives nullptr until the
    // next build.
    if (last_built == app) last_built = nullptr;
  }
  delete app;
}

}  // namespace headless

namespace {

void record(App& app, std::string text) { app.calls.push_back(std::move(text)); }

// The pointer stays good while other windows come and go, since map nodes do not move, but not
// past the erase of its own window.
HeadlessWindow* find(App& app, std::string_view label) {
  auto it = app.windows.find(label);
  return it == app.windows.end() ? nullptr : &it->second;
}

// A window operation: recorded as "<operation> <label>", then the window it names (nothing
// when there is none).
HeadlessWindow* record_window_call(App& app, std::string_view operation, std::string_view label) {
  record(app, std::string(operation) + " " + std::string(label));
  return find(app, label);
}

std::string instance_key_for(const AppConfig& config) {
  return config.identifier + "/" + config.instance_key;
}

}  // namespace

// The caller owns the app it gets and ends it with destroy. Without an error there are two
// outcomes: a new app, or nullptr when a running one took the start.
Result<App*> build(Builder builder, AppConfig config, std::vector<std::string> args) {
  const headless::Desktop& desk = headless::desktop();
  auto app = std::make_unique<App>();
  app->builder = std::move(builder);
  app->config = std::move(config);
  app->args = std::move(args);
  app->instance_key = instance_key_for(app->config);
  for (ServiceKind service : app->builder.services) {
    app->started_services.push_back(service);
    if (service == ServiceKind::SingleInstance) {
      App* running = nullptr;
      {
        std::lock_guard guard(headless::registry_lock);
        auto it = headless::running_instances.find(app->instance_key);
        if (it != headless::running_instances.end()) running = it->second;
      }
      // Called after the lock is released, so the handler may itself build or destroy apps. The
      // new copy's arguments are passed on, and the unique_ptr frees that copy on return.
      if (running) {
        if (running->builder.on_second_instance) {
          running->builder.on_second_instance(*running, app->args, "/");
        }
        return nullptr;
      }
    }
  }
  // Checked after the services, so a second start is still handed over when building is set to
  // fail.
  if (!desk.build_error.empty()) return Failure{desk.build_error};
  App* built = app.release();
  std::lock_guard guard(headless::registry_lock);
  // Done for every app, even one without the SingleInstance service, so a later copy that has the
  // service finds it.
  headless::running_instances[built->instance_key] = built;
  headless::last_built = built;
  return built;
}

// Returns right after setup instead of waiting for events. If setup calls request_exit with 3, the
// result is 3; a failed setup gives its failure whatever code was requested.
Result<int> run(App& app) {
  app.setup_ran = true;
  if (app.builder.on_setup) {
    if (Result<> done = app.builder.on_setup(app); !done) return done.failure();
  }
  return app.exit_requested.value_or(0);
}

void request_exit(App& app, int code) {
  record(app, "request_exit " + std::to_string(code));
  app.exit_requested = code;
}

Result<> create_window(App& app, const WindowOptions& options) {
  record(app, "create_window " + options.label);
  if (headless::desktop().refuse_window == options.label) return Failure{"the desktop refused the window " + options.label};
  if (find(app, options.label)) return Failure{"a window labelled " + options.label + " already exists"};
  HeadlessWindow window;
  window.options = options;
  window.visible = options.visible;
  window.focused = options.focus && options.visible;
  app.windows.emplace(options.label, std::move(window));
  // Keeps the label after the window closes, so the order of creation can still be read.
  app.created_order.push_back(options.label);
  return {};
}

bool window_exists(App& app, std::string_view label) { return find(app, label) != nullptr; }

// Records by itself because the value follows the label. A refusal leaves the window's flag as it
// was.
bool set_ignore_cursor_events(App& app, std::string_view label, bool ignore) {
  record(app, "set_ignore_cursor_events " + std::string(label) + (ignore ? " true" : " false"));
  HeadlessWindow* window = find(app, label);
  if (!window || headless::desktop().refuse_ignore_cursor) return false;
  window->ignore_cursor = ignore;
  return true;
}

std::optional<double> scale_factor(App& app, std::string_view label) {
  if (!find(app, label)) return std::nullopt;
  return headless::desktop().scale;
}

bool show_window(App& app, std::string_view label) {
  HeadlessWindow* window = record_window_call(app, "show_window", label);
  if (!window) return false;
  window->visible = true;
  return true;
}

bool hide_window(App& app, std::string_view label) {
  HeadlessWindow* window = record_window_call(app, "hide_window", label);
  if (!window) return false;
  window->visible = false;
  window->focused = false;
  return true;
}

bool unminimize_window(App& app, std::string_view label) {
  HeadlessWindow* window = record_window_call(app, "unminimize_window", label);
  if (!window) return false;
  window->minimized = false;
  return true;
}

bool focus_window(App& app, std::string_view label) {
  HeadlessWindow* window = record_window_call(app, "focus_window", label);
  if (!window) return false;
  // Reached only for a known label, so a wrong one leaves the focus where it was.
  for (auto& [name, other] : app.windows) other.focused = false;
  window->focused = true;
  return true;
}

// Builds the entry before locking to keep the lock short. It adds nothing to calls, which has no
// lock, as events may come from other threads.
bool emit_all(App& app, std::string_view event, std::string payload) {
  EmittedEvent entry{std::string(event), std::move(payload)};
  std::lock_guard guard(app.lock);
  app.emitted.push_back(std::move(entry));
  return true;
}

Result<> create_tray(App& app, TraySpec spec) {
  record(app, "create_tray");
  if (headless::desktop().refuse_tray) return Failure{"no tray available"};
  app.tray = std::move(spec);
  return {};
}

Result<> register_shortcut(App& app, const Shortcut& shortcut) {
  record(app, "register_shortcut " + shortcut.code);
  if (headless::desktop().shortcut_taken) return Failure{"the key combination is already held by another program"};
  app.shortcuts.push_back(shortcut);
  return {};
}

Result<> set_autostart(App& app, bool enabled) {
  record(app, std::string("set_autostart ") + (enabled ? "true" : "false"));
  if (headless::desktop().refuse_autostart) return Failure{"the desktop refused the autostart entry"};
  app.autostart_enabled = enabled;
  return {};
}

Result<> open_url(App& app, std::string_view url) {
  record(app, "open_url " + std::string(url));
  if (headless::desktop().refuse_open_url) return Failure{"the desktop has no program for the address"};
  app.opened_urls.emplace_back(url);
  return {};
}

// Success means only that the body was stored; a test runs it by calling the entry in threads.
Result<> spawn_detached(App& app, std::function<void()> body) {
  record(app, "spawn_detached");
  if (headless::desktop().refuse_threads) return Failure{"the desktop refused the thread"};
  app.threads.push_back(std::move(body));
  return {};
}

ManagedState& managed_state(App& app) { return app.managed; }
const AppConfig& app_config(App& app) { return app.config; }
const CommandHandler& command_handler(App& app) { return app.builder.on_command; }

std::string page_address(App& app, std::string_view label) {
  HeadlessWindow* window = find(app, label);
  return window ? std::string(kAppOrigin) + "/" + window->options.page : std::string();
}

void start_page_dragging(App& app, std::string_view label) { record(app, "start_page_dragging " + std::string(label)); }

void set_page_size(App& app, std::string_view label, int width, int height) {
  record(app, "set_page_size " + std::string(label) + " " + std::to_string(width) + "x" + std::to_string(height));
}

void page_listens(App& app, std::string_view label, std::string_view event, bool on) {
  record(app, "page_listens " + std::string(label) + " " + std::string(event) + (on ? " true" : " false"));
}

void page_console_line(App& app, std::string_view label, std::string_view level, std::string_view text) {
  record(app, "page_console_line " + std::string(label) + " " + std::string(level) + " " + std::string(text));
}

namespace headless {

void raise_moved(App& app, std::string_view label, std::int32_t x, std::int32_t y) {
  WindowEvent event{WindowEventKind::Moved, x, y, false};
  if (app.builder.on_window_event) app.builder.on_window_event(app, label, event);
}

// The window is still there during CloseRequested and already gone during Destroyed. An unknown
// label also gives false, without a Destroyed event. The label must not point into the window's
// own strings, since it is read again after the erase.
bool raise_close_requested(App& app, std::string_view label) {
  WindowEvent event{WindowEventKind::CloseRequested, 0, 0, false};
  if (app.builder.on_window_event) app.builder.on_window_event(app, label, event);
  if (event.close_prevented) return true;
  auto it = app.windows.find(label);
  if (it != app.windows.end()) {
    app.windows.erase(it);
    WindowEvent gone{WindowEventKind::Destroyed, 0, 0, false};
    if (app.builder.on_window_event) app.builder.on_window_event(app, label, gone);
  }
  return false;
}

void raise_tray_icon(App& app, const TrayEvent& event) {
  if (app.tray && app.tray->on_icon) app.tray->on_icon(app, event);
}

void raise_tray_menu(App& app, std::string_view id) {
  if (app.tray && app.tray->on_menu) app.tray->on_menu(app, id);
}

// Passes on the given shortcut without checking that it was registered.
void raise_shortcut(App& app, const Shortcut& shortcut, ShortcutState state) {
  if (app.builder.on_shortcut) app.builder.on_shortcut(app, shortcut, state);
}

Settled raise_command(App& app, std::string_view label, std::string_view command, nlohmann::json args) {
  Settled result;
  CommandCall call;
  call.command = std::string(command);
  call.args = std::move(args);
  call.label = std::string(label);
  // Holds a reference to the local result, so the handler must settle before it returns and not
  // keep the call. Each settle overwrites the last.
  call.settle = [&result](bool ok, const nlohmann::json& value) {
    result.settled = true;
    result.ok = ok;
    result.value = value;
  };
  bool known = app.builder.on_command && app.builder.on_command(app, call);
  if (!known) reject(call, command_not_found_text(command));
  resolve(call, nullptr);  // an accepted call left unsettled resolves with null
  return result;
}

std::vector<Settled> raise_page_message(App& app, std::string_view label, std::string_view message) {
  std::vector<Settled> answers;
  // The ids are dropped, so answers are told apart by their order alone.
  handle_page_message(app, label, message, [&answers](std::int64_t, bool ok, const nlohmann::json& value) {
    answers.push_back({true, ok, value});
  });
  return answers;
}

// Not recorded in calls, since it is the user's act and not the program's.
void minimize(App& app, std::string_view label) {
  if (HeadlessWindow* window = find(app, label)) window->minimized = true;
}

}  // namespace headless
}  // namespace hc::platform
