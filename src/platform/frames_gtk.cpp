// Events to the pages: emit_all, and telemetry frames to the pages that listen, coalesced
// (see host_gtk.h).
#include "platform/host_gtk.h"

#include "platform/frames_message.h"
#include "platform/program_files.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace hc::platform {

namespace gtk {

namespace {

std::string js_string(std::string_view text) {
  nlohmann::json value = std::string(text);
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "window.<script bridge>&&window.<script bridge>.dispatch(<event>,<payload>)".
std::string dispatch_script(std::string_view event, std::string_view payload) {
  const std::string internal = std::string("window.") + kScriptBridgeInternalObject;
  return internal + "&&" + internal + "." + kFramesDispatchMethod + "(" + js_string(event) + "," + std::string(payload) +
         ")";
}

void dispatch_to_views(App& app, std::string_view event, const std::string& payload) {
  std::string script = dispatch_script(event, payload);
  for (auto& [label, window] : app.windows) run_script(window->view, script);
}

// A frame goes to a page as the argument of one fixed function, so the web process compiles
// the function once and reads each frame with JSON.parse, not as a new script to compile.
const std::string& frames_function(const App& app) {
  static const std::string function = dispatch_script(app.config.frames_event, "JSON.parse(frame)");
  return function;
}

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
  GObjectRef<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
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
  webkit_web_view_call_async_javascript_function(window.view, frames_function(*the_app).c_str(), -1, arguments.get(), nullptr,
                                                 nullptr, nullptr, on_telemetry_done, nullptr);
}

// One call per view that listens, each with the frame text (the way without the extension).
void send_telemetry_to_each_view(App& app, const std::string& payload) {
  std::shared_ptr<GVariant> arguments = telemetry_arguments(payload);
  for (auto& [label, window] : app.windows) {
    if (window->listens_telemetry) send_telemetry(*window, arguments);
  }
}

// A message that has had no answer for this long is taken as lost (its page went away with
// it), so frames never stop for good.
constexpr gint64 kFramesMessageLostUs = 2'000'000;

void send_frames_message(App& app, std::string payload);

// A message on its way: its frame (for the views, should the web process have no
// extension) and its number (only the answer to the newest one lets the next frame go).
struct FramesMessage {
  std::string payload;
  std::uint64_t number = 0;
};

void on_frames_message_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FramesMessage> sent(static_cast<FramesMessage*>(data));
  GError* error = nullptr;
  GObjectRef<WebKitUserMessage> reply(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error));
  bool unhandled = error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
  g_clear_error(&error);
  if (!the_app) return;
  App& app = *the_app;
  if (unhandled && app.frames_extension) {
    // The web process has no extension: every frame goes to each view from now on.
    app.frames_extension = false;
    app.frames_in_flight = false;
    std::string next = app.frames_waiting.empty() ? std::move(sent->payload) : std::move(app.frames_waiting);
    app.frames_waiting.clear();
    send_telemetry_to_each_view(app, next);
    return;
  }
  if (sent->number != app.frames_sent_number) return;  // a late answer to a message taken as lost
  app.frames_in_flight = false;
  if (!app.frames_extension) return;
  if (!app.frames_waiting.empty()) {
    std::string next = std::move(app.frames_waiting);
    app.frames_waiting.clear();
    send_frames_message(app, std::move(next));
  }
}

// One message to the web process for every page that listens: the frame text and the pages'
// ids, sent to one of those pages (all views share one web process).
void send_frames_message(App& app, std::string payload) {
  if (app.frames_in_flight && g_get_monotonic_time() - app.frames_sent_at < kFramesMessageLostUs) {
    app.frames_waiting = std::move(payload);  // replaces an older waiting frame
    return;
  }
  GVariantBuilder page_ids;
  g_variant_builder_init(&page_ids, G_VARIANT_TYPE("at"));
  WebKitWebView* target = nullptr;
  for (auto& [label, window] : app.windows) {
    if (!window->listens_telemetry) continue;
    g_variant_builder_add(&page_ids, "t", webkit_web_view_get_page_id(window->view));
    if (!target) target = window->view;
  }
  if (!target) {
    g_variant_builder_clear(&page_ids);
    return;
  }
  GVariant* parameters = g_variant_new(kFramesMessageType, payload.c_str(), &page_ids);
  WebKitUserMessage* message = webkit_user_message_new(kFramesMessage, parameters);
  app.frames_in_flight = true;
  app.frames_sent_at = g_get_monotonic_time();
  app.frames_sent_number += 1;
  webkit_web_view_send_message_to_page(target, message, nullptr, on_frames_message_done,
                                       new FramesMessage{std::move(payload), app.frames_sent_number});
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
  if (app.frames_extension) {
    send_frames_message(app, std::move(payload));
  } else {
    send_telemetry_to_each_view(app, payload);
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

void start_frames_extension(App& app) {
  webkit_web_context_set_web_extensions_initialization_user_data(
      app.context, g_variant_new(kFramesSetupType, app.config.frames_event.c_str(), app.config.count_frames));
  Result<std::string> executable = own_executable();
  std::optional<std::string> folder;
  if (executable) folder = extension_folder(*executable, kFramesExtensionFile);
  if (!folder) {
    std::fprintf(stderr, "%s: no web-process extension (%s/%s beside %s): each page is handed the frames on its own\n",
                 app.config.product_name.c_str(), std::string(extension_folder_below_prefix()).c_str(),
                 kFramesExtensionFile, executable ? executable->c_str() : executable.error().c_str());
    return;
  }
  webkit_web_context_set_web_extensions_directory(app.context, folder->c_str());
}

void forget_telemetry(GtkWindowState& window) {
  window.listens_telemetry = false;
  window.telemetry_in_flight = false;
  window.telemetry_waiting.reset();
}

}  // namespace gtk

using namespace gtk;

// `payload` is taken by value: the frames event and an event from another thread keep it (the
// callers move their text in), the main thread's other events only read it.
bool emit_all(App& app, std::string_view event, std::string payload) {
  if (payload.empty()) return false;
  if (event == app.config.frames_event) {
    {
      std::lock_guard guard(app.telemetry_lock);
      app.telemetry_pending.swap(payload);  // the replaced frame is freed outside the lock
    }
    if (!app.telemetry_scheduled.exchange(true)) g_main_context_invoke(nullptr, deliver_telemetry, &app);
    return true;
  }
  if (g_main_context_is_owner(g_main_context_default())) {
    dispatch_to_views(app, event, payload);
    return true;
  }
  g_idle_add(deliver_event, new QueuedEvent{&app, std::string(event), std::move(payload)});
  return true;
}

}  // namespace hc::platform
