// Setup and windows on the headless host: the order, the windows and their options, the
// layout merge rules, the livestream line, each fatal step, moves and closes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "main/layout.h"
#include "main/setup.h"
#include "main/startup.h"
#include "app_config_data.h"
#include "support/shell_fixture.h"

namespace hc::main {
namespace {

using nlohmann::json;
using test::ShellTest;

class Setup : public ShellTest {};

// The whole call list is compared, so an additional call or a changed order fails as well. With
// fourteen widgets it has 2 + 2 * 14 + 3 = 33 entries.
TEST_F(Setup, CreatesManagerThenFourteenWidgetsThenShortcutTrayTelemetry) {
  platform::App& a = start();
  std::vector<std::string> expected{"spawn_detached", "create_window settings"};
  // Click-through is set right after a widget's window is created and before the next one, in the
  // order of the table.
  for (const WidgetWindow& row : WIDGET_WINDOWS) {
    expected.push_back("create_window " + std::string(row.label));
    expected.push_back("set_ignore_cursor_events " + std::string(row.label) + " true");
  }
  expected.insert(expected.end(), {"register_shortcut KeyG", "create_tray", "spawn_detached"});
  EXPECT_EQ(a.calls, expected);
  EXPECT_EQ(a.threads.size(), 2u);  // accept loop, telemetry loop
  // The inner parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // between the braces.
  EXPECT_EQ(a.shortcuts, std::vector<platform::Shortcut>{(platform::Shortcut{true, true, false, false, "KeyG"})});
  ASSERT_TRUE(a.tray);
  EXPECT_FALSE(test::file_exists(home->layout_file()));  // nothing written until a save occasion
}

TEST_F(Setup, ManagerWindowOptions) {
  platform::App& a = start();
  const platform::WindowOptions& o = a.windows.at("settings").options;
  EXPECT_EQ(o.page, "settings/index.html");
  EXPECT_EQ(o.title, "Halcyra");
  EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(1120.0, 720.0));
  EXPECT_EQ(std::make_pair(o.min_width, o.min_height), std::make_pair(900.0, 600.0));
  EXPECT_FALSE(o.x || o.y);  // centred
  EXPECT_TRUE(o.visible && o.resizable && o.decorations && o.focus && o.shadow);
  EXPECT_FALSE(o.transparent || o.always_on_top || o.skip_taskbar);
  // The manager is worked with the mouse, unlike the widgets, which let clicks through.
  EXPECT_FALSE(a.windows.at("settings").ignore_cursor);
}

// With no layout file the places and sizes come straight from WIDGET_WINDOWS. Title and page are
// made from the label, so a new row needs a page of that name under widgets/.
TEST_F(Setup, WidgetWindowOptionsAtDefaults) {
  platform::App& a = start();
  for (const WidgetWindow& row : WIDGET_WINDOWS) {
    const platform::HeadlessWindow& w = a.windows.at(std::string(row.label));
    const platform::WindowOptions& o = w.options;
    EXPECT_EQ(o.title, "Halcyra " + std::string(row.label));
    EXPECT_EQ(o.page, "widgets/" + std::string(row.label) + ".html");
    EXPECT_EQ(*o.x, row.x);
    EXPECT_EQ(*o.y, row.y);
    EXPECT_EQ(o.width, row.width);
    EXPECT_EQ(o.height, row.height);
    EXPECT_TRUE(o.visible && o.transparent && o.always_on_top && o.skip_taskbar);
    EXPECT_FALSE(o.resizable || o.decorations || o.shadow || o.focus);
    EXPECT_TRUE(w.ignore_cursor);
  }
}

TEST_F(Setup, LayoutMergeRules) {
  // Each axis and the visible flag are judged separately, and a value of the wrong type counts as
  // absent. "tyres" loses its x of "100" but keeps y 50, and "wind" keeps a negative x while its
  // null y falls back to 900. Hiding takes the boolean false: neither the string "false" nor the
  // number 0 does it.
  test::write_file(home->layout_file(), R"({
    "fuel": {"y": 50},
    "inputs": {"visible": false, "x": 1.5e2},
    "tyres": {"x": "100", "y": 50, "visible": "false"},
    "radar": 3,
    "wind": {"x": -1920.0, "y": null, "visible": true},
    "flags": {"visible": 0}
  })");
  platform::App& a = start();
  // Both coordinates are read without a check, since a widget window gets a place on each axis,
  // stored or default.
  auto pos = [&](const char* label) {
    const platform::WindowOptions& o = a.windows.at(label).options;
    return std::make_pair(*o.x, *o.y);
  };
  EXPECT_EQ(pos("fuel"), std::make_pair(1580.0, 50.0));
  EXPECT_EQ(pos("inputs"), std::make_pair(150.0, 800.0));
  EXPECT_EQ(pos("tyres"), std::make_pair(24.0, 50.0));
  EXPECT_EQ(pos("radar"), std::make_pair(770.0, 500.0));
  EXPECT_EQ(pos("wind"), std::make_pair(-1920.0, 900.0));
  // Only an axis at its default place is kept inside the work area; a stored one stays.
  auto kept = [&](const char* label) {
    const platform::WindowOptions& o = a.windows.at(label).options;
    return std::make_pair(o.keep_x_in_work_area, o.keep_y_in_work_area);
  };
  // x is missing from the entry and so is a default that may be shifted into view; y came from the
  // file and is left where the user put it.
  EXPECT_EQ(kept("fuel"), std::make_pair(true, false));
  EXPECT_EQ(kept("inputs"), std::make_pair(false, true));
  EXPECT_EQ(kept("tyres"), std::make_pair(true, false));
  EXPECT_EQ(kept("radar"), std::make_pair(true, true));
  EXPECT_EQ(kept("wind"), std::make_pair(false, true));
  EXPECT_EQ(kept("pitstop"), std::make_pair(true, true));  // no entry at all
  EXPECT_FALSE(a.windows.at("inputs").visible);  // created all the same, hidden
  EXPECT_TRUE(a.windows.at("inputs").ignore_cursor);
  for (const char* shown : {"tyres", "wind", "flags", "fuel", "radar"}) EXPECT_TRUE(a.windows.at(shown).visible) << shown;
}

