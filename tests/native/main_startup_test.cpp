// Start-up: the services and handlers, the context thread, the exit codes and messages.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include "main/startup.h"
#include "app_config_data.h"
#include "support/shell_fixture.h"

namespace hc::main {
namespace {

using test::ShellTest;

// Tests call run_captured and then look at `app`, which it sets again on each call.
class Startup : public ShellTest {
 protected:
  // Runs the program's start-up with stderr captured.
  int run_captured(const ContextFactory& factory, std::string& err) {
    // The capture has to start before run_program so that the messages of every start-up stage
    // land in `err`, and reading it back ends the capture.
    testing::internal::CaptureStderr();
    int code = run_program({"halcyra"}, factory);
    err = testing::internal::GetCapturedStderr();
    app = platform::headless::last_app();
    return code;
  }
  static ContextFactory good() {
    return [] { return std::optional<platform::AppConfig>(test::test_config()); };
  }
};

TEST_F(Startup, ServicesInOrderAndCleanRun) {
  std::string err;
  EXPECT_EQ(run_captured(good(), err), 0);
  EXPECT_EQ(err, "");
  ASSERT_TRUE(app);
  // The vectors are compared element by element, so a service that is added, missing or started in
  // another order fails here.
  EXPECT_EQ(app->started_services,
            (std::vector<platform::ServiceKind>{platform::ServiceKind::SingleInstance, platform::ServiceKind::GlobalShortcut,
                                            platform::ServiceKind::Autostart, platform::ServiceKind::UrlOpener}));
  EXPECT_TRUE(app->builder.autostart_args.empty());
  EXPECT_TRUE(app->setup_ran);
  EXPECT_EQ(app->windows.size(), 15u);
}

TEST_F(Startup, RaisesTheSoftOpenFileLimitToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // The test lowers the soft limit to 256 and expects it to rise, which can only be seen when the
  // hard limit is above 256.
  if (before.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  rlimit lowered = before;
  // Only the soft limit goes down. A process without privileges could not raise the hard limit
  // again afterwards.
  lowered.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::string err;
  EXPECT_EQ(run_captured(good(), err), 0);
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  // The limit belongs to the whole process, so it is put back for the tests that run after this
  // one.
  setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(Startup, ContextIsMadeOnItsOwnThreadWithAnEightMebibyteStack) {
  pthread_t main_thread = pthread_self();
  std::size_t stack = 0;
  bool other_thread = false;
  std::string name;
  // The factory runs on the context thread and writes its findings through references; they are
  // read only after run_captured has returned.
  ContextFactory factory = [&] {
    other_thread = !pthread_equal(pthread_self(), main_thread);
    pthread_attr_t attr;
    // This gives the attributes of the running thread, so the size is the one it really got and
    // not the default for new threads.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return std::optional<platform::AppConfig>(test::test_config());
  };
  std::string err;
  EXPECT_EQ(run_captured(factory, err), 0);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST_F(Startup, FailedContextEndsWith101) {
  std::string err;
  // An empty optional is how a factory reports failure.
  EXPECT_EQ(run_captured([] { return std::optional<platform::AppConfig>(); }, err), 101);
  EXPECT_EQ(err, "error: the generated application context failed during creation\n");
  EXPECT_EQ(app, nullptr);
}

TEST_F(Startup, FailedBuild) {
  platform::headless::desktop().build_error = "no display";
  std::string err;
  EXPECT_EQ(run_captured(good(), err), 1);
  EXPECT_EQ(err, "error while running Halcyra: no display\n");
}

TEST_F(Startup, ShortcutHeldElsewhereFailsSetup) {
  platform::headless::desktop().shortcut_taken = true;
  std::string err;
  EXPECT_EQ(run_captured(good(), err), 1);
  EXPECT_EQ(err,
            "Failed to setup app: error encountered during setup hook: the key combination is already held by "
            "another program\n");
  ASSERT_TRUE(app);
  // The app had been built by then, hence the pointer above, but setup stopped before it made a
  // tray.
  EXPECT_FALSE(app->tray);
}

TEST_F(Startup, SecondStartEndsWithZeroBeforeAnythingElse) {
  std::string err;
  ASSERT_EQ(run_captured(good(), err), 0);
  // The next run_captured overwrites `app`, so the first run's pointer is kept for the comparison.
  platform::App* first = app;
  // Hidden here so that finding it visible at the end proves the second start brought it back.
  platform::hide_window(*first, "settings");
  // The second copy's port is taken by nobody: it must not even try to bind.
  ::setenv(std::string(config::kStreamPortEnv).c_str(), "1", 1);
  EXPECT_EQ(run_captured(good(), err), 0);
  EXPECT_EQ(err, "");
  // Still the first app: the second start built none of its own.
  EXPECT_EQ(platform::headless::last_app(), first);
  EXPECT_TRUE(first->windows.at("settings").visible);
  EXPECT_FALSE(test::file_exists(home->layout_file()));
}

}  // namespace
}  // namespace hc::main
