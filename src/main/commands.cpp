#include "main/commands.h"

#include "main/edit_mode.h"
#include "main/layout.h"
#include "stream/stream_state.h"

namespace hc::app {

std::string settings_line(std::string_view json_text) {
  std::string line(json_text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

namespace {

void push_settings(host::App& app, const std::string& text) {
  stream::store_settings(*host::managed<stream::StreamState>(app), settings_line(text));
}

void set_widget_visible(host::App& app, const std::string& id, bool visible) {
  if (host::window_exists(app, id)) {
    if (visible) (void)host::show_window(app, id);
    else (void)host::hide_window(app, id);
  }
  std::shared_ptr<Layout> layout = host::managed<Layout>(app);
  {
    std::lock_guard guard(layout->lock);
    ensure_entry(layout->document, id)["visible"] = visible;
  }
  save_layout(app);
}

bool rejected(host::CommandCall& call, const std::string& error) {
  host::reject(call, error);
  return true;
}

}  // namespace

bool dispatch_command(host::App& app, host::CommandCall& call) {
  const std::string& name = call.command;
  std::string error;
  if (name == "push_settings") {
    auto text = host::arg_string(call, "json", error);
    if (!text) return rejected(call, error);
    push_settings(app, *text);
  } else if (name == "set_autostart") {
    auto enabled = host::arg_bool(call, "enabled", error);
    if (!enabled) return rejected(call, error);
    (void)host::set_autostart(app, *enabled);
  } else if (name == "set_edit_mode") {
    auto enabled = host::arg_bool(call, "enabled", error);
    if (!enabled) return rejected(call, error);
    apply_edit_mode(app, *enabled);
  } else if (name == "set_widget_visible") {
    auto id = host::arg_string(call, "id", error);
    if (!id) return rejected(call, error);
    auto visible = host::arg_bool(call, "visible", error);
    if (!visible) return rejected(call, error);
    set_widget_visible(app, *id, *visible);
  } else {
    return false;
  }
  host::resolve(call, nullptr);
  return true;
}

}  // namespace hc::app
