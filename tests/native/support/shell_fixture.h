// A headless application for the shell tests: a temporary HOME and XDG_CONFIG_HOME, a free
// stream port, a unique single-instance key, and the app built and set up on the headless
// host.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/host_headless.h"
#include "support/file_text.h"

namespace hc::test {

// A fresh folder under the build's tmp folder, removed with everything in it on destruction.
struct TempHome {
  std::string path;
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  std::string layout_file() const;  // where layout.json lives under this HOME
};

// A loopback port that was free a moment ago.
std::uint16_t free_port();

platform::AppConfig test_config();

// Points HOME and XDG_CONFIG_HOME at a temporary folder, the stream port at a free one and the
// instance key at a unique value; resets the headless desktop and edit mode.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds and runs setup; fails the test when either fails.
  platform::App& start();
  // The layout document in memory.
  nlohmann::json layout_doc();
  std::optional<TempHome> home;
  platform::App* app = nullptr;
};

}  // namespace hc::test
