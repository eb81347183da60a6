// Edit mode, the shortcut, the tray and the second start on the headless host.
#include <gtest/gtest.h>

#include "main/edit_mode.h"
#include "main/layout.h"
#include "main/setup.h"
#include "main/startup.h"
#include "main/tray.h"
#include "support/shell_fixture.h"

namespace hc::main {
namespace {

using test::ShellTest;

// Adds counting and key helpers to the shell fixture. The tray tests derive from it as well, so a
// change here reaches both groups.
class EditMode : public ShellTest {
 protected:
  // Other events share the emitted list, so they are filtered out by name. Order and repeats are
  // kept, because the tests compare the whole sequence.
  std::vector<std::string> edit_events() {
    std::vector<std::string> out;
    for (const platform::EmittedEvent& e : app->emitted) {
      if (e.event == "edit-mode") out.push_back(e.payload);
    }
    return out;
  }
  // Counts the widgets that take mouse input. A closed window is no longer in the map and is
  // passed over, a hidden one still counts, and the settings window is not in the table, so the
  // highest result is 14.
  int clickable_widgets() {
    int n = 0;
    for (const WidgetWindow& row : WIDGET_WINDOWS) {
      auto it = app->windows.find(row.label);
      if (it != app->windows.end() && !it->second.ignore_cursor) ++n;
    }
    return n;
  }
  void press() { platform::headless::raise_shortcut(*app, kEditShortcut, platform::ShortcutState::Pressed); }
  void release() { platform::headless::raise_shortcut(*app, kEditShortcut, platform::ShortcutState::Released); }
};

TEST_F(EditMode, ShortcutPressesToggleAndTheSecondSaves) {
  start();
  // The move comes before edit mode is on. Its position is held back until the second press writes
  // the file.
  platform::headless::raise_moved(*app, "fuel", 300, 150);
  press();
  EXPECT_TRUE(EDIT_MODE);
  EXPECT_EQ(clickable_widgets(), 14);
  EXPECT_FALSE(app->windows.at("settings").ignore_cursor);
  EXPECT_EQ(edit_events(), std::vector<std::string>{"true"});
  EXPECT_FALSE(test::file_exists(home->layout_file()));
  // One press of the keys raises both a press and a release. If the release toggled too, edit mode
  // would end as soon as the keys were let go.
  release();
  EXPECT_TRUE(EDIT_MODE);
  EXPECT_EQ(edit_events().size(), 1u);
  press();
  EXPECT_FALSE(EDIT_MODE);
  EXPECT_EQ(clickable_widgets(), 0);
  EXPECT_EQ(edit_events(), (std::vector<std::string>{"true", "false"}));
  // Only the moved widget is written, and its whole-number position is stored as a decimal.
  EXPECT_EQ(test::read_file(home->layout_file()), "{\n  \"fuel\": {\n    \"x\": 300.0,\n    \"y\": 150.0\n  }\n}");
}

TEST_F(EditMode, OtherCombinationsDoNothing) {
  start();
  // Each one misses the real shortcut by a single step: one modifier too few, one too many, or
  // another key.
  const platform::Shortcut others[] = {
      {true, false, false, false, "KeyG"},
      {true, true, true, false, "KeyG"},
      {true, true, false, false, "KeyH"},
  };
  for (const platform::Shortcut& s : others) platform::headless::raise_shortcut(*app, s, platform::ShortcutState::Pressed);
  EXPECT_FALSE(EDIT_MODE);
  EXPECT_TRUE(edit_events().empty());
}

TEST_F(EditMode, SwitchingToTheSameStateRepeatsEverything) {
  start();
  apply_edit_mode(*app, true);
  apply_edit_mode(*app, true);
  EXPECT_EQ(edit_events(), (std::vector<std::string>{"true", "true"}));
  EXPECT_FALSE(test::file_exists(home->layout_file()));
  apply_edit_mode(*app, false);
  // The file from the first switch-off is removed, so finding it again proves that the second one
  // saved by itself.
  std::remove(home->layout_file().c_str());
  apply_edit_mode(*app, false);  // already off: set again, sent again, saved again
  EXPECT_EQ(edit_events(), (std::vector<std::string>{"true", "true", "false", "false"}));
  // No widget was moved or hidden, so the saved layout is an empty object.
  EXPECT_EQ(test::read_file(home->layout_file()), "{}");
}

TEST_F(EditMode, ClosedWidgetIsSkippedHiddenOneFollows) {
  start();
  platform::headless::raise_close_requested(*app, "wind");
  hide_window(*app, "inputs");
  apply_edit_mode(*app, true);
  // Of the 14 widgets only the closed one is missing; the hidden one is switched with the rest, so
  // it is ready when shown again.
  EXPECT_EQ(clickable_widgets(), 13);
  EXPECT_FALSE(app->windows.at("inputs").ignore_cursor);
  // The count alone would not show an attempt on the closed window, so the recorded calls are
  // searched as well.
  EXPECT_EQ(std::count(app->calls.begin(), app->calls.end(), "set_ignore_cursor_events wind false"), 0);
}

class Tray : public EditMode {};

TEST_F(Tray, MenuAndTooltip) {
  start();
  ASSERT_TRUE(app->tray);
  EXPECT_EQ(app->tray->tooltip, "Halcyra");
  std::vector<std::pair<std::string, std::string>> items;
  for (const platform::TrayItem& i : app->tray->items) items.emplace_back(i.id, i.text);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"open", "Open Halcyra"}, {"edit", "Edit layout (Ctrl+Shift+G)"}, {"quit", "Quit"}}));
}

