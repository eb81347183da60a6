#include "text/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <limits>
#include <string>
#include <vector>

namespace hc::text::json {
namespace {

using namespace std::string_literals;

std::string sorted(std::string_view text) {
  Document doc;
  EXPECT_TRUE(parse(text, doc)) << text;
  std::string out;
  write_sorted(doc, out);
  return out;
}

TEST(JsonParse, Accepts) {
  const std::vector<std::string> cases = {
      "{}",
      "[]",
      "0",
      "-0",
      "1e5",
      "\"a\"",
      "null",
      " \t\r\n{\"a\":[1,2,{\"b\":null}]} \t\r\n",
      "\"\\u00e9\\ud83d\\ude00\"",
      "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8\"",
      "\"\\u0000\"",
      "{\"a\":1,\"a\":2}",
      std::string(100000, '[') + std::string(100000, ']'),  // depth costs no stack
  };
  for (const auto& text : cases) {
    Document doc;
    EXPECT_TRUE(parse(text, doc)) << text.substr(0, 60);
  }
}

TEST(JsonParse, Rejects) {
  const std::vector<std::string> cases = {
      "",
      " ",
      "{",
      "{} x",
      "{}{}",
      "{}\0"s,
      "{\"a\":1\0}"s,
      "\"a\0b\""s,
      "{\"a\":1,}",
      "[1,]",
      "01",
      "'a'",
      "{a:1}",
      "NaN",
      "Infinity",
      "-Infinity",
      "[NaN]",
      "[1,Inf]",
      "1e400",
      "1" + std::string(308, '0') + "e1",  // too large for a double
      "-1" + std::string(308, '0') + ".5e1",
      "\"a\x01\"",              // a raw control character
      "\"\\ud800\"",            // a lone high surrogate
      "\"\\x\"",
      "\"\xFF\"",               // not UTF-8
      "\"\xC0\x80\"",           // overlong
      "\"\xED\xA0\x80\"",       // a surrogate written as bytes
      "\"\xF5\x80\x80\x80\"",   // beyond U+10FFFF
      "\"\xE2\x82\"",           // cut short
      "\"\x80\"",
      "\xEF\xBB\xBF{}",         // byte-order mark
  };
  for (const auto& text : cases) {
    Document doc;
    EXPECT_FALSE(parse(text, doc)) << testing::PrintToString(text);
  }
}

TEST(JsonWriteSorted, Table) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
      {" { \"z\" : { \"y\" : 1 , \"x\" : [ { \"d\" : 0 , \"c\" : 1 } , [ ] ] } , \"a\" : null } ",
       "{\"a\":null,\"z\":{\"x\":[{\"c\":1,\"d\":0},[]],\"y\":1}}"},
      // byte-wise: "" < "B" < "_" < "a" < "aa" < "ab" < "é"
      {"{\"\xC3\xA9\":1,\"ab\":2,\"aa\":3,\"a\":4,\"_\":5,\"B\":6,\"\":7}",
       "{\"\":7,\"B\":6,\"_\":5,\"a\":4,\"aa\":3,\"ab\":2,\"\xC3\xA9\":1}"},
      {"{\"a\\u0000b\":1,\"a\":2}", "{\"a\":2,\"a\\u0000b\":1}"},
      // a key given twice keeps its first value, at every depth
      {"{\"a\":1,\"b\":{\"y\":1,\"x\":2,\"y\":3},\"a\":3,\"a\":{}}", "{\"a\":1,\"b\":{\"x\":2,\"y\":1}}"},
      {"[{\"k\":1,\"k\":2},{\"k\":3}]", "[{\"k\":1},{\"k\":3}]"},
      // escapes: quote, backslash, the short forms, every other control as \u00XX
      {"\"a\\\"b\\\\c\\/d\\u0001\\u001f\\b\\f\\n\\r\\t\\u0000\"", "\"a\\\"b\\\\c/d\\u0001\\u001f\\b\\f\\n\\r\\t\\u0000\""},
      {"{\"a\\nb\":\"\\\"\"}", "{\"a\\nb\":\"\\\"\"}"},
      // characters beyond ASCII as UTF-8; a lone low surrogate as its escape
      {"\"\\u00e9\\ud83d\\ude00\\u2028\\u007f\"", "\"\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8\x7F\""},
      {"\"x\\udc00y\\uDFFF\"", "\"x\\udc00y\\udfff\""},
      {"\"\xED\x9F\xBF\"", "\"\xED\x9F\xBF\""},  // U+D7FF is an ordinary character
      // numbers: integers as integers, doubles in their shortest round-trip form
      {"[1,-1,0,1.5,0.1,-0.25,72.42048,1e2,1.0,0.30000000000000004]",
       "[1,-1,0,1.5,0.1,-0.25,72.42048,100,1,0.30000000000000004]"},
      {"[18446744073709551615,-9223372036854775808,4294967296,-2147483649]",
       "[18446744073709551615,-9223372036854775808,4294967296,-2147483649]"},
      // laid out as JavaScript writes numbers: plain from 1e-6 up to below 1e21
      {"[5e-324,1.7976931348623157e308,100000000000000000000,1e21,-1.5e300]",
       "[5e-324,1.7976931348623157e+308,100000000000000000000,1e+21,-1.5e+300]"},
      {"[0.0001,-0.0001,0.000001,1e-7,1.5e-7,0.00000123,123456.789e3,1.25e15,0.5]",
       "[0.0001,-0.0001,0.000001,1e-7,1.5e-7,0.00000123,123456789,1250000000000000,0.5]"},
      {"[0.1235,-0.0005,12.5,-3.25,1234.0001,72.4205,0.001,999999999.9999,1000000000.5,2.00005]",
       "[0.1235,-0.0005,12.5,-3.25,1234.0001,72.4205,0.001,999999999.9999,1000000000.5,2.00005]"},
      // objects of one layout share its sorting; a different layout is sorted anew
      {"[{\"b\":1,\"a\":2},{\"b\":3,\"a\":4},{\"a\":5,\"b\":6},{\"b\":7,\"c\":8},{\"b\":1,\"b\":2},"
       "{\"b\":3,\"a\":4,\"c\":0},{\"b\":1,\"a\":2},{}]",
       "[{\"a\":2,\"b\":1},{\"a\":4,\"b\":3},{\"a\":5,\"b\":6},{\"b\":7,\"c\":8},{\"b\":1},"
       "{\"a\":4,\"b\":3,\"c\":0},{\"a\":2,\"b\":1},{}]"},
      // numbers read from their text: -0 keeps its sign, beyond 64 bits a double, too
      // small for a double is zero
      {"[-0,-0.0,0.0,0e42,1E2,1e-400,-1e-400,18446744073709551616,-9223372036854775809]",
       "[-0,-0,0,0,100,0,-0,18446744073709552000,-9223372036854776000]"},
      {"true", "true"},
      {"[false,null,\"\"]", "[false,null,\"\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(c.in), c.out) << c.in;
}

TEST(JsonWriteSorted, AppendsAndWritesNonFiniteAsNull) {
  Document doc;
  doc.SetArray();
  doc.PushBack(Value(std::numeric_limits<double>::quiet_NaN()), doc.GetAllocator());
  doc.PushBack(Value(-std::numeric_limits<double>::infinity()), doc.GetAllocator());
  doc.PushBack(Value(-0.0), doc.GetAllocator());
  std::string out = "prefix:";
  write_sorted(doc, out);
  EXPECT_EQ(out, "prefix:[null,null,-0]");
}

TEST(JsonWriteSorted, DeepNestingCostsNoStack) {
  const std::size_t depth = 100000;
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":[";
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += "]}";
  EXPECT_EQ(sorted(text), text);
}

// Decimals of up to 15 digits take a short way in; every one must give the double nearest
// to its text, as the general conversion does, wherever the point stands and whatever the
// digits (a fixed seed: the same texts on every run).
TEST(JsonParse, DecimalsReadAsTheNearestDouble) {
  std::mt19937_64 random(20261218);
  std::vector<std::string> texts = {"0.1", "-0.0", "0.30000000000000004", "123456789012345.6", "999999999999999.9",
                                    "0.000000000000001", "0.0000000000000001", "1234567890.12345", "9007199254740993.0"};
  for (int i = 0; i < 20000; ++i) {
    int digits = 1 + static_cast<int>(random() % 17);
    std::string number;
    for (int d = 0; d < digits; ++d) number += static_cast<char>('0' + random() % 10);
    while (number.size() > 1 && number.front() == '0') number.erase(0, 1);
    std::size_t point = 1 + random() % number.size();
    if (point == number.size()) point = 0;
    std::string text = (random() % 2 ? "-" : "") + (point == 0 ? number + ".5" : number.insert(point, "."));
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    Document doc;
    ASSERT_TRUE(parse(text, doc)) << text;
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_TRUE(doc.IsDouble()) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(doc.GetDouble()), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

// A frame-shaped text: sorting it must give what an independent sorted writer gives, and
// writing it again must change nothing.
TEST(JsonWriteSorted, AgreesWithAnIndependentWriterAndIsStable) {
  std::string text =
      "{\"connected\":true,\"demo\":false,\"sessionType\":\"RACE\",\"sessionTimeRemain\":1234.5678,"
      "\"trackName\":\"Caf\xC3\xA9 \\\"Spa\\\"\\n\",\"tires\":[\"Hard\",\"Wet\"],\"incidentLimit\":null,"
      "\"car\":{\"redlineRpm\":8500,\"shiftRpm\":8050,\"gearCount\":6,\"fuelMaxL\":104},"
      "\"player\":{\"carIdx\":10,\"speed\":54.1234,\"tyres\":{\"lf\":{\"t\":[80.1,81.2,82.3],"
      "\"w\":[0.98,0.97,0.96],\"p\":165.5},\"rr\":{\"t\":[1,2,3],\"w\":[1,1,1],\"p\":null}}},"
      "\"cars\":[";
  for (int i = 0; i < 64; ++i) {
    if (i) text += ",";
    text += "{\"idx\":" + std::to_string(i) + ",\"name\":\"Driver \\u0001" + std::to_string(i) +
            "\",\"lapDistPct\":-0.5,\"f2Time\":" + std::to_string(i) + ".125,\"startPos\":null}";
  }
  text += "]}";

  std::string ours = sorted(text);
  EXPECT_EQ(ours, nlohmann::json::parse(text).dump());
  EXPECT_EQ(sorted(ours), ours);
}

}  // namespace
}  // namespace hc::text::json
