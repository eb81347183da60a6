// The four page commands on the headless host.
#include <gtest/gtest.h>

#include "main/commands.h"
#include "main/edit_mode.h"
#include "stream/stream_state.h"
#include "support/shell_fixture.h"

namespace hc::main {
namespace {

using nlohmann::json;
using test::ShellTest;

// Sends commands through the host's own dispatch, so name lookup, argument checks and the settled
// answer are tested along with the effect.
class Commands : public ShellTest {
 protected:
  // The from argument is the label of the calling window. It is the settings window unless a test
  // needs another caller.
  platform::headless::Settled call(const char* name, json args, const char* from = "settings") {
    return platform::headless::raise_command(*app, from, name, std::move(args));
  }
};

TEST_F(Commands, UnknownNamesAreNotFound) {
  start();
  // Names must match exactly: these have a letter missing, a capital, nothing at all and a
  // trailing space.
  for (const char* name : {"push_setting", "Set_edit_mode", "", "set_edit_mode "}) {
    auto r = call(name, {{"enabled", true}});
    EXPECT_TRUE(r.settled && !r.ok);
    EXPECT_EQ(r.value, "command " + std::string(name) + " not found");
  }
  // The last name differs from a real command only by a space and carries a valid argument, so a
  // lookup that trimmed names would have switched edit mode on.
  EXPECT_FALSE(EDIT_MODE);
}

TEST_F(Commands, BadArgumentsRejectWithoutEffect) {
  struct Case {
    const char* command;
    json args;
    const char* message;
  };
  // Nothing is converted: 1 and "true" are not booleans, and null is not a string. A missing key,
  // a key in the wrong case and arguments that are not an object give the same message as a wrong
  // type. Each message names the one argument at fault.
  const Case cases[] = {
      {"push_settings", json::object(), "invalid args `json` for command `push_settings`: expected a string"},
      {"push_settings", {{"json", nullptr}}, "invalid args `json` for command `push_settings`: expected a string"},
      {"push_settings", {{"json", json::object()}}, "invalid args `json` for command `push_settings`: expected a string"},
      {"push_settings", json::array(), "invalid args `json` for command `push_settings`: expected a string"},
      {"set_autostart", {{"enabled", 1}}, "invalid args `enabled` for command `set_autostart`: expected a boolean"},
      {"set_edit_mode", {{"enabled", "true"}}, "invalid args `enabled` for command `set_edit_mode`: expected a boolean"},
      {"set_edit_mode", {{"Enabled", true}}, "invalid args `enabled` for command `set_edit_mode`: expected a boolean"},
      {"set_widget_visible", {{"id", true}, {"visible", false}},
       "invalid args `id` for command `set_widget_visible`: expected a string"},
      {"set_widget_visible", {{"id", "fuel"}, {"visible", "false"}},
       "invalid args `visible` for command `set_widget_visible`: expected a boolean"},
      {"set_widget_visible", {{"id", "fuel"}}, "invalid args `visible` for command `set_widget_visible`: expected a boolean"},
  };
  start();
  // Taken after start, so calls recorded while starting do not count against the commands.
  std::size_t calls = app->calls.size();
  for (const Case& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_TRUE(r.settled && !r.ok) << c.message;
    EXPECT_EQ(r.value, c.message);
  }
  // The checks from here on cover what each command could have left behind: host calls, events,
  // the settings version, a hidden window and a layout entry.
  EXPECT_EQ(app->calls.size(), calls);
  EXPECT_TRUE(app->emitted.empty());
  EXPECT_EQ(platform::managed<stream::StreamState>(*app)->settings_version.load(), 0u);
  EXPECT_TRUE(app->windows.at("fuel").visible);
  EXPECT_FALSE(test::file_exists(home->layout_file()));
  EXPECT_FALSE(layout_doc().contains("fuel"));
}

TEST_F(Commands, PushSettingsReplacesEveryLineBreakAndCountsEachCall) {
  start();
  auto state = platform::managed<stream::StreamState>(*app);
  struct Case {
    std::string text;
    std::string stored;
  };
  // Each line break character becomes one space, so "\r\n" turns into two. Tabs are kept, and the
  // text is never tested for being JSON, which is why plain words and an empty string are stored
  // too.
  const Case cases[] = {
      {"{\"a\":\n1}", "{\"a\": 1}"},
      {"{\r\n\"a\":\r1}\n", "{  \"a\": 1} "},
      {"{\"a\":1}", "{\"a\":1}"},
      {"{\"a\":1}", "{\"a\":1}"},  // unchanged text still counts
      {"not json at all \t", "not json at all \t"},
      {"", ""},
  };
  std::uint64_t version = state->settings_version;
  for (const Case& c : cases) {
    // The unknown key "extra" is ignored, and the call comes from a widget to show that pushing is
    // not tied to the settings window.
    auto r = call("push_settings", {{"json", c.text}, {"extra", 1}}, "fuel");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    EXPECT_EQ(state->settings_version, ++version);
    // The text is read under its lock, while the version can be read without it. The guard ends
    // with each pass, before the next push.
    std::lock_guard guard(state->settings_lock);
    EXPECT_EQ(state->settings_json, c.stored);
  }
}

TEST_F(Commands, SetAutostartResolvesEvenWhenRefused) {
  start();
  EXPECT_TRUE(call("set_autostart", {{"enabled", true}}).ok);
  EXPECT_TRUE(app->autostart_enabled);
  // The refusal covers only calls made after this line, so autostart is still on from the first
  // call and must stay on, though the second one also resolves with null.
  platform::headless::desktop().refuse_autostart = true;
  auto r = call("set_autostart", {{"enabled", false}});
  EXPECT_TRUE(r.ok && r.value.is_null());
  EXPECT_TRUE(app->autostart_enabled);
}

TEST_F(Commands, SetEditMode) {
  start();
  EXPECT_TRUE(call("set_edit_mode", {{"enabled", true}}).ok);
  EXPECT_TRUE(EDIT_MODE);
  EXPECT_FALSE(app->windows.at("standings").ignore_cursor);
  // Switching on saves nothing; the layout is written when edit mode goes off.
  EXPECT_FALSE(test::file_exists(home->layout_file()));
  EXPECT_TRUE(call("set_edit_mode", {{"enabled", false}}).ok);
  EXPECT_TRUE(call("set_edit_mode", {{"enabled", false}}).ok);
  EXPECT_TRUE(app->windows.at("standings").ignore_cursor);
  EXPECT_TRUE(test::file_exists(home->layout_file()));
  // The third call changes no state but is announced again, which makes three events for three
  // calls.
  ASSERT_EQ(app->emitted.size(), 3u);
  EXPECT_EQ(app->emitted.back().payload, "false");
}

TEST_F(Commands, SetWidgetVisible) {
  start();
  EXPECT_TRUE(call("set_widget_visible", {{"id", "fuel"}, {"visible", false}}).ok);
  EXPECT_FALSE(app->windows.at("fuel").visible);
  EXPECT_TRUE(app->windows.at("fuel").ignore_cursor);
  // The text is compared whole, so the two-space indent and the missing newline at the end are
  // part of what is tested. Only the changed field is stored, with no position beside it.
  EXPECT_EQ(test::read_file(home->layout_file()), "{\n  \"fuel\": {\n    \"visible\": false\n  }\n}");

  // No window has this label, yet the command resolves and its choice is kept in the layout next
  // to the real ones.
  EXPECT_TRUE(call("set_widget_visible", {{"id", "setupcover"}, {"visible", false}}).ok);
  EXPECT_TRUE(call("set_widget_visible", {{"id", "fuel"}, {"visible", true}}).ok);
  EXPECT_TRUE(app->windows.at("fuel").visible);
  EXPECT_EQ(test::read_file(home->layout_file()),
            "{\n  \"fuel\": {\n    \"visible\": true\n  },\n  \"setupcover\": {\n    \"visible\": false\n  }\n}");

  // The settings window is not a widget row, but it can be hidden and saved in the same way, even
  // by its own page.
  EXPECT_TRUE(call("set_widget_visible", {{"id", "settings"}, {"visible", false}}, "settings").ok);
  EXPECT_FALSE(app->windows.at("settings").visible);
  EXPECT_EQ(layout_doc()["settings"]["visible"], false);
}

}  // namespace
}  // namespace hc::main