// Each row differs from the opening one in its kind, button or state, so all three have to be
// compared.
TEST_F(Tray, OnlyALeftReleaseOpensTheManager) {
  start();
  struct Case {
    platform::TrayEvent event;
    bool opens;
  };
  using K = platform::TrayEventKind;
  using B = platform::MouseButton;
  using S = platform::ButtonState;
  const Case cases[] = {
      {{K::Click, B::Left, S::Up}, true},     {{K::Click, B::Left, S::Down}, false},
      {{K::Click, B::Right, S::Up}, false},   {{K::DoubleClick, B::Left, S::Up}, false},
      {{K::Enter, B::Left, S::Up}, false},    {{K::Move, B::Left, S::Up}, false},
      {{K::Leave, B::Left, S::Up}, false},    {{K::Click, B::Middle, S::Up}, false},
  };
  for (const Case& c : cases) {
    // Hidden and minimized again for every row, or the window opened by the first one would make
    // the later rows look as if they had opened it.
    platform::hide_window(*app, "settings");
    platform::headless::minimize(*app, "settings");
    platform::headless::raise_tray_icon(*app, c.event);
    const platform::HeadlessWindow& w = app->windows.at("settings");
    EXPECT_EQ(w.visible && !w.minimized && w.focused, c.opens) << static_cast<int>(c.event.kind);
  }
}

TEST_F(Tray, MenuItems) {
  start();
  platform::headless::raise_tray_menu(*app, "edit");
  EXPECT_TRUE(EDIT_MODE);
  // Edit mode is on by now, so if either of these ids toggled it, the check below would find it
  // off.
  platform::headless::raise_tray_menu(*app, "Edit");  // ids compare exactly
  platform::headless::raise_tray_menu(*app, "");
  EXPECT_TRUE(EDIT_MODE);
  platform::hide_window(*app, "settings");
  platform::headless::raise_tray_menu(*app, "open");
  EXPECT_TRUE(app->windows.at("settings").visible);
  EXPECT_FALSE(app->exit_requested);
  EXPECT_FALSE(test::file_exists(home->layout_file()));
  // Gives the layout something to save, so that quitting can be seen to write it.
  platform::headless::raise_moved(*app, "h2h", 5, 6);
  platform::headless::raise_tray_menu(*app, "quit");  // edit mode still on: saved all the same
  EXPECT_EQ(app->exit_requested, 0);
  EXPECT_NE(test::read_file(home->layout_file()).find("\"h2h\""), std::string::npos);
}

TEST_F(Tray, OpenShowsThenUnminimizesThenFocuses) {
  start();
  platform::headless::minimize(*app, "settings");
  // Drops what starting and minimizing recorded, as the list is compared whole and in order.
  app->calls.clear();
  open_settings_window(*app);
  EXPECT_EQ(app->calls, (std::vector<std::string>{"show_window settings", "unminimize_window settings",
                                                  "focus_window settings"}));
}

TEST_F(Tray, SecondStartBringsTheManagerForwardAndEndsWithZero) {
  start();
  platform::hide_window(*app, "settings");
  platform::headless::minimize(*app, "settings");
  std::size_t calls_before = app->calls.size();
  // Builds a second host in the same process while the first is still running, with arguments that
  // must have no effect.
  platform::Result<platform::App*> second =
      platform::build(configure_host(), test::test_config(), {"halcyra", "--ignored", "x"});
  ASSERT_TRUE(second) << second.error();
  // A second start is a success without an app, which keeps it apart from a failed build that
  // carries an error.
  EXPECT_EQ(*second, nullptr);
  const platform::HeadlessWindow& w = app->windows.at("settings");
  EXPECT_TRUE(w.visible && !w.minimized && w.focused);
  EXPECT_EQ(app->calls.size(), calls_before + 3);  // show, unminimize, focus; no windows, no tray
  // The first app must stay the current one, not be replaced by the second build.
  EXPECT_EQ(platform::headless::last_app(), app);
}

}  // namespace
}  // namespace hc::main
