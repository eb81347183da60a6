// The exact reader and the pretty writer of text/pretty_json.h: the text of a file a
// person may edit, such as layout.json.
#include "text/pretty_json.h"

#include <gtest/gtest.h>

#include <string>

namespace hc::text::json {
namespace {

using nlohmann::json;

// The keys go in as x, y, visible and come back sorted, since nlohmann's default object is an
// ordered map. Whole doubles keep their ".0", so they read back as doubles.
TEST(PrettyJson, SevenLineExample) {
  json doc = json::object();
  doc["fuel"] = {{"x", 1580.0}, {"y", 24.0}, {"visible", false}};
  EXPECT_EQ(write_pretty(doc),
            "{\n  \"fuel\": {\n    \"visible\": false,\n    \"x\": 1580.0,\n    \"y\": 24.0\n  }\n}");
}

TEST(PrettyJson, NestingEmptiesAndLiterals) {
  // Empty containers must stay on one line at any depth, and 18446744073709551615 is the highest
  // unsigned 64-bit integer, which a double could not hold exactly.
  json doc = read_exact(
      R"({"b": {"list": [1, [], {}, null, true, "s"], "deep": {"e": {}}}, "a": [], "c": -7, "d": 18446744073709551615})").value();
  EXPECT_EQ(write_pretty(doc),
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
  EXPECT_EQ(write_pretty(json::object()), "{}");
}

TEST(PrettyJson, KeysInByteOrder) {
  // The order is that of the UTF-8 bytes, not of a dictionary: B is 0x42, _ is 0x5F, a is 0x61, b
  // is 0x62, and é starts with 0xC3.
  json doc = read_exact(R"({"b": 1, "B": 2, "é": 3, "a": 4, "_": 5})").value();
  EXPECT_EQ(write_pretty(doc), "{\n  \"B\": 2,\n  \"_\": 5,\n  \"a\": 4,\n  \"b\": 1,\n  \"é\": 3\n}");
}

TEST(PrettyJson, StringEscapes) {
  std::string raw = "q\" b\\ s/ \b\t\n\f\r \x01\x1f\x7f é 😀";
  json doc = json::object();
  doc[raw] = raw;
  std::string escaped = "\"q\\\" b\\\\ s/ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f é 😀\"";
  EXPECT_EQ(write_pretty(doc), "{\n  " + escaped + ": " + escaped + "\n}");
}

// A number of the file is written in its form's rule, not in the spelling it came in.
TEST(PrettyJson, NumberSpellingsAreWrittenInTheirFormsRule) {
  struct Case {
    const char* read;
    const char* written;
  };
  // The pairs pin the edges of each form: 1e15 is spelled out but 1e16 gets an exponent, and
  // 0.00001 is spelled out but 2.5e-7 is not. The integer -0 loses its sign; the double -0.0 keeps
  // it.
  const Case cases[] = {
      {"24", "24"},
      {"-0", "0"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.5e2", "150.0"},
      {"1E2", "100.0"},
      {"1e+2", "100.0"},
      {"24.0", "24.0"},
      {"24.50", "24.5"},
      {"0.10", "0.1"},
      {"-0.0", "-0.0"},
      {"-0e5", "-0.0"},
      {"1e16", "1e+16"},
      {"100000000000000000.0", "1e+17"},
      {"1e15", "1000000000000000.0"},
      {"0.000010", "0.00001"},
      {"2.5E-7", "2.5e-7"},
      {"5e-324", "5e-324"},
      // Beyond what an integer of 64 bits or a double holds: kept as it stood.
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1E400", "1E400"},
      {"1e-400", "1e-400"},
  };
  for (const Case& c : cases) {
    json doc = read_exact(std::string(R"({"n": )") + c.read + "}").value();
    EXPECT_EQ(write_pretty(doc), std::string("{\n  \"n\": ") + c.written + "\n}") << c.read;
  }
}

TEST(PrettyJson, ReaderRefusesWhatIsNotOneStandardValue) {
  const char* cases[] = {
      "", "{", "{} {}", "{\"a\":1,}", "[1,]", "01", "1.", ".5", "1e", "+1", "'a'", "{a:1}", "nul", "tru",
      "\"a\u0001\"", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "[1] // c",
  };
  for (const char* text : cases) EXPECT_FALSE(read_exact(text)) << text;
  // The pair D83D DE00 joins into U+1F600, four bytes in UTF-8, and white space around the value
  // is accepted.
  EXPECT_EQ(read_exact(" [\"\\ud83d\\ude00\\u00E9\\/\"] ").value(), json::array({"\xF0\x9F\x98\x80\xC3\xA9/"}));
  EXPECT_EQ(read_exact(R"({"k": 1, "k": 2})").value(), json({{"k", 2}}));  // the last value stands
}

TEST(PrettyJson, NumbersOfEveryForm) {
  EXPECT_EQ(number_of(read_exact("1.5e2").value()), 150.0);
  EXPECT_EQ(number_of(read_exact("-7").value()), -7.0);
  EXPECT_EQ(number_of(read_exact("123456789012345678901234567890").value()), 1.2345678901234568e29);
  // The reader accepts 1E400 and keeps its text, but no finite double can hold it, so it has no
  // number.
  EXPECT_EQ(number_of(read_exact("1E400").value()), std::nullopt);
  // A JSON string made of digits is still a string, not a number.
  EXPECT_EQ(number_of(json("3")), std::nullopt);
}

TEST(PrettyJson, NestingDepthCountsOutsideStrings) {
  EXPECT_EQ(nesting_depth("[]"), 1);
  // Object, outer array and inner element make 3; the brackets inside the string add nothing.
  EXPECT_EQ(nesting_depth(R"({"a": [[1], {"b": "[[[{"}]})"), 3);
  // The escaped quote does not end the string, so the two brackets after it are still text.
  EXPECT_EQ(nesting_depth(R"(["\"[[", []])"), 2);
}

}  // namespace
}  // namespace hc::text::json