TEST_F(Setup, PortTakenWritesOneLineAndGoesOn) {
  // This socket occupies a port for the length of start(). Binding with port 0 lets the system
  // choose a free one, getsockname reads back which, and the environment variable sends the
  // livestream server to it.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  // getsockname takes the buffer size in this variable and overwrites it with the length used.
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  ::setenv(std::string(config::kStreamPortEnv).c_str(), std::to_string(ntohs(addr.sin_port)).c_str(), 1);

  testing::internal::CaptureStderr();
  platform::App& a = start();
  std::string err = testing::internal::GetCapturedStderr();
  ::close(holder);
  // The failure costs one line and the livestream; the windows and the tray below are still made.
  EXPECT_EQ(err, "Halcyra: livestream server not started: Address already in use\n");
  // The manager and fourteen widgets.
  EXPECT_EQ(a.windows.size(), 15u);
  EXPECT_TRUE(a.tray);
  EXPECT_EQ(a.threads.size(), 1u);  // the telemetry thread only
}

TEST_F(Setup, EachFatalStepStopsSetupThere) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer.
    void (*arrange)(platform::headless::Desktop&);
    // The call that is refused is itself recorded, so it must be the last one in the list.
    const char* last_call;
    std::string message;
  };
  const Case cases[] = {
      {"manager window", [](platform::headless::Desktop& d) { d.refuse_window = "settings"; }, "create_window settings",
       "the desktop refused the window settings"},
      {"a widget window", [](platform::headless::Desktop& d) { d.refuse_window = "wind"; }, "create_window wind",
       "the desktop refused the window wind"},
      {"click-through", [](platform::headless::Desktop& d) { d.refuse_ignore_cursor = true; },
       "set_ignore_cursor_events standings true", "unable to make the window standings ignore the mouse"},
      {"shortcut taken", [](platform::headless::Desktop& d) { d.shortcut_taken = true; }, "register_shortcut KeyG",
       "the key combination is already held by another program"},
      {"tray", [](platform::headless::Desktop& d) { d.refuse_tray = true; }, "create_tray", "no tray available"},
  };
  for (const Case& c : cases) {
    // The simulated desktop is shared by the whole process. Without the reset a refusal from the
    // row before would stop setup too early.
    platform::headless::desktop() = {};
    c.arrange(platform::headless::desktop());
    ::setenv(std::string(config::kStreamPortEnv).c_str(), std::to_string(test::free_port()).c_str(), 1);
    platform::Result<platform::App*> built = platform::build(configure_host(), test::test_config(), {});
    // Building has to succeed, since setup runs inside run() and that is where the refusal must
    // come out.
    ASSERT_TRUE(built && *built);
    platform::App* host = *built;
    platform::Result<int> ran = platform::run(*host);
    ASSERT_FALSE(ran) << c.name;
    EXPECT_EQ(ran.error(), c.message) << c.name;
    EXPECT_EQ(host->calls.back(), c.last_call) << c.name;
    // The livestream's accept loop starts before the windows, and the telemetry loop is the last
    // step. One spawn therefore shows that setup ended in between, and it needs the free port
    // chosen above.
    EXPECT_EQ(std::count(host->calls.begin(), host->calls.end(), "spawn_detached"), 1) << c.name;
    // These hosts were built here and not through start(), so the test has to dispose of them
    // itself.
    platform::headless::destroy(host);
  }
}

