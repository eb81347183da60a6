#include "irsdk/session_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/file_text.h"

namespace hc::irsdk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

std::string lines(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (auto p : parts) {
    text.append(p);
    text.push_back('\n');
  }
  return text;
}


// ---------------------------------------------------------------------------------------
// Value rules.

TEST(SessionValueRules, NumberPrefix) {
  const std::string big = "1" + std::string(400, '0');
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string long_exact = std::string(5000, '0') + "5." + std::string(5000, '0');
  struct Case {
    std::string value;
    double expected;
  };
  const std::vector<Case> cases = {
      {"5", 5.0},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"-7.5 C", -7.5},
      {"3600.0000 sec", 3600.0},
      {"12abc", 12.0},
      {"1e5", 1.0},  // the exponent is not part of the prefix
      {"", 0.0},
      {"abc", 0.0},
      {"-", 0.0},
      {".", 0.0},
      {"-.", 0.0},
      {"1.2.3", 0.0},
      {"5-3", 0.0},
      {"--5", 0.0},
      {"+3", 0.0},
      {" 3", 0.0},  // values arrive trimmed; leading white space is not a number
      {long_exact, 5.0},
      {big, kInf},         // too large for a double
      {"-" + big, -kInf},
      {tiny, 0.0},         // too small for a double
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number_prefix(c.value), c.expected) << c.value.substr(0, 40);
  }
  EXPECT_TRUE(std::signbit(parse_number_prefix("-0")));
  EXPECT_TRUE(std::signbit(parse_number_prefix("-" + tiny)));
  EXPECT_FALSE(std::signbit(parse_number_prefix(tiny)));
}

TEST(SessionValueRules, WholeNumberTruncatesAndClamps) {
  const std::string big = "9" + std::string(400, '9');
  struct Case {
    std::string value;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"3", 3},        {"3.9", 3},           {"-3.9", -3},         {"2147483647", kMax},
      {"2147483648", kMax}, {"-2147483648", kMin}, {"-2147483649", kMin}, {big, kMax},
      {"-" + big, kMin},    {"abc", 0},            {"-", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_whole_number(c.value), c.expected) << c.value.substr(0, 40);
}

