// The program's own files: its web-process extension is found beside the program, in the
// build tree and after an install, and a program moved without it finds none.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_files.h"
#include "support/shell_fixture.h"

namespace hc::platform {
namespace {

constexpr const char* kExtension = "libhalcyra-frames.so";

struct Layout {
  const char* what;
  const char* executable;              // below the temporary folder
  std::vector<std::string> files;      // the files there are, below it
  std::vector<std::string> folders;    // the folders there are, below it
  std::optional<std::string> found;    // the extension folder found, below it
};

TEST(ExtensionFolder, FoundBesideTheProgramInTheBuildTreeAndTheInstalledPrefix) {
  const std::string lib = "lib/halcyra/";
  const Layout layouts[] = {
      {"installed", "usr/bin/halcyra", {"usr/" + lib + kExtension}, {}, "usr/lib/halcyra"},
      {"the build tree's program", "build/src/main/halcyra", {"build/" + lib + kExtension}, {}, "build/lib/halcyra"},
      {"the build tree's test programs", "build/tests/halcyra-fixture", {"build/" + lib + kExtension}, {},
       "build/lib/halcyra"},
      {"the nearer prefix first", "a/b/bin/halcyra", {"a/b/" + lib + kExtension, "a/" + lib + kExtension}, {},
       "a/b/lib/halcyra"},
      {"moved without its prefix", "moved/halcyra", {"usr/" + lib + kExtension}, {}, std::nullopt},
      {"too far above", "a/b/c/bin/halcyra", {"a/" + lib + kExtension}, {}, std::nullopt},
      {"another file of that name's folder", "usr/bin/halcyra", {"usr/" + lib + "other.so"}, {}, std::nullopt},
      {"a folder where the file should be", "usr/bin/halcyra", {}, {"usr/" + lib + kExtension}, std::nullopt},
  };
  for (const Layout& layout : layouts) {
    test::TempHome root;
    for (const std::string& file : layout.files) {
      std::filesystem::create_directories(std::filesystem::path(root.path + "/" + file).parent_path());
      test::write_file(root.path + "/" + file, "x");
    }
    for (const std::string& folder : layout.folders) std::filesystem::create_directories(root.path + "/" + folder);
    std::optional<std::string> found = extension_folder(root.path + "/" + layout.executable, kExtension);
    std::optional<std::string> wanted;
    if (layout.found) wanted = root.path + "/" + *layout.found;
    EXPECT_EQ(found, wanted) << layout.what;
  }
}

TEST(OwnExecutable, IsThisProgramByItsRealPath) {
  Result<std::string> own = own_executable();
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(*own, std::filesystem::canonical(std::filesystem::path(HC_BINARY_DIR) / "tests" /
                                             "platform_program_files_test").string());
}

}  // namespace
}  // namespace hc::platform
