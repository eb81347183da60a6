// Events to the pages: emit_all, and telemetry frames to the pages that listen, coalesced
// (see host_gtk.h).
#include "platform/host_gtk.h"

#include <memory>
#include <string>

namespace hc::platform {

namespace gtk {

namespace {

std::string js_string(std::string_view text) {
  nlohmann::json value = std::string(text);
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dispatch_script(std::string_view event, const std::string& payload) {
  return "window.__HALCYRA_INTERNAL__&&window.__HALCYRA_INTERNAL__.dispatch(" + js_string(event) + "," + payload +
         ")";
}

void dispatch_to_views(App& app, std::string_view event, const std::string& payload) {
  std::string script = dispatch_script(event, payload);
  for (auto& [label, window] : app.windows) run_script(window->view, script);
}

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
  for (auto& [label, window] : app.windows) {
    if (window->listens_telemetry) send_telemetry(*window, arguments);
  }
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

}  // namespace

void forget_telemetry(GtkWindowState& window) {
  window.listens_telemetry = false;
  window.telemetry_in_flight = false;
  window.telemetry_waiting.reset();
}

}  // namespace gtk

using namespace gtk;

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

}  // namespace hc::platform
