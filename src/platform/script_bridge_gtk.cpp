// The script bridge between the pages and the host: the scripts injected at document start,
// and the requests pages send through the script message handler (commands, dragging, size,
// URLs), read by handle_page_message (host_common.cpp) and answered with
// __HALCYRA_INTERNAL__.settle.
#include "platform/host_gtk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/script_bridge_source.h"
#include "platform/frames_message.h"

namespace hc::platform {

namespace gtk {

namespace {

// The console script below spells this name out as messageHandlers.halcyra, so the two must change
// together.
constexpr const char* kMessageHandler = "halcyra";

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

// Answers one request by running a script in the page, for example
// window.X&&window.X.settle(7,true,{"a":1}), where X is the bridge's internal object.
void settle(GtkWindowState& window, std::int64_t id, bool ok, const nlohmann::json& value) {
  const std::string internal = std::string("window.") + kScriptBridgeInternalObject;
  // The && makes the script do nothing in a page that lacks the object. Invalid UTF-8 in the value
  // is replaced while dumping, where the default handler would throw.
  std::string script = internal + "&&" + internal + ".settle(" + std::to_string(id) +
                       (ok ? ",true," : ",false,") +
                       value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  run_script(window.view, script);
}

// The id of a request whose message has no JSON form (a value JSON cannot write: a cycle,
// a BigInt), read straight from the script value so that its promise is still answered.
std::optional<std::int64_t> request_id(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  GObjectRef<JSCValue> id(jsc_value_object_get_property(message, "id"));
  std::optional<std::int64_t> result;
  if (jsc_value_is_number(id.get())) {
    double number = jsc_value_to_double(id.get());
    constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53: every integer below is exact
    // The first test refuses fractions such as 1.5, and NaN, which equals nothing; the second
    // refuses infinities and magnitudes from 2^53 up. What is left converts to a 64-bit integer
    // without loss.
    if (std::trunc(number) == number && std::fabs(number) < kLargestExactInteger) {
      result = static_cast<std::int64_t>(number);
    }
  }
  return result;
}

// Turns a page's message into JSON text and passes it to handle_page_message, together with the
// function that answers it. A message without a JSON form never gets there: it is refused here if
// it carries a usable id, and dropped otherwise.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!the_app) return;
  App& app = *the_app;
  std::string label = window->label;
  // The answer holds the window's label, not its pointer, and looks the window up when it is
  // called. An answer that comes after the window has gone is then dropped.
  PageAnswer answer = [&app, label](std::int64_t id, bool ok, const nlohmann::json& value) {
    if (GtkWindowState* target = find(app, label)) settle(*target, id, ok, value);
  };
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  GlibText text(jsc_value_to_json(value, 0));
  if (!text) {
    // A failed conversion can leave its exception pending in the page's context; it is cleared
    // before the id is read from the same value.
    if (jsc_context_get_exception(jsc_value_get_context(value))) jsc_context_clear_exception(jsc_value_get_context(value));
    if (std::optional<std::int64_t> id = request_id(value)) answer(*id, false, "the request cannot be written as JSON");
    return;
  }
  std::string message(text.get());
  text.reset();
  handle_page_message(app, label, message, answer);
}

}  // namespace

// Starts the script and returns without waiting. No callback is given, so neither its result nor
// an error in it comes back to the caller.
void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Builds the content manager for one window's view and hands the caller the reference to it. The
// signal handler keeps the address of window, so that object must stay in place for as long as
// messages can arrive.
WebKitUserContentManager* make_page_content(App& app, GtkWindowState& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script_bridge = webkit_user_script_new(kScriptBridgeSource, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script_bridge);
  // The manager holds its own reference to the script, so ours is given up.
  webkit_user_script_unref(script_bridge);
  if (app.console_to_stdout) {
    WebKitUserScript* console = webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, console);
    webkit_user_script_unref(console);
  }
  // Connected before the handler is registered, so that no message can arrive with nobody
  // listening. The signal's detail, after the "::", limits it to this handler's name.
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), &window);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  return content;
}

}  // namespace gtk

// Empty both when no window has this label and when its view has no address yet.
std::string page_address(App& app, std::string_view label) {
  gtk::GtkWindowState* window = gtk::find(app, label);
  const char* uri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  return uri ? uri : "";
}

void start_page_dragging(App& app, std::string_view label) {
  gtk::GtkWindowState* window = gtk::find(app, label);
  // A press_button of 0 means there is no press to drag from. The move is handed to the window
  // manager with the button, position and time of the recorded press.
  if (!window || window->press_button == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window->window), static_cast<gint>(window->press_button),
                             static_cast<gint>(window->press_x), static_cast<gint>(window->press_y),
                             window->press_time);
}

void set_page_size(App& app, std::string_view label, int width, int height) {
  if (gtk::GtkWindowState* window = gtk::find(app, label)) gtk::set_window_size(*window, width, height);
}

void page_listens(App& app, std::string_view label, std::string_view event, bool on) {
  gtk::GtkWindowState* window = gtk::find(app, label);
  // Only the configured frames event changes the flag; subscriptions to other events are ignored
  // here.
  if (window && event == app.config.frames_event) window->listens_telemetry = on;
}

void page_console_line(App& app, std::string_view label, std::string_view level, std::string_view text) {
  if (!app.console_to_stdout) return;
  // The views need not end in a zero, so each is printed with its length.
  std::printf("[%.*s] %.*s: %.*s\n", static_cast<int>(label.size()), label.data(), static_cast<int>(level.size()),
              level.data(), static_cast<int>(text.size()), text.data());
  // Output to a pipe is block-buffered, so without the flush a reader would see lines late.
  std::fflush(stdout);
}

// Gives a reference into app, valid only while app lives.
const CommandHandler& command_handler(App& app) { return app.builder.on_command; }

}  // namespace hc::platform
