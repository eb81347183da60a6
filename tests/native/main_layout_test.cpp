// The layout store: load rules, the exact pretty text, the save occasions' file handling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "main/layout.h"
#include "support/shell_fixture.h"

namespace hc::main {
namespace {

using nlohmann::json;

TEST(LayoutLoad, BadFilesGiveTheEmptyDocument) {
  struct Case {
    const char* name;
    std::string bytes;
  };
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
    json doc = parse_layout_text(c.bytes);
    EXPECT_TRUE(doc.is_object() && doc.empty()) << c.name;
  }
}

TEST(LayoutLoad, ValidObjectIsKeptWithNumberForms) {
  json doc = parse_layout_text(" \n{\"fuel\": {\"x\": 100, \"y\": 50.5, \"note\": [1, \"é\"]}, \"setupcover\": {\"visible\": false}}\t");
  ASSERT_TRUE(doc.is_object());
  EXPECT_TRUE(doc["fuel"]["x"].is_number_integer());
  EXPECT_TRUE(doc["fuel"]["y"].is_number_float());
  EXPECT_EQ(doc["setupcover"]["visible"], false);
}

TEST(LayoutLoad, MissingOrUnreadableFileGivesEmptyDocument) {
  test::TempHome home;
  EXPECT_EQ(load_layout_file(std::nullopt), json::object());
  EXPECT_EQ(load_layout_file(home.path + "/none.json"), json::object());
  EXPECT_EQ(load_layout_file(home.path), json::object());  // a folder
}

TEST(LayoutText, SevenLineExample) {
  json doc = json::object();
  doc["fuel"] = {{"x", 1580.0}, {"y", 24.0}, {"visible", false}};
  EXPECT_EQ(render_layout(doc),
            "{\n  \"fuel\": {\n    \"visible\": false,\n    \"x\": 1580.0,\n    \"y\": 24.0\n  }\n}");
}

TEST(LayoutText, NestingEmptiesAndLiterals) {
  json doc = parse_layout_text(
      R"({"b": {"list": [1, [], {}, null, true, "s"], "deep": {"e": {}}}, "a": [], "c": -7, "d": 18446744073709551615})");
  EXPECT_EQ(render_layout(doc),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {\n"
            "    \"deep\": {\n"
            "      \"e\": {}\n"
            "    },\n"
            "    \"list\": [\n"
            "      1,\n"
            "      [],\n"
            "      {},\n"
            "      null,\n"
            "      true,\n"
            "      \"s\"\n"
            "    ]\n"
            "  },\n"
            "  \"c\": -7,\n"
            "  \"d\": 18446744073709551615\n"
            "}");
  EXPECT_EQ(render_layout(json::object()), "{}");
}

TEST(LayoutText, KeysInByteOrder) {
  json doc = parse_layout_text(R"({"b": 1, "B": 2, "é": 3, "a": 4, "_": 5})");
  EXPECT_EQ(render_layout(doc), "{\n  \"B\": 2,\n  \"_\": 5,\n  \"a\": 4,\n  \"b\": 1,\n  \"é\": 3\n}");
}

TEST(LayoutText, StringEscapes) {
  std::string raw = "q\" b\\ s/ \b\t\n\f\r \x01\x1f\x7f é 😀";
  json doc = json::object();
  doc[raw] = raw;
  std::string escaped = "\"q\\\" b\\\\ s/ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f é 😀\"";
  EXPECT_EQ(render_layout(doc), "{\n  " + escaped + ": " + escaped + "\n}");
}

TEST(LayoutText, Doubles) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {24.0, "24.0"},
      {-1920.0, "-1920.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {200.0, "200.0"},
      {100.5, "100.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {266.6666666666667, "266.6666666666667"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {-123456789012345.6, "-123456789012345.6"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_layout_double(c.value), c.text) << c.value;
}

TEST(LayoutEntry, EnsureEntryReplacesNonObjects) {
  json doc = parse_layout_text(R"({"fuel": 3, "tyres": {"x": 1, "keep": "me"}})");
  ensure_entry(doc, "fuel")["x"] = 5.0;
  ensure_entry(doc, "tyres")["y"] = 2.0;
  ensure_entry(doc, "new")["visible"] = false;
  EXPECT_EQ(doc["fuel"], json({{"x", 5.0}}));
  EXPECT_EQ(doc["tyres"], json({{"x", 1}, {"keep", "me"}, {"y", 2.0}}));
  EXPECT_EQ(doc["new"], json({{"visible", false}}));
}

TEST(LayoutFile, ReplaceWritesWholeTextAndLeavesNoTemporary) {
  test::TempHome home;
  std::string path = home.path + "/layout.json";
  test::write_file(path, std::string(5000, 'x'));
  ASSERT_TRUE(replace_file(path, "{}"));
  EXPECT_EQ(test::read_file(path), "{}");
  int entries = 0;
  for (const auto& item : std::filesystem::directory_iterator(home.path)) {
    (void)item;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(replace_file(home.path + "/missing-folder/layout.json", "{}"));
}

class LayoutSave : public test::ShellTest {};

TEST_F(LayoutSave, RoundTripKeepsIntegersUnknownMembersAndIdsWithoutWindow) {
  std::string original = "{\n  \"fuel\": {\n    \"note\": \"hand\",\n    \"x\": 100,\n    \"y\": 50\n  },\n"
                         "  \"setupcover\": {\n    \"visible\": false\n  }\n}";
  test::write_file(home->layout_file(), original);
  platform::App& a = start();
  EXPECT_FALSE(test::file_exists(home->layout_file() + ".tmp"));
  save_layout(a);
  EXPECT_EQ(test::read_file(home->layout_file()), original);
}

TEST_F(LayoutSave, FolderThatCannotBeCreatedKeepsLayoutInMemory) {
  // XDG_CONFIG_HOME is a plain file: no folder can be made below it.
  test::write_file(home->path + "/config", "not a folder");
  platform::App& a = start();
  platform::headless::raise_moved(a, "fuel", 10, 20);
  save_layout(a);
  EXPECT_EQ(layout_doc()["fuel"]["x"], 10.0);
  EXPECT_EQ(test::read_file(home->path + "/config"), "not a folder");
}

}  // namespace
}  // namespace hc::main
