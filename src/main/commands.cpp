/*
 * Carries out the commands a page invokes. dispatch_command picks the branch by name, takes the
 * arguments, acts through the helpers above it and then answers the call, so a call it accepts is
 * either rejected or resolved before it returns true.
 */
#include "main/commands.h"

#include "main/edit_mode.h"
#include "main/layout.h"
#include "stream/stream_state.h"

namespace hc::main {

std::string settings_line(std::string_view json_text) {
  std::string line(json_text);
  // The replacement is byte for byte, so the length stays and CR LF becomes two blanks.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

namespace {

void push_settings(platform::App& app, const std::string& text) {
  stream::store_settings(*platform::managed<stream::StreamState>(app), settings_line(text));
}

void set_widget_visible(platform::App& app, const std::string& id, bool visible) {
  if (platform::window_exists(app, id)) {
    if (visible) (void)platform::show_window(app, id);
    else (void)platform::hide_window(app, id);
  }
  std::shared_ptr<Layout> layout = platform::managed<Layout>(app);
  {
    // The guard's block ends before save_layout, which takes the same non-recursive mutex; saving
    // inside it would deadlock.
    std::lock_guard guard(layout->lock);
    ensure_entry(layout->document, id)["visible"] = visible;
  }
  save_layout(app);
}

// Returns true because the name was known and the call is already answered; false is kept for
// unknown names.
bool rejected(platform::CommandCall& call, std::string_view error) {
  platform::reject(call, error);
  return true;
}

}  // namespace

bool dispatch_command(platform::App& app, platform::CommandCall& call) {
  const std::string& name = call.command;
  if (name == "push_settings") {
    auto text = platform::arg_string(call, "json");
    if (!text) return rejected(call, text.error());
    push_settings(app, *text);
  } else if (name == "set_autostart") {
    auto enabled = platform::arg_bool(call, "enabled");
    if (!enabled) return rejected(call, enabled.error());
    (void)platform::set_autostart(app, *enabled);
  } else if (name == "set_edit_mode") {
    auto enabled = platform::arg_bool(call, "enabled");
    if (!enabled) return rejected(call, enabled.error());
    apply_edit_mode(app, *enabled);
  } else if (name == "set_widget_visible") {
    auto id = platform::arg_string(call, "id");
    if (!id) return rejected(call, id.error());
    // Both arguments are taken before the window or the layout is touched.
    auto visible = platform::arg_bool(call, "visible");
    if (!visible) return rejected(call, visible.error());
    set_widget_visible(app, *id, *visible);
  } else {
    return false;
  }
  platform::resolve(call, nullptr);
  return true;
}

}  // namespace hc::main