TEST(SessionValueRules, Unquote) {
  struct Case {
    std::string_view value, expected;
  };
  const Case cases[] = {
      {"\"Hard\"", "Hard"}, {"\"\"", ""}, {"\"", "\""}, {"a\"", "a\""},
      {"\"a", "\"a"},       {"x", "x"},   {"", ""},     {"\"a\"b\"", "a\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(unquote(c.value), c.expected) << c.value;
}

TEST(SessionValueRules, Color) {
  struct Case {
    std::string_view value, expected;
  };
  const Case cases[] = {
      {"0xffda59", "#FFDA59"},
      {"0x0153db", "#0153DB"},
      {"0", "#000000"},
      {"ff112233", "#112233"},          // the top byte is dropped
      {"0x1000000ab", "#FFFFFF"},       // nine significant digits: more than 32 bits
      {"0x0000000000000abc", "#000ABC"},  // leading zeros are not significant
      {"0x", "#FFFFFF"},
      {"", "#FFFFFF"},
      {"0x0x12", "#000012"},            // every leading 0x
      {"0x0X12", "#000012"},            // then every leading 0X
      {"0X0x12", "#FFFFFF"},            // but not 0x after 0X
      {"+12", "#000012"},
      {"++12", "#FFFFFF"},
      {"0x+", "#FFFFFF"},
      {"-1", "#FFFFFF"},
      {"12g", "#FFFFFF"},
      {"0x12 ", "#FFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_color(c.value), c.expected) << c.value;
}

// ---------------------------------------------------------------------------------------
// Sections and keys.

TEST(SessionParser, WeekendInfoKeysAtAnyIndent) {
  struct Case {
    std::string_view line;
    double length_m;
    double pit_kmh;
  };
  const Case cases[] = {
      {" TrackLength: 4.23 mi", 4.23 * 1609.344, 0},
      {" TrackLength: 7.00 km", 7000, 0},
      {" TrackLength: none", 0, 0},
      {" TrackPitSpeedLimit: 45.00 mph", 0, 45.0 * 1.609344},
      {" TrackPitSpeedLimit: 72.42 kph", 0, 72.42},
      {"  TrackLength: 2 km", 2000, 0},  // a nested block of the section
  };
  for (const auto& c : cases) {
    SessionData d = parse_session_info(lines({"WeekendInfo:", c.line}));
    EXPECT_DOUBLE_EQ(d.track_length_m, c.length_m) << c.line;
    EXPECT_DOUBLE_EQ(d.pit_speed_limit_kmh, c.pit_kmh) << c.line;
  }
  EXPECT_NEAR(parse_session_info(lines({"WeekendInfo:", " TrackLength: 4.23 mi"})).track_length_m, 6807.525, 1e-3);
}

TEST(SessionParser, WeekendLimitsAndName) {
  SessionData d = parse_session_info(lines({
      "WeekendInfo:",
      " TrackDisplayName: \"Quoted\" Name ",
      " WeekendOptions:",
      "  IncidentLimit: unlimited",
      "  FastRepairsLimit: 17",
  }));
  EXPECT_EQ(d.track_name, "\"Quoted\" Name");  // unchanged apart from trimming
  EXPECT_FALSE(d.incident_limit.has_value());
  EXPECT_EQ(d.fast_repairs_limit, 17);

  d = parse_session_info(lines({"WeekendInfo:", " IncidentLimit: none", " FastRepairsLimit: 3",
                                " FastRepairsLimit: is unlimited"}));
  EXPECT_EQ(d.incident_limit, 0);  // present, no number
  EXPECT_FALSE(d.fast_repairs_limit.has_value());  // the later line wins

  d = parse_session_info("");
  EXPECT_FALSE(d.incident_limit.has_value());
  EXPECT_TRUE(d.track_name.empty());
}

TEST(SessionParser, Sessions) {
  SessionData d = parse_session_info(lines({
      "SessionInfo:",
      " SessionType: Ignored",
      " Sessions:",
      " - SessionNum: 0",
      "   SessionLaps: 30",
      "   SessionTime: 7200.0000 sec",
      "   SessionType: Practice",
      " - SessionNum: 1",
      "   SessionLaps: unlimited",
      "   SessionTime: unlimited",
      "   SessionType: Lone Qualify",
      "   ResultsPositions:",
      "   - Position: 1",
      "     CarIdx: 4",
  }));
  ASSERT_EQ(d.sessions.size(), 2u);
  EXPECT_EQ(d.sessions[0].number, 0);
  EXPECT_EQ(d.sessions[0].type, "Practice");
  EXPECT_EQ(d.sessions[0].laps, 30);
  EXPECT_EQ(d.sessions[0].time_s, 7200.0);
  EXPECT_EQ(d.sessions[1].number, 1);
  EXPECT_EQ(d.sessions[1].type, "Lone Qualify");
  EXPECT_FALSE(d.sessions[1].laps.has_value());
  EXPECT_FALSE(d.sessions[1].time_s.has_value());
  EXPECT_TRUE(d.start_positions.empty());  // results of a session are not the qualifying results

  // "- SessionNum" opens a session whatever follows it; a line without ':' is skipped first.
  d = parse_session_info(lines({"SessionInfo:", " - SessionNumber: 7", " - SessionNum", "   SessionType: Race"}));
  ASSERT_EQ(d.sessions.size(), 1u);
  EXPECT_EQ(d.sessions[0].number, 7);
  EXPECT_EQ(d.sessions[0].type, "Race");
}

TEST(SessionParser, DriversAndTyres) {
  SessionData d = parse_session_info(lines({
      "DriverInfo:",
      " DriverCarIdx: 3",
      " DriverCarGearNumForward: 6",
      " DriverCarRedLine: 8500.000",
      " DriverCarSLShiftRPM: 8050.5",
      " DriverCarFuelMaxLtr: 104.000",
      " DriverCarEstLapTime: 135.7679",
      "   UserName: Nobody",  // nested, before any list: ignored
      " DriverTires:",
      "  - TireIndex: 0",
      "   TireCompoundType: \"Hard\"",
      "  - TireIndex: 1",
      "   TireCompoundType: Wet",
      "   UserName: Not a driver",
      " Drivers:",
      "  - CarIdx: 0",
      "   UserName: Pace Car",
      "   CarIsPaceCar: 1",
      "   IsSpectator: 0",
      " DriverUserID: 5",  // another top-level key keeps the list open
      "  - CarIdx: 3",
      "   UserName: \"Some One\"",
      "   CarNumber: \"07\"",
      "   CarClassColor: 0xffda59",
      "   LicString: A 4.99",
      "   LicColor: 0x0153db",
      "   CarScreenName: Car Name",
      "   CarClassShortName: \"GT3\"",
      "   CarClassID: 2523",
      "   IRating: 1645",
      "   IRating: 1700",
      "   TireCompoundType: Soft",
      "   ",
      "   no colon here",
      "  - - CarIdx: 4",
      "   IsSpectator: 1",
  }));
  EXPECT_EQ(d.driver_car_idx, 3);
  EXPECT_EQ(d.forward_gears, 6);
  EXPECT_EQ(d.redline_rpm, 8500.0);
  EXPECT_EQ(d.shift_rpm, 8050.5);
  EXPECT_EQ(d.tank_litres, 104.0);
  EXPECT_EQ(d.est_lap_time_s, 135.7679);
  EXPECT_EQ(d.tyre_compounds, (std::vector<std::string>{"Hard", "Wet"}));

  ASSERT_EQ(d.drivers.size(), 3u);
  EXPECT_EQ(d.drivers[0].user_name, "Pace Car");
  EXPECT_TRUE(d.drivers[0].pace_car);
  EXPECT_FALSE(d.drivers[0].spectator);
  const DriverEntry& one = d.drivers[1];
  EXPECT_EQ(one.car_idx, 3);
  EXPECT_EQ(one.user_name, "Some One");
  EXPECT_EQ(one.car_number, "07");
  EXPECT_EQ(one.class_color, "#FFDA59");
  EXPECT_EQ(one.licence, "A 4.99");
  EXPECT_EQ(one.licence_color, "#0153DB");
  EXPECT_EQ(one.car_name, "Car Name");
  EXPECT_EQ(one.class_short_name, "GT3");
  EXPECT_EQ(one.class_id, 2523);
  EXPECT_EQ(one.rating, 1700);  // the later line wins
  EXPECT_FALSE(one.pace_car);
  EXPECT_EQ(d.drivers[2].car_idx, 4);  // two item marks before the key
  EXPECT_TRUE(d.drivers[2].spectator);
  EXPECT_TRUE(d.drivers[2].class_color.empty());  // no colour line: no colour
}

TEST(SessionParser, ColumnZeroHeaderEndsTheDriverList) {
  SessionData d = parse_session_info(lines({
      "DriverInfo:",
      " Drivers:",
      "  - CarIdx: 1",
      "Other:",
      "DriverInfo:",
      "   UserName: Late",  // the list was closed by the header: no driver takes this
  }));
  ASSERT_EQ(d.drivers.size(), 1u);
  EXPECT_EQ(d.drivers[0].car_idx, 1);
  EXPECT_TRUE(d.drivers[0].user_name.empty());
}

TEST(SessionParser, QualifyingResults) {
  SessionData d = parse_session_info(lines({
      "QualifyResultsInfo:",
      " Position: 5",  // before "Results": ignored
      " CarIdx: 9",
      " Results:",
      "  - Position: 0",
      "   ClassPosition: 2",
      "   CarIdx: 7",
      "  - CarIdx: 8",  // its positions come after: they wait for the next CarIdx
      "   Position: 3",
      "  - CarIdx: 10",
      "  - Position: 2147483647",
      "   ClassPosition: 2147483647",
      "   CarIdx: 11",
      "  - Position: 9",
      "   CarIdx: 7",  // a later entry for the same car replaces the earlier one
      "Other:",
      "  - Position: 1",
      "   CarIdx: 12",
  }));
  EXPECT_EQ(d.start_positions.size(), 3u);
  EXPECT_EQ(d.start_positions.at(7), 10);
  EXPECT_EQ(d.class_start_positions.at(7), 3);
  EXPECT_EQ(d.start_positions.count(8), 0u);
  EXPECT_EQ(d.start_positions.at(10), 4);
  EXPECT_EQ(d.class_start_positions.count(10), 0u);
  EXPECT_EQ(d.start_positions.at(11), kMax);  // saturates, never wraps
  EXPECT_EQ(d.class_start_positions.at(11), kMax);
  EXPECT_EQ(d.start_positions.count(9), 0u);
  EXPECT_EQ(d.start_positions.count(12), 0u);
}

TEST(SessionParser, LinesAndWhiteSpace) {
  struct Case {
    std::string text;
    std::string track;  // TrackDisplayName read, or empty when the line must not count
  };
  const std::vector<Case> cases = {
      {"WeekendInfo:\r\n TrackDisplayName: Spa\r\n", "Spa"},  // CRLF
      {"WeekendInfo:\n TrackDisplayName: Spa", "Spa"},        // no final line feed
      {"WeekendInfo:\n TrackDisplayName: A\rB\n", "A\rB"},     // a lone CR stays
      {"WeekendInfo:\n\tOther:\n TrackDisplayName: Spa\n", ""},   // a tab does not stop a header
      {"WeekendInfo:\n Other:\n TrackDisplayName: Spa\n", "Spa"},  // a space does
      {"WeekendInfo:\n\xE3\x80\x80TrackDisplayName\xE2\x80\x83:\xC2\xA0Spa\xE2\x80\xA8\xC2\x85\n", "Spa"},
      {"WeekendInfo:\n TrackDisplayName: Caf\xC3\xA9\xC2\xA0\n", "Caf\xC3\xA9"},
      {"WeekendInfo:::\n TrackDisplayName: Spa\n", "Spa"},     // every trailing ':' goes
      {"weekendinfo:\n TrackDisplayName: Spa\n", ""},          // names are case-sensitive
      {"WeekendInfo:\n trackdisplayname: Spa\n", ""},
      {"WeekendInfo:\n TrackDisplayName: a: b\n", "a: b"},     // split at the first ':'
      {"WeekendInfo: x\n TrackDisplayName: Spa\n", ""},        // not a header
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_session_info(c.text).track_name, c.track) << c.text;
  }
}

TEST(SessionParser, IndentCountsBytesOfUnicodeWhiteSpace) {
  struct Case {
    std::string line;
    std::int32_t car_idx;  // 5 when the line is top level, 0 when it is nested
  };
  const std::vector<Case> cases = {
      {" DriverCarIdx: 5", 5},
      {"\tDriverCarIdx: 5", 5},  // no ':' at the end: not a header; one byte of indent
      {"  DriverCarIdx: 5", 0},
      {"\xC2\xA0" "DriverCarIdx: 5", 0},  // U+00A0 is two bytes
      {"\xC2\x85" "DriverCarIdx: 5", 0},  // U+0085 as well
      {"- DriverCarIdx: 5", 0},           // an item mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_session_info("DriverInfo:\n" + c.line + "\n").driver_car_idx, c.car_idx) << c.line;
  }
}

// ---------------------------------------------------------------------------------------
// Taking the text out of the block.

TEST(SessionText, Extract) {
  std::vector<std::uint8_t> block(400, 'a');
  block[300] = 0;
  block[20] = 0xE9;
  struct Case {
    std::int32_t offset, length;
    std::uint64_t bound;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {20, 3, 400, "\xC3\xA9" "aa"},                // ISO-8859-1 to UTF-8
      {200, 200, 400, std::string(100, 'a')},       // cut at the NUL at byte 100 of the area
      {200, 200, 399, ""},                          // past the bound
      {390, 20, 1000, ""},                          // the view is shorter than the bound
      {-5, 4, 400, "aaaa"},                         // a negative offset reads from 0
      {10, -4, 400, ""},
      {0, 0, 0, ""},
      {2147483647, 2147483647, ~std::uint64_t{0}, ""},
  };
  for (const auto& c : cases) {
    Header h;
    h.sessionInfoOffset = c.offset;
    h.sessionInfoLen = c.length;
    EXPECT_EQ(extract_session_text(View(block), h, c.bound), c.expected) << c.offset << "+" << c.length;
  }
}

// ---------------------------------------------------------------------------------------
// Real data: a race weekend at Spa with the pace car, twelve entries and four sessions.

class SpaSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    text_ = new std::string(test::read_file(HC_TESTDATA_DIR "/irsdk/spa_race_session.yaml"));
  }
  static void TearDownTestSuite() {
    delete text_;
    text_ = nullptr;
  }
  static std::string* text_;
};
std::string* SpaSession::text_ = nullptr;

TEST_F(SpaSession, WeekendAndCar) {
  ASSERT_GT(text_->size(), 40000u);
  SessionData d = parse_session_info(*text_);
  EXPECT_EQ(d.track_name, "Circuit de Spa-Francorchamps");
  EXPECT_DOUBLE_EQ(d.track_length_m, 6930.0);
  EXPECT_EQ(d.pit_speed_limit_kmh, 80.0);
  EXPECT_FALSE(d.incident_limit.has_value());
  EXPECT_EQ(d.fast_repairs_limit, 0);
  EXPECT_EQ(d.driver_car_idx, 10);
  EXPECT_EQ(d.forward_gears, 6);
  EXPECT_EQ(d.redline_rpm, 8500.0);
  EXPECT_EQ(d.shift_rpm, 8050.0);
  EXPECT_EQ(d.tank_litres, 104.0);
  EXPECT_EQ(d.est_lap_time_s, 135.7679);
  EXPECT_TRUE(d.tyre_compounds.empty());
}

TEST_F(SpaSession, Sessions) {
  SessionData d = parse_session_info(*text_);
  struct Expected {
    std::int32_t number;
    std::string type;
    double time_s;
  };
  const Expected expected[] = {{0, "Practice", 3600}, {1, "Open Qualify", 900}, {2, "Warmup", 300}, {3, "Race", 2400}};
  ASSERT_EQ(d.sessions.size(), std::size(expected));
  for (std::size_t i = 0; i < d.sessions.size(); ++i) {
    EXPECT_EQ(d.sessions[i].number, expected[i].number);
    EXPECT_EQ(d.sessions[i].type, expected[i].type);
    EXPECT_EQ(d.sessions[i].time_s, expected[i].time_s);
    EXPECT_FALSE(d.sessions[i].laps.has_value());
  }
}

TEST_F(SpaSession, Drivers) {
  SessionData d = parse_session_info(*text_);
  ASSERT_EQ(d.drivers.size(), 12u);
  for (std::size_t i = 0; i < d.drivers.size(); ++i) {
    EXPECT_EQ(d.drivers[i].car_idx, static_cast<std::int32_t>(i));
    EXPECT_EQ(d.drivers[i].pace_car, i == 0) << i;
    EXPECT_FALSE(d.drivers[i].spectator);
    EXPECT_EQ(d.drivers[i].class_color, "#FFFFFF");
  }
  const DriverEntry& pace = d.drivers[0];
  EXPECT_EQ(pace.user_name, "Pace Car");
  EXPECT_EQ(pace.car_number, "0");
  EXPECT_EQ(pace.car_name, "safety pcporsche911cup");
  EXPECT_EQ(pace.class_short_name, "");
  EXPECT_EQ(pace.class_id, 11);
  EXPECT_EQ(pace.licence, "R 0.00");

  const DriverEntry& player = d.drivers[10];
  EXPECT_EQ(player.user_name, "Scott Velez");
  EXPECT_EQ(player.car_number, "222");
  EXPECT_EQ(player.car_name, "Audi R8 LMS EVO II GT3");
  EXPECT_EQ(player.class_short_name, "Hosted All Cars");
  EXPECT_EQ(player.rating, 3780);
  EXPECT_EQ(player.licence, "B 4.12");
  EXPECT_EQ(player.licence_color, "#00C702");
  EXPECT_EQ(d.drivers[1].user_name, "Ron Gale");
  EXPECT_EQ(d.drivers[1].car_number, "57");
  EXPECT_EQ(d.drivers[1].licence_color, "#0153DB");
}

TEST_F(SpaSession, QualifyingStartPositions) {
  SessionData d = parse_session_info(*text_);
  // Car index -> position counted from 1, in qualifying order.
  const std::int32_t order[] = {2, 9, 3, 6, 4, 7, 1, 8, 5, 11, 10};
  ASSERT_EQ(d.start_positions.size(), std::size(order));
  ASSERT_EQ(d.class_start_positions.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(d.start_positions.at(order[i]), static_cast<std::int32_t>(i + 1)) << order[i];
  }
  EXPECT_EQ(d.class_start_positions.at(2), 1);  // ClassPosition 0
  EXPECT_EQ(d.class_start_positions.at(9), 2);  // ClassPosition 1
  EXPECT_EQ(d.class_start_positions.at(10), 11);
  EXPECT_EQ(d.start_positions.count(0), 0u);  // the pace car did not qualify
}

TEST_F(SpaSession, ThroughTheBlock) {
  // The text as the simulator lays it out: after the header, in a larger area ending in NULs.
  std::vector<std::uint8_t> block(kHeaderSize + text_->size() + 4096, 0);
  std::memcpy(block.data() + kHeaderSize, text_->data(), text_->size());
  Header h;
  h.sessionInfoOffset = static_cast<std::int32_t>(kHeaderSize);
  h.sessionInfoLen = static_cast<std::int32_t>(text_->size() + 4096);
  std::string text = extract_session_text(View(block), h, block.size());
  EXPECT_EQ(text, *text_);
  SessionData d = parse_session_info(text);
  EXPECT_EQ(d.drivers.size(), 12u);
  EXPECT_EQ(d.sessions.size(), 4u);
}

}  // namespace
}  // namespace hc::irsdk
