/*
 * Gives each shell test its own home folder, environment and headless desktop, then builds the app
 * inside them. SetUp exports the folder, port and instance key as environment variables, so it has
 * to come before start(), whose test_config() configures the host from the environment. start()
 * keeps the built app in the fixture, where layout_doc() and TearDown() find it. One counter for
 * the whole process numbers both the folders and the keys.
 */
#include "support/shell_fixture.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "main/edit_mode.h"
#include "main/identity.h"
#include "main/layout.h"
#include "main/run_environment.h"
#include "main/startup.h"
#include "app_config_data.h"

namespace hc::test {

namespace {
std::atomic<int> counter{0};

std::string temp_root() {
  const char* base = std::getenv("HALCYRA_TEST_TMP");
  std::string root = base && *base ? base : "/tmp";
  std::filesystem::create_directories(root);
  return root;
}
}  // namespace

TempHome::TempHome() {
  path = temp_root() + "/shell-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  // A folder left by an earlier process with the same id would otherwise hand its files to this
  // test.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

TempHome::~TempHome() {
  std::error_code ignored;
  // A test may have taken the owner's rights off the folder, which would block its removal; the
  // error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path, ignored);
}

std::string TempHome::layout_file() const { return path + "/config/" + std::string(main::kAppIdentifier) + "/layout.json"; }

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which asks the kernel to pick an unused one; getsockname then reports its
  // choice.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

platform::AppConfig test_config() {
  platform::AppConfig config;
  config.product_name = std::string(main::kProductName);
  config.identifier = std::string(main::kAppIdentifier);
  config.assets = [](std::string_view path) -> std::optional<assets::ResolvedAsset> {
    if (path == "shared/theme.css") return assets::ResolvedAsset{"body{}", "text/css"};
    return std::nullopt;
  };
  main::configure_host_from_environment(config);
  return config;
}

void ShellTest::SetUp() {
  home.emplace();
  ::setenv("HOME", home->path.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home->path + "/config").c_str(), 1);
  ::setenv(std::string(config::kStreamPortEnv).c_str(), std::to_string(free_port()).c_str(), 1);
  // Shares the counter with TempHome: in a fresh process the folder takes 0 and this key 1.
  std::string key = "shell-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  ::setenv(std::string(config::kInstanceKeyEnv).c_str(), key.c_str(), 1);
  platform::headless::desktop() = platform::headless::Desktop{};
  main::EDIT_MODE = false;
}

void ShellTest::TearDown() {
  // The app goes first, while its desktop and folder still exist.
  platform::headless::destroy(app);
  app = nullptr;
  platform::headless::desktop() = platform::headless::Desktop{};
  home.reset();
}

platform::App& ShellTest::start() {
  platform::Result<platform::App*> built = platform::build(main::configure_host(), test_config(), {"halcyra"});
  EXPECT_TRUE(built && *built) << (built ? "another copy runs" : built.error());
  app = built ? *built : nullptr;
  platform::Result<int> ran = platform::run(*app);
  EXPECT_TRUE(ran) << (ran ? "" : ran.error());
  return *app;
}

nlohmann::json ShellTest::layout_doc() {
  auto layout = platform::managed<main::Layout>(*app);
  std::lock_guard guard(layout->lock);
  // The copy is made before the guard releases the lock, so the caller can read it without
  // locking.
  return layout->document;
}

}  // namespace hc::test
