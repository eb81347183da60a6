// The layout store: load rules, the exact pretty text, the save occasions' file handling.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "main/layout.h"
#include "text/pretty_json.h"
#include "support/shell_fixture.h"

namespace hc::main {
namespace {

using nlohmann::json;

// parse_layout_text has no error result to check: text it cannot use comes back as {}. The rows
// cover valid JSON of another kind, JSON with something extra or missing around it, broken UTF-8
// and extreme nesting, so a caller can index the result by window name whatever the file held.
TEST(LayoutLoad, BadFilesGiveTheEmptyDocument) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Two rows hold bytes that a loose decoder would let through: C0 AF is a two-byte form of "/",
  // and ED A0 80 encodes the surrogate U+D800. The last row opens 100000 arrays before closing
  // one, which a reader that recurses once per level may not survive.
  const Case cases[] = {
      {"null", "null"},
      {"empty array", "[]"},
      {"number", "42"},
      {"string", "\"fuel\""},
      {"boolean", "true"},
      {"empty file", ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"fuel\":{\"x\":1}}"},
      {"trailing comma", "{\"fuel\":{\"x\":1},}"},
      {"comment", "{\"fuel\":{\"x\":1}} // moved"},
      {"two values", "{} {}"},
      {"not UTF-8 in a string", "{\"fu\xFF\":{}}"},
      {"overlong UTF-8", "{\"\xC0\xAF\":{}}"},
      {"surrogate in UTF-8", "{\"\xED\xA0\x80\":{}}"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
  };
  for (const Case& c : cases) {
    // In nlohmann::json empty() is also true for null and for [], so is_object() is the half that
    // tells {} from a document handed back unchanged.
    json doc = parse_layout_text(c.bytes);
    EXPECT_TRUE(doc.is_object() && doc.empty()) << c.name;
  }
}

TEST(LayoutLoad, ValidObjectIsKeptWithNumberForms) {
  // The blank and line break in front and the tab behind are legal JSON white space and must not
  // count as a second value or as damage.
  json doc = parse_layout_text(" \n{\"fuel\": {\"x\": 100, \"y\": 50.5, \"note\": [1, \"é\"]}, \"setupcover\": {\"visible\": false}}\t");
  ASSERT_TRUE(doc.is_object());
  // The integer form has to survive loading, because the writer prints 100 for an integer and
  // 100.0 for a double. A value comparison would not notice the difference, since nlohmann holds
  // 100 equal to 100.0.
  EXPECT_TRUE(doc["fuel"]["x"].is_number_integer());
  EXPECT_TRUE(doc["fuel"]["y"].is_number_float());
  EXPECT_EQ(doc["setupcover"]["visible"], false);
}

// No path, a path with no file and a path that is a folder end in the same {}, so the caller needs
// no separate branch for a first start.
TEST(LayoutLoad, MissingOrUnreadableFileGivesEmptyDocument) {
  test::TempHome home;
  EXPECT_EQ(load_layout_file(std::nullopt), json::object());
  EXPECT_EQ(load_layout_file(home.path + "/none.json"), json::object());
  EXPECT_EQ(load_layout_file(home.path), json::object());  // a folder
}

// ensure_entry returns a reference into doc, so the assignments through it change the document
// itself. The number 3 under "fuel" gives way to a fresh object, "tyres" is an object already and
// keeps x and keep beside the new y, and "new" is created.
TEST(LayoutEntry, EnsureEntryReplacesNonObjects) {
  json doc = parse_layout_text(R"({"fuel": 3, "tyres": {"x": 1, "keep": "me"}})");
  ensure_entry(doc, "fuel")["x"] = 5.0;
  ensure_entry(doc, "tyres")["y"] = 2.0;
  ensure_entry(doc, "new")["visible"] = false;
  // nlohmann reads a braced list whose items are pairs starting with a string as an object, so
  // this is {"x": 5.0} and not an array.
  EXPECT_EQ(doc["fuel"], json({{"x", 5.0}}));
  EXPECT_EQ(doc["tyres"], json({{"x", 1}, {"keep", "me"}, {"y", 2.0}}));
  EXPECT_EQ(doc["new"], json({{"visible", false}}));
}

TEST(LayoutFile, ReplaceWritesWholeTextAndLeavesNoTemporary) {
  test::TempHome home;
  std::string path = home.path + "/layout.json";
  // The old content is far longer than the new text, so writing in place without cutting the file
  // off would leave a tail of x behind "{}".
  test::write_file(path, std::string(5000, 'x'));
  ASSERT_TRUE(replace_file(path, "{}"));
  EXPECT_EQ(test::read_file(path), "{}");
  // Counting the folder's entries finds a leftover under any name: the one entry allowed is
  // layout.json.
  int entries = 0;
  for (const auto& item : std::filesystem::directory_iterator(home.path)) {
    (void)item;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(LayoutFile, ReplaceFailureNamesTheStepAndTheFileAndLeavesNoTemporary) {
  test::TempHome home;
  // The temporary file stands beside its target and carries the id of the writing process, here
  // the test's own, so the expected messages can be built in advance.
  const std::string temp_end = ".tmp-" + std::to_string(::getpid());
  // loop-a and loop-b point at each other, so following either one never reaches a file.
  ASSERT_EQ(::symlink("loop-b", (home.path + "/loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (home.path + "/loop-b").c_str()), 0);
  std::filesystem::create_directory(home.path + "/folder");
  struct Case {
    std::string path;
    std::string reason;
  };
  // Each row stops at a different step: the temporary file cannot be created, the links cannot be
  // resolved, and the finished temporary file cannot take the place of a folder. The error names
  // the path that step worked on, which for the first row is the temporary one.
  const Case cases[] = {
      {home.path + "/missing-folder/layout.json",
       "cannot create " + home.path + "/missing-folder/layout.json" + temp_end + ": No such file or directory"},
      {home.path + "/loop-a", "cannot follow the symbolic links of " + home.path + "/loop-a"},
      {home.path + "/folder", "cannot replace " + home.path + "/folder: Is a directory"},
  };
  for (const Case& c : cases) {
    platform::Result<> replaced = replace_file(c.path, "{}");
    ASSERT_FALSE(replaced) << c.path;
    EXPECT_EQ(replaced.error(), c.reason);
    EXPECT_FALSE(std::filesystem::exists(home.path + "/folder" + temp_end)) << c.path;
  }
}

class LayoutSave : public test::ShellTest {};

TEST_F(LayoutSave, RoundTripKeepsIntegersUnknownMembersAndIdsWithoutWindow) {
  // The text is already in the writer's form: two-space indent, members in sorted order and no
  // line break at the end. That is what allows a byte comparison after the save.
  std::string original = "{\n  \"fuel\": {\n    \"note\": \"hand\",\n    \"x\": 100,\n    \"y\": 50\n  },\n"
                         "  \"setupcover\": {\n    \"visible\": false\n  }\n}";
  test::write_file(home->layout_file(), original);
  platform::App& a = start();
  EXPECT_FALSE(test::file_exists(home->layout_file() + ".tmp"));
  // Nothing moved since the load, so the save has to reproduce the file. Had the load turned 100
  // into a double, it would come back as 100.0.
  save_layout(a);
  EXPECT_EQ(test::read_file(home->layout_file()), original);
}

TEST_F(LayoutSave, FolderThatCannotBeCreatedKeepsLayoutInMemory) {
  // XDG_CONFIG_HOME is a plain file: no folder can be made below it.
  test::write_file(home->path + "/config", "not a folder");
  platform::App& a = start();
  // The move changes the layout in memory first, and the save that follows has nowhere to write
  // it.
  platform::headless::raise_moved(a, "fuel", 10, 20);
  save_layout(a);
  // The failed save must neither end the program nor drop the position, so a later save can still
  // write it.
  EXPECT_EQ(layout_doc()["fuel"]["x"], 10.0);
  EXPECT_EQ(test::read_file(home->path + "/config"), "not a folder");
}

// What the program makes of a layout.json at start and at the next save.
struct LayoutFileCase {
  // It becomes the last part of the gtest name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  enum Kind { file, fifo, folder } kind = file;
  std::string bytes;               // file: what layout.json holds
  // The test appends them to bytes, which leaves the JSON valid. The size rows hold 26 bytes of
  // JSON plus kLayoutMaxBytes blanks, so size alone is what puts them over the bound.
  std::size_t blanks = 0;          // white space after the bytes
  bool earlier_aside = false;      // a file of the first put-aside name is there already
  std::pair<double, double> fuel;  // where the fuel window opens
  std::string kept_as;             // the name the file is put aside under; empty: it is not
  std::string reason;              // why, as the line on stderr gives it
  std::optional<std::string> saved;  // layout.json after a save (kNoFile: none); nothing: not looked at
  unsigned mode = 0;               // file: its permission bits; 0: as created
};

// A marker that cannot be mistaken for a saved layout, since it is not JSON. It must be defined
// above kLayoutFiles, which copies it: objects of one source file are initialised from top to
// bottom.
const std::string kNoFile = "(no file)";

// `depth` arrays, each inside the one before.
std::string nested(int depth) {
  // nested(3) gives "[[[]]]".
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

const std::string kFuelAt5And6 = R"({"fuel": {"x": 5, "y": 6}})";
// The outer object is a level of its own, so kLayoutMaxDepth arrays inside it make one level too
// many: 256 + 1 = 257 where 256 are allowed.
const std::string kTooDeep = R"({"fuel": {"x": 5, "y": 6}, "deep": )" + nested(kLayoutMaxDepth) + "}";
// One array fewer lands exactly on the bound, 255 + 1 = 256, and has to load.
const std::string kDeepest = R"({"fuel": {"x": 5, "y": 6}, "deep": )" + nested(kLayoutMaxDepth - 1) + "}";

// A fuel place of {1580, 24} is the default and shows that nothing was taken from the file, while
// {5, 6} shows that it was read. In the first row x is 1E400, which no double can hold, so the
// window takes the default 1580 but keeps the stored y of 50. The save writes 1E400, 1e-400 and
// the thirty-digit integer as they stood, whereas 1.5e2 becomes 150.0, 0.10 becomes 0.1 and -0
// becomes 0.
const LayoutFileCase kLayoutFiles[] = {
    {"NumbersBeyondADoubleLoadAndAreWrittenBackAsTheyStood", LayoutFileCase::file,
     R"({"fuel": {"y": 50, "x": 1E400, "list": [-0, 1.5e2, 0.10, 123456789012345678901234567890, 1e-400]}})", 0, false,
     {1580, 50}, "", "",
     "{\n  \"fuel\": {\n    \"list\": [\n      0,\n      150.0,\n      0.1,\n      123456789012345678901234567890,\n"
     "      1e-400\n    ],\n    \"x\": 1E400,\n    \"y\": 50\n  }\n}"},
    {"OverTheSizeBoundIsPutAside", LayoutFileCase::file, kFuelAt5And6, kLayoutMaxBytes, false, {1580, 24}, "layout.too-large.json",
     "larger than 16 MiB", "{}"},
    {"PutAsideNeverOverAnEarlierOne", LayoutFileCase::file, kFuelAt5And6, kLayoutMaxBytes, true, {1580, 24},
     "layout.too-large.2.json", "larger than 16 MiB", "{}"},
    {"TooDeepIsPutAside", LayoutFileCase::file, kTooDeep, 0, false, {1580, 24}, "layout.too-deep.json",
     "nested deeper than 256 levels", "{}"},
    {"AtTheDepthBoundLoads", LayoutFileCase::file, kDeepest, 0, false, {5, 6}, "", "", std::nullopt},
    {"FifoIsUnreadableAtOnce", LayoutFileCase::fifo, "", 0, false, {1580, 24}, "", "", "{}"},
    {"FolderIsUnreadable", LayoutFileCase::folder, "", 0, false, {1580, 24}, "", "", kNoFile},
    {"PositionOutsideTheCoordinateRangeIsAbsent", LayoutFileCase::file, R"({"fuel": {"x": 1e300, "y": -2147483649}})", 0,
     false, {1580, 24}, "", "", "{\n  \"fuel\": {\n    \"x\": 1e+300,\n    \"y\": -2147483649\n  }\n}"},
    {"PositionAtTheEndsOfTheCoordinateRange", LayoutFileCase::file, R"({"fuel": {"x": 2147483647, "y": -2147483648}})", 0,
     false, {2147483647, -2147483648.0}, "", "", "{\n  \"fuel\": {\n    \"x\": 2147483647,\n    \"y\": -2147483648\n  }\n}"},
    {"ByteOrderMarkIsPutAside", LayoutFileCase::file, "\xEF\xBB\xBF" + kFuelAt5And6, 0, false, {1580, 24},
     "layout.byte-order-mark.json", "begins with a byte-order mark", "{}"},
    {"TruncatedIsPutAside", LayoutFileCase::file, R"({"fuel": {"x": 5, "y)", 0, false, {1580, 24}, "layout.not-json.json",
     "not valid JSON", "{}"},
    {"TrailingCommaIsPutAside", LayoutFileCase::file, R"({"fuel": {"x": 5, "y": 6},})", 0, false, {1580, 24},
     "layout.not-json.json", "not valid JSON", "{}"},
    {"NotUtf8IsPutAside", LayoutFileCase::file, "{\"fuel\": {\"x\": 5, \"y\": 6}, \"caf\xE9\": 1}", 0, false, {1580, 24},
     "layout.not-utf8.json", "not UTF-8 text", "{}"},
    {"WritableButNotReadableIsPutAside", LayoutFileCase::file, kFuelAt5And6, 0, false, {1580, 24}, "layout.unreadable.json",
     "not readable", "{}", 0200},
    {"EmptyFileHoldsNoLayout", LayoutFileCase::file, "", 3, false, {1580, 24}, "", "", "{}"},
};

// Root reads and writes any file whatever its mode: while this lives, the calling thread
// does not (it lays down the two capabilities that let it), so the mode bits hold for it.
class ModesHoldForRoot {
 public:
  // If reading or lowering the capabilities fails, active_ stays false, the thread keeps what it
  // had and the destructor does nothing.
  ModesHoldForRoot() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    // The change is made on a copy, so saved_ still holds the sets to go back to.
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    // Both capabilities have numbers below 32 and so sit in the first element. Clearing just the
    // effective bits leaves them in the permitted set, and that is what allows the destructor to
    // raise them again.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ModesHoldForRoot() {
    if (active_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would put the saved sets back a second time, possibly while the other object should
  // still be in force.
  ModesHoldForRoot(const ModesHoldForRoot&) = delete;
  ModesHoldForRoot& operator=(const ModesHoldForRoot&) = delete;

 private:
  // Version 3 of the interface passes the sets as two 32-bit halves, hence the arrays of two.
  // Process id 0 means the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// ShellTest is a gtest fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class LayoutFiles : public test::ShellTest, public ::testing::WithParamInterface<LayoutFileCase> {};

TEST_P(LayoutFiles, LoadAndSave) {
  const LayoutFileCase& c = GetParam();
  const std::string bytes = c.bytes + std::string(c.blanks, ' ');
  const std::string path = home->layout_file();
  const std::string folder = std::filesystem::path(path).parent_path();
  // The folder and whatever stands at layout.json must be there before start(), which is when the
  // layout is loaded.
  std::filesystem::create_directories(folder);
  switch (c.kind) {
    case LayoutFileCase::file: test::write_file(path, bytes); break;
    // Opening a FIFO for reading waits for a writer unless the open is non-blocking. None ever
    // comes here, so a load that waited would hang the test.
    case LayoutFileCase::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case LayoutFileCase::folder: std::filesystem::create_directory(path); break;
  }
  if (c.mode) {
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  }
  const std::string earlier = folder + "/layout.too-large.json";
  if (c.earlier_aside) test::write_file(earlier, "earlier");

  // The capture spans start and save, so a second line written by the save would fail the
  // comparison as well.
  testing::internal::CaptureStderr();
  // An optional lets the lowered rights begin just before start() and end right after the save,
  // and lets rows without a mode run untouched.
  std::optional<ModesHoldForRoot> modes_hold;
  if (c.mode) modes_hold.emplace();
  platform::App& a = start();
  save_layout(a);
  // The capabilities come back before the checks, so that root can read the kept file whatever its
  // mode is.
  modes_hold.reset();
  std::string err = testing::internal::GetCapturedStderr();

  const platform::WindowOptions& fuel = a.windows.at("fuel").options;
  // These are the options the window was opened with, so they show what the load made of the file
  // and not what the save did.
  EXPECT_EQ(std::make_pair(*fuel.x, *fuel.y), c.fuel);
  // Rows that put nothing aside must also stay silent, among them the FIFO, the folder and the
  // file of blanks.
  if (c.kept_as.empty()) {
    EXPECT_EQ(err, "");
  } else {
    const std::string kept = folder + "/" + c.kept_as;
    EXPECT_EQ(err, "Halcyra: layout.json was not read (" + c.reason + ") and is kept as " + kept + "\n");
    // Comparing inside EXPECT_TRUE keeps a failing size row from printing more than 16 MiB of
    // text.
    EXPECT_TRUE(test::read_file(kept) == bytes) << "the refused file is kept byte for byte";
  }
  if (c.earlier_aside) {
    EXPECT_EQ(test::read_file(earlier), "earlier");
  }
  // An unset saved compares unequal to kNoFile and is false in the next test, so such a row checks
  // nothing here. is_regular_file is asked instead of exists, because the folder of that row still
  // stands at the path.
  if (c.saved == kNoFile) {
    EXPECT_FALSE(std::filesystem::is_regular_file(path));
  } else if (c.saved) {
    EXPECT_EQ(test::read_file(path), *c.saved);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutFiles, ::testing::ValuesIn(kLayoutFiles),
                         [](const ::testing::TestParamInfo<LayoutFileCase>& row) { return std::string(row.param.name); });

// Where a save writes and what the written file keeps of the one it replaces.
struct SavedFileCase {
  const char* name;
  const char* link;        // layout.json is a symbolic link to this, from its folder ("@" is the
                           // HOME folder); nullptr: a plain file
  bool target_exists;      // the file named (the link's target, or layout.json) is there
  unsigned mode;           // its permission bits; 0: as created
};

// The first three rows ask where the text goes, the next two what happens to the mode of a plain
// file, and the last one both together.
const SavedFileCase kSavedFiles[] = {
    {"RelativeLinkIsWrittenWhereItPoints", "../kept/layout.json", true, 0},
    {"AbsoluteLinkIsWrittenWhereItPoints", "@/elsewhere/layout.json", true, 0},
    {"LinkToAMissingFileCreatesThatFile", "missing.json", false, 0},
    {"Mode600IsKept", nullptr, true, 0600},
    {"Mode640IsKept", nullptr, true, 0640},
    {"ModeOfTheLinkedFileIsKept", "../kept/layout.json", true, 0600},
};

class SavedFiles : public test::ShellTest, public ::testing::WithParamInterface<SavedFileCase> {};

TEST_P(SavedFiles, SaveWritesThroughLinksAndKeepsTheMode) {
  const SavedFileCase& c = GetParam();
  const std::string path = home->layout_file();
  const std::string folder = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(folder);
  // target is the file the save should end up writing: layout.json itself, or the place its link
  // leads to.
  std::string target = path;
  if (c.link) {
    std::string link = c.link;
    // The HOME folder is known only at run time, so "@/elsewhere/layout.json" gets its path put in
    // place of the "@".
    if (link.front() == '@') link = home->path + link.substr(1);
    std::filesystem::create_symlink(link, path);
    // A relative link counts from the folder that holds it and not from the working directory, so
    // "../kept/layout.json" is looked up next to the layout's folder.
    target = link.front() == '/' ? link : folder + "/" + link;
    // The folder is made even for the row whose file is missing, which leaves the save with just
    // the file to create.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  }
  if (c.target_exists) test::write_file(target, kFuelAt5And6);
  if (c.mode) {
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
  }

  platform::App& a = start();
  // The move gives the save something the file does not hold yet, so an untouched target cannot
  // pass.
  platform::headless::raise_moved(a, "tyres", 30, 40);
  save_layout(a);

  json expected = layout_doc();
  EXPECT_EQ(expected["tyres"], json({{"x", 30.0}, {"y", 40.0}}));
  EXPECT_EQ(test::read_file(target), text::json::write_pretty(expected)) << "the file named is written";
  // is_symlink looks at the link itself. Renaming a new file over layout.json would have turned
  // the link into a plain file and left its target old.
  EXPECT_EQ(std::filesystem::is_symlink(path), c.link != nullptr) << "a link stays a link";
  if (c.mode) {
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves the permission bits and the three
    // special bits above them.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
  // The temporary file would be beside the target, so that is the folder searched, which for a
  // link is not the layout's own.
  for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(target).parent_path())) {
    EXPECT_EQ(item.path().filename().string().find(".tmp-"), std::string::npos) << item.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SavedFiles, ::testing::ValuesIn(kSavedFiles),
                         [](const ::testing::TestParamInfo<SavedFileCase>& row) { return std::string(row.param.name); });

// A process id that no process has now: a child's, after it ended.
pid_t ended_process() {
  pid_t child = ::fork();
  // _exit leaves at once, without running exit handlers or flushing output buffers copied from the
  // test process.
  if (child == 0) ::_exit(0);
  // An ended child keeps its process id until it is waited for, so without this step the id would
  // still look taken.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(LayoutSave, TemporariesOfSavesCutShortAreRemovedAtStart) {
  struct Case {
    std::string name;
    bool stays;
  };
  // A file goes when its name is layout.json.tmp- followed by the id of a process that no longer
  // exists. Process 1 is running on any Linux system, "notes" is no id, and the last name belongs
  // to another file; failing one condition is enough to stay.
  const Case cases[] = {
      {"layout.json.tmp-" + std::to_string(ended_process()), false},  // a save cut short
      {"layout.json.tmp-1", true},                                     // its process still runs
      {"layout.json.tmp-notes", true},                                 // not a temporary file
      {"other.json.tmp-" + std::to_string(ended_process()), true},     // not layout.json's
  };
  const std::string folder = std::filesystem::path(home->layout_file()).parent_path();
  test::write_file(home->layout_file(), kFuelAt5And6);
  // The leftovers hold JSON broken off in the middle, so a start that read one of them could not
  // open the fuel window at x 5.
  for (const Case& c : cases) test::write_file(folder + "/" + c.name, R"({"fuel": {"x)");
  platform::App& a = start();
  EXPECT_EQ(*a.windows.at("fuel").options.x, 5);
  for (const Case& c : cases) EXPECT_EQ(test::file_exists(folder + "/" + c.name), c.stays) << c.name;
}

}  // namespace
}  // namespace hc::main