TEST(SetupDeath, ThreadThatCannotStartEndsTheProcess) {
  // In this style gtest runs the test binary again for the statement instead of just forking,
  // which matters in a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so its environment variables and the refusal set on the
  // desktop do not reach the other tests. The text at the end is a pattern looked for in the
  // child's stderr.
  EXPECT_DEATH(
      {
        test::TempHome home;
        ::setenv("XDG_CONFIG_HOME", home.path.c_str(), 1);
        platform::headless::desktop().refuse_threads = true;
        ::setenv(std::string(config::kStreamPortEnv).c_str(), std::to_string(test::free_port()).c_str(), 1);
        platform::Result<platform::App*> built = platform::build(configure_host(), test::test_config(), {});
        (void)platform::run(**built);
      },
      "failed to spawn thread");
}

class WindowEvents : public ShellTest {};

TEST_F(WindowEvents, MovesStoreLogicalPixels) {
  struct Case {
    std::optional<double> scale;
    std::int32_t x, y;
    // json and not double, so that a row can expect null.
    json want_x, want_y;
  };
  // Stored places are the physical ones divided by the scale factor: 300 / 1.5 = 200 and -2880 /
  // 1.5 = -1920. With a factor of 0 the result has no JSON form and is stored as null.
  const Case cases[] = {
      {1.5, 300, 150, 200.0, 100.0},
      {1.5, -2880, 0, -1920.0, 0.0},
      {1.0, 17, -3, 17.0, -3.0},
      {std::nullopt, 301, 151, 301.0, 151.0},  // no scale factor: physical values
      {0.0, 5, 0, nullptr, nullptr},          // not finite (0/0 is NaN too)
  };
  platform::App& a = start();
  // The same window moves in each row, so a value has to replace the one from the row before, null
  // included.
  for (const Case& c : cases) {
    platform::headless::desktop().scale = c.scale;
    platform::headless::raise_moved(a, "fuel", c.x, c.y);
    json entry = layout_doc()["fuel"];
    EXPECT_EQ(entry["x"], c.want_x) << c.x;
    EXPECT_EQ(entry["y"], c.want_y) << c.y;
    // nlohmann holds 17 equal to 17.0, so the comparisons above would accept an integer; this line
    // insists on a double.
    EXPECT_TRUE(entry["x"].is_null() || entry["x"].is_number_float());
  }
  EXPECT_FALSE(test::file_exists(home->layout_file()));  // moves never save
}

TEST_F(WindowEvents, MoveReplacesNonObjectEntryAndKeepsOtherMembers) {
  test::write_file(home->layout_file(), R"({"fuel": 3, "tyres": {"x": "a", "visible": false, "note": 1}})");
  platform::App& a = start();
  platform::headless::raise_moved(a, "fuel", 1, 2);
  // x, which held a string, is overwritten and y is added, while visible and note are left alone.
  platform::headless::raise_moved(a, "tyres", 3, 4);
  EXPECT_EQ(layout_doc()["fuel"], json({{"x", 1.0}, {"y", 2.0}}));
  EXPECT_EQ(layout_doc()["tyres"], json({{"x", 3.0}, {"y", 4.0}, {"visible", false}, {"note", 1}}));
}

TEST_F(WindowEvents, ManagerMovesAreNotRecordedAndItsCloseOnlyHides) {
  platform::App& a = start();
  // The manager opens centred on each start, so a place for it must not get into the layout.
  platform::headless::raise_moved(a, "settings", 10, 10);
  EXPECT_FALSE(layout_doc().contains("settings"));
  // True means that the program dealt with the request itself: the window stays in the host's list
  // and is merely hidden.
  EXPECT_TRUE(platform::headless::raise_close_requested(a, "settings"));
  EXPECT_TRUE(a.windows.count("settings"));
  EXPECT_FALSE(a.windows.at("settings").visible);
  EXPECT_FALSE(layout_doc().contains("settings"));
  EXPECT_FALSE(test::file_exists(home->layout_file()));  // hiding does not save
}

TEST_F(WindowEvents, WidgetCloseIsLeftToTheHost) {
  platform::App& a = start();
  // False leaves the request to the host, which then destroys the window; the next line sees that
  // it is gone.
  EXPECT_FALSE(platform::headless::raise_close_requested(a, "wind"));
  EXPECT_FALSE(a.windows.count("wind"));
}

}  // namespace
}  // namespace hc::main
