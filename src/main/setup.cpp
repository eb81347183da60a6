#include "main/setup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "irsdk/telemetry_loop.h"
#include "main/edit_mode.h"
#include "app_config_data.h"
#include "main/identity.h"
#include "main/layout.h"
#include "main/process_names.h"
#include "main/tray.h"
#include "stream/server.h"
#include "stream/stream_state.h"
#include "text/json.h"
#include "text/pretty_json.h"

namespace hc::main {

namespace {

[[noreturn]] void thread_spawn_failed() {
  std::fputs(std::string(kThreadSpawnFailure).append("\n").c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// A position member: a number of any form inside the range of a window coordinate; a
// number outside it, or one a double cannot hold, counts as absent.
std::optional<double> position_member(const nlohmann::json* entry, const char* key) {
  if (!entry || !entry->is_object()) return std::nullopt;
  auto it = entry->find(key);
  if (it == entry->end()) return std::nullopt;
  std::optional<double> value = text::json::number_of(*it);
  if (!value || *value < platform::kMinWindowCoordinate || *value > platform::kMaxWindowCoordinate) {
    return std::nullopt;
  }
  return value;
}

bool visible_member(const nlohmann::json* entry) {
  if (!entry || !entry->is_object()) return true;
  auto it = entry->find("visible");
  return !(it != entry->end() && it->is_boolean() && !it->get<bool>());
}

void start_livestream(platform::App& app, const std::shared_ptr<stream::StreamState>& state,
                      std::shared_ptr<const assets::AssetLookup> lookup) {
  platform::Result<stream::Listener> listener = stream::bind_stream_listener(stream_port());
  if (!listener) {
    std::string line = std::string(kLivestreamFailurePrefix) + listener.error() + "\n";
    std::fputs(line.c_str(), stderr);
    return;  // the references meant for the thread are released here
  }
  // Held by a shared pointer so that the thread's body can be copied.
  auto owned = std::make_shared<stream::Listener>(std::move(*listener));
  platform::Result<> started = platform::spawn_detached(app, [owned, state, lookup]() mutable {
    stream::stream_accept_loop(std::move(*owned), std::move(state), std::move(lookup));
  });
  if (!started) thread_spawn_failed();
}

// The telemetry loop's frames: to every page through the host, and to the livestream
// through the stream state.
irsdk::LoopOutput telemetry_output(platform::App& app, std::shared_ptr<stream::StreamState> state) {
  irsdk::LoopOutput output;
  platform::App* handle = &app;
  output.emit = [handle](const text::json::Value& frame) {
    std::string text;
    text::json::write_sorted(frame, text);  // with sorted keys, as the pages get every frame
    (void)platform::emit_all(*handle, config::kFramesEvent, std::move(text));
  };
  output.publish = [state = std::move(state)](std::string frame) { stream::publish_frame(*state, std::move(frame)); };
  output.report = [](const std::string& line) {
    std::fputs((std::string(kProductName) + ": " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
  };
  return output;
}

}  // namespace

platform::WindowOptions settings_window_options() {
  platform::WindowOptions options;
  options.label = std::string(kSettingsLabel);
  options.page = "settings/index.html";
  options.title = std::string(kProductName);
  options.width = 1120;
  options.height = 720;
  options.min_width = 900;
  options.min_height = 600;
  return options;  // no position: centred on the primary monitor's work area
}

platform::WindowOptions widget_window_options(const WidgetWindow& row, const nlohmann::json* entry) {
  platform::WindowOptions options;
  options.label = std::string(row.label);
  options.page = "widgets/" + std::string(row.label) + ".html";
  options.title = std::string(kProductName) + " " + std::string(row.label);
  options.width = row.width;
  options.height = row.height;
  std::optional<double> x = position_member(entry, "x");
  std::optional<double> y = position_member(entry, "y");
  options.x = x.value_or(row.x);
  options.y = y.value_or(row.y);
  // A default place is kept on the screen whatever size the page asks for; a place the user
  // chose stays as it is.
  options.keep_x_in_work_area = !x;
  options.keep_y_in_work_area = !y;
  options.visible = visible_member(entry);
  options.resizable = false;
  options.decorations = false;
  options.transparent = true;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.shadow = false;
  options.focus = false;
  return options;
}

platform::Result<> app_setup(platform::App& app) {
  // The layout, as layout.json keeps it.
  auto layout = std::make_shared<Layout>();
  load_layout(*layout, layout_path(app));
  platform::manage(app, layout);

  // The state the livestream serves.
  auto state = std::make_shared<stream::StreamState>();
  platform::manage(app, state);

  // The asset lookup, keeping its own handle to the application.
  platform::App* handle = &app;
  auto lookup = std::make_shared<const assets::AssetLookup>(
      [handle](std::string_view path) { return platform::resolve_asset(*handle, path); });

  // The livestream server.
  start_livestream(app, state, std::move(lookup));

  // The overlay manager's window.
  if (platform::Result<> done = platform::create_window(app, settings_window_options()); !done) return done;

  // The widget windows, where the layout puts them.
  for (const WidgetWindow& row : WIDGET_WINDOWS) {
    nlohmann::json entry;
    bool has_entry = false;
    {
      std::lock_guard guard(layout->lock);
      auto it = layout->document.find(std::string(row.label));
      if (it != layout->document.end()) {
        entry = *it;
        has_entry = true;
      }
    }
    platform::WindowOptions options = widget_window_options(row, has_entry ? &entry : nullptr);
    if (platform::Result<> done = platform::create_window(app, options); !done) return done;
    if (!platform::set_ignore_cursor_events(app, row.label, true)) {
      return platform::Failure{"unable to make the window " + options.label + " ignore the mouse"};
    }
  }

  // The edit-mode shortcut.
  if (platform::Result<> done = platform::register_shortcut(app, kEditShortcut); !done) return done;

  // The tray item.
  if (platform::Result<> done = build_tray(app, platform::default_icon(app)); !done) return done;

  // The telemetry loop, on a thread of its own.
  platform::Result<> started = platform::spawn_detached(app, [output = telemetry_output(app, std::move(state))]() mutable {
    irsdk::telemetry_loop(std::move(output), simulator_block_name());
  });
  if (!started) thread_spawn_failed();
  return {};
}

void handle_window_event(platform::App& app, std::string_view label, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::Moved: {
      if (label == kSettingsLabel) return;
      double scale = platform::scale_factor(app, label).value_or(1.0);
      auto logical = [scale](std::int32_t physical) -> nlohmann::json {
        double value = static_cast<double>(physical) / scale;
        if (!std::isfinite(value)) return nullptr;
        return value;
      };
      std::shared_ptr<Layout> layout = platform::managed<Layout>(app);
      std::lock_guard guard(layout->lock);
      nlohmann::json& entry = ensure_entry(layout->document, std::string(label));
      entry["x"] = logical(event.x);
      entry["y"] = logical(event.y);
      return;
    }
    case platform::WindowEventKind::CloseRequested:
      if (label != kSettingsLabel) return;
      platform::prevent_close(event);
      (void)platform::hide_window(app, label);
      return;
    case platform::WindowEventKind::Destroyed: return;
  }
}

}  // namespace hc::main
