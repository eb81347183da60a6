// Making the per-user folders: every missing one on the way, and a failure that says which.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/user_dirs.h"
#include "support/shell_fixture.h"

namespace hc::platform {
namespace {

TEST(MakeDirs, MakesEveryMissingFolderAndNamesTheOneItCannot) {
  test::TempHome home;
  // One call has to make a, a/b and a/b/c, since nothing earlier in the test makes them.
  ASSERT_TRUE(make_dirs(home.path + "/a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(home.path + "/a/b/c"));
  EXPECT_TRUE(make_dirs(home.path + "/a/b")) << "an existing folder is fine";

  // A plain file blocks the path in two ways: as a parent, where the reason ends in the system's
  // text for ENOTDIR, and as the target itself, which has wording of its own.
  test::write_file(home.path + "/file", "x");
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {home.path + "/file/sub", "cannot create the folder " + home.path + "/file/sub: Not a directory"},
      {home.path + "/file", home.path + "/file is not a folder"},
      {"", "no folder named"},
  };
  for (const Case& c : cases) {
    Result<> made = make_dirs(c.path);
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error(), c.reason);
  }
}

}  // namespace
}  // namespace hc::platform
