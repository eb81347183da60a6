// The bridge between the pages and the host: the scripts injected at document start, and the
// requests pages send through the script message handler (commands, dragging, size, URLs),
// answered with __HALCYRA_INTERNAL__.settle.
#include "platform/host_gtk.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bridge_script.h"

namespace hc::platform {

namespace gtk {

namespace {

// The same name stands in the signal detail "script-message-received::halcyra" and in the console
// script's messageHandlers.halcyra; all three must change together, or messages no longer arrive.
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

// Builds a call such as settle(7,true,null) for request 7. The && makes it do nothing on a page
// without the bridge object, and invalid UTF-8 in the value is replaced, where a plain dump would
// throw.
void settle(GtkWindowState& window, std::int64_t id, bool ok, const nlohmann::json& value) {
  std::string script = "window.__HALCYRA_INTERNAL__&&window.__HALCYRA_INTERNAL__.settle(" + std::to_string(id) +
                       (ok ? ",true," : ",false,") +
                       value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  run_script(window.view, script);
}

// Asks the program's permits callback, giving it the address the view shows at this moment, so the
// answer can change after a navigation. With no callback set, everything asked here is refused.
bool page_may(App& app, GtkWindowState& window, std::string_view operation, std::string_view target = {}) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return app.config.permits && app.config.permits(window.label, uri ? uri : "", operation, target);
}

// Console and listening messages are one-way and handled first, before an id is needed. Every kind
// after them is a request the page waits on, answered through settle under its id.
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
  if (kind == "listening") {
    if (message.value("event", "") == "telemetry") window.listens_telemetry = message.value("on", false);
    return;
  }
  auto id_it = message.find("id");
  // Without an integer id there is nothing to address an answer to, so the message is dropped.
  if (id_it == message.end() || !id_it->is_number_integer()) return;
  std::int64_t id = id_it->get<std::int64_t>();
  if (kind == "invoke") {
    CommandCall call;
    call.command = message.value("cmd", "");
    call.args = message.contains("args") ? message["args"] : nlohmann::json::object();
    call.label = window.label;
    std::string label = window.label;
    App* app_ptr = &app;
    // The answer may come after this function has returned and the window has closed. The callback
    // therefore keeps copies of label and id and looks the window up again; if it is gone, the
    // answer is dropped.
    call.settle = [app_ptr, label, id](bool ok, const nlohmann::json& value) {
      if (GtkWindowState* target = find(*app_ptr, label)) settle(*target, id, ok, value);
    };
    // A program without an on_command handler knows no commands, so the call is treated as
    // unknown.
    bool known = app.builder.on_command && app.builder.on_command(app, call);
    if (!known) reject(call, command_not_found_text(call.command));
    resolve(call, nullptr);
    return;
  }
  if (kind == "startDragging") {
    if (!page_may(app, window, "window:start-dragging")) return settle(window, id, false, "not allowed");
    // A move drag needs the button, position and time of a mouse press. With press_button at 0 no
    // drag begins, yet the request still succeeds.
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
    // The range is checked before the casts to int, so they cannot overflow. A missing width reads
    // as 0 and is refused; 800.9 passes and becomes 800.
    if (!(w >= 1 && w <= 16384 && h >= 1 && h <= 16384)) return settle(window, id, false, "invalid size");
    set_window_size(window, static_cast<int>(w), static_cast<int>(h));
    return settle(window, id, true, nullptr);
  }
  if (kind == "openUrl") {
    std::string url = message.value("url", "");
    // The address goes into the permission check as its target, so the program can allow some
    // addresses and refuse others.
    if (!page_may(app, window, "opener:open-url", url)) return settle(window, id, false, "not allowed");
    return settle(window, id, open_url(app, url), nullptr);
  }
  settle(window, id, false, "unknown request");
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!the_app) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The value travels as JSON text from WebKit's script engine into nlohmann::json. A value with
  // no JSON form gives null here and is ignored.
  char* text = jsc_value_to_json(value, 0);
  if (!text) return;
  // With exceptions switched off, a failed parse yields a discarded value, tested below. The
  // parsed message holds its own copies, so the text can be freed first.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_discarded()) handle_page_message(*the_app, *window, message);
}

}  // namespace

// Starts the script and does not wait: with no callback, its result and any script error are
// dropped.
void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool console_to_stdout_requested() {
  const char* console = std::getenv(kConsoleEnv);
  return console && std::string_view(console) == "1";
}

// The signal keeps a bare pointer to the window, so the window must stay at its address for as
// long as the content manager can emit. Both scripts go into the top frame only, so embedded
// frames get no bridge script.
WebKitUserContentManager* make_page_content(App& app, GtkWindowState& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  // The content manager holds its own reference to the script.
  webkit_user_script_unref(bridge);
  // Read once per window: changing the flag later adds no console script to a window already made.
  if (app.console_to_stdout) {
    WebKitUserScript* console = webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, console);
    webkit_user_script_unref(console);
  }
  // Connected before the handler is registered, so no message can arrive with nobody listening.
  g_signal_connect(content, "script-message-received::halcyra", G_CALLBACK(on_script_message), &window);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  return content;
}

}  // namespace gtk

}  // namespace hc::platform
