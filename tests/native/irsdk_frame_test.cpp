/*
 * Tests the JSON frame built from one telemetry row and the session data. Most tests list a few
 * values, which make_row writes into a simulator block and reads back through the real reader;
 * frame_of then builds the frame text and parsed_frame parses it. Session data is filled in by
 * hand, so telemetry and session sources can be varied separately. Exact spelling, such as number
 * format, escapes and key order, is checked on the text or with ordered_json, which keeps keys as
 * written. The last test runs a recorded block from disk through the same reader calls.
 */
#include "irsdk/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "support/block_builder.h"

namespace hc::irsdk {
namespace {

using nlohmann::ordered_json;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One telemetry value to put in the row: an element of a variable of the given type.
struct Value {
  std::string name;
  VarType type;
  double value;
  // For "CarIdx" variables this is the car index; single-element variables leave it at 0.
  std::uint32_t index = 0;
};

// A copied row with its variable map, made through a real block and the reader. Variables
// whose names begin "CarIdx" hold 64 elements.
struct Row {
  VarMap vars;
  std::vector<std::uint8_t> bytes;
  // The snapshot points at this Row's map, so the Row must outlive it: keep the Row in a local, as
  // frame_of does, and never call this on a temporary whose snapshot is kept.
  Snapshot snapshot() const { return {bytes, &vars}; }
};

// Works in two passes, because the layout must name all variables before the block can be built
// and values written into it. A variable that is not listed is absent from the row, which is how
// the tests get "absent" as distinct from 0.
Row make_row(const std::vector<Value>& values) {
  test::BlockLayout layout;
  std::map<std::string, bool> added;
  for (const Value& v : values) {
    // One variable may come with several values for different elements, as CarIdxLapDistPct does
    // in CarInclusion. It is declared once, with the type of its first value.
    if (added[v.name]) continue;
    added[v.name] = true;
    test::add_var(layout, v.name, v.type, v.name.starts_with("CarIdx") ? 64 : 1);
  }
  test::Block block = test::build_block(layout);
  for (const Value& v : values) block.set(0, v.name, v.value, v.index);
  Row row;
  // The bound comes first since both the variable map and the row copy need it.
  std::uint64_t bound = read_bound(block.view(), block.header);
  row.vars = build_var_map(block.view(), block.header, bound);
  // value() throws if the reader finds no row, so a badly built block fails the test here instead
  // of giving a frame of defaults.
  row.bytes = copy_newest_row(block.view(), bound).value();
  return row;
}

std::string frame_of(const std::vector<Value>& values, const SessionData& session = {}) {
  Row row = make_row(values);
  return build_frame_json(row.snapshot(), session);
}

// Parsing throws on malformed text, so each test that uses this also checks that the frame is
// valid JSON.
ordered_json parsed_frame(const std::vector<Value>& values, const SessionData& session = {}) {
  return ordered_json::parse(frame_of(values, session));
}

DriverEntry driver(std::int32_t car_idx, std::string name = "Driver") {
  DriverEntry d;
  d.car_idx = car_idx;
  d.user_name = std::move(name);
  return d;
}

// Gives the keys in the order of the frame text; with plain nlohmann::json they would come out
// sorted and the order checks would mean nothing.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(FormatNumber, FourDecimalsShortestAndNoExponent) {
  struct Case {
    std::optional<double> value;
    const char* text;
  };
  // The results follow from scaling by 10000, rounding halves away from zero and scaling back:
  // -0.00125 becomes -12.5, then -13, then -0.0013. The sign survives rounding to zero, so
  // -0.00001 gives "-0". NaN, infinity and absent values have no JSON number and give null.
  const Case cases[] = {
      {0.123456, "0.1235"},
      {2.00005, "2.0001"},
      {-2.00005, "-2.0001"},
      {-0.00001, "-0"},
      {-0.0, "-0"},
      {0.0, "0"},
      {0.0001, "0.0001"},
      {0.00004999, "0"},
      {1e20, "100000000000000000000"},
      {-1.5e22, "-15000000000000000000000"},
      {1e23, "100000000000000000000000"},  // the shortest digits, not the exact value
      {1152921504606846976.0, "1152921504606847000"},
      {0.0005, "0.0005"},
      {-0.00125, "-0.0013"},
      {12345.6789, "12345.6789"},
      {3, "3"},
      {172799.5, "172799.5"},
      {72.42048, "72.4205"},
      {0.1 + 0.2, "0.3"},
      {123456789.98765, "123456789.9877"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
      {std::nullopt, "null"},
      {1e305, "null"},  // x * 10000 overflows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.value), c.text) << (c.value ? std::to_string(*c.value) : "absent");
  }
  // The largest finite results are written out in full and read back to the same number.
  EXPECT_EQ(format_number(1.7e300), "17" + std::string(299, '0'));
  // Close to the upper limit: 1.7e304 * 10000 is 1.7e308, which still fits a double, while 1e305
  // in the table above overflows.
  std::string big = format_number(1.7e304);
  // Digits alone: no sign, decimal point or exponent.
  EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
  // Compared with the same scaling and rounding, not with the literal 1.7e304, because multiplying
  // and dividing may change the last bit.
  EXPECT_EQ(std::stod(big), std::round(1.7e304 * 10000.0) / 10000.0);
}

TEST(JsonString, EscapesAndDrops) {
  struct Case {
    std::string text;
    std::string json;
  };
  // A newline is escaped, while tab, carriage return and the other control characters below 0x20
  // in these cases are dropped; 0x7f and UTF-8 bytes pass unchanged. The NUL case gives its length
  // of 7, as the string would otherwise end after "nul".
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\tb", "\"ab\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"two\nlines\r\n", "\"two\\nlines\\n\""},
      {std::string("nul\0x\x1f\x7f", 7), "\"nulx\x7f\""},
      {"Jos\xC3\xA9 \xF0\x9F\x8F\x81", "\"Jos\xC3\xA9 \xF0\x9F\x8F\x81\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

TEST(Frame, EmptyInputsGiveTheFullFrameOfDefaults) {
  const std::string tyre = R"({"t":[null,null,null],"w":[null,null,null],"p":null})";
  // Written out in full because absent values do not share one default: speed and rpm become null,
  // but gear, lap, carLeftRight and engineWarnings become 0, and abs, inGarage and onPitRoad
  // become false. A reader of the frame can tell "unknown" from 0 only for the first kind.
  const std::string expected =
      R"({"connected":true,"demo":false,"sessionType":"PRACTICE","sessionTimeRemain":null,)"
      R"("sessionLapsTotal":null,"sessionTimeTotal":null,"sessionTimeOfDay":null,"airTemp":null,)"
      R"("trackTemp":null,"humidity":null,"precipitation":null,"trackWetness":null,"incidents":null,)"
      R"("incidentLimit":null,"sessionFlags":null,"pitSpeedKmh":null,"fastRepairsLimit":null,)"
      R"("trackName":"","trackLengthM":0,"tires":[],)"
      R"("car":{"redlineRpm":0,"shiftRpm":0,"gearCount":null,"fuelMaxL":0},)"
      R"("player":{"carIdx":0,"speed":null,"rpm":null,"throttle":null,"brake":null,"fuelLevel":null,)"
      R"("lapDistPct":null,"lapCurrent":null,"deltaBest":null,"yawNorth":null,"windDir":null,)"
      R"("windVel":null,"steer":null,"steerMax":null,"clutch":null,"throttleRaw":null,"pitSvFuel":null,)"
      R"("pitRepairLeft":null,"pitOptRepairLeft":null,"gear":0,"lap":0,"lapLast":null,"lapBest":null,)"
      R"("refLap":null,"deltaBestOk":false,"carLeftRight":0,"abs":false,"inGarage":false,)"
      R"("engineWarnings":0,"pitSvFlags":null,"fastRepairsUsed":null,"tyres":{"lf":)" +
      tyre + R"(,"rf":)" + tyre + R"(,"lr":)" + tyre + R"(,"rr":)" + tyre +
      R"(},"onPitRoad":false},"cars":[]})";
  // An empty map and, below, a null map pointer must give the same frame.
  VarMap none;
  EXPECT_EQ(build_frame_json(Snapshot{{}, &none}, SessionData{}), expected);
  EXPECT_EQ(build_frame_json(Snapshot{{}, nullptr}, SessionData{}), expected);
}

TEST(Frame, EveryKeyInOrderWithACar) {
  SessionData session;
  // Car 0 is the player's when nothing names another, so it is listed even though the row holds no
  // telemetry for it.
  session.drivers.push_back(driver(0));
  ordered_json frame = parsed_frame({}, session);
  EXPECT_EQ(keys_of(frame),
            (std::vector<std::string>{"connected", "demo", "sessionType", "sessionTimeRemain", "sessionLapsTotal",
                                      "sessionTimeTotal", "sessionTimeOfDay", "airTemp", "trackTemp", "humidity",
                                      "precipitation", "trackWetness", "incidents", "incidentLimit", "sessionFlags",
                                      "pitSpeedKmh", "fastRepairsLimit", "trackName", "trackLengthM", "tires", "car",
                                      "player", "cars"}));
  ASSERT_EQ(frame["cars"].size(), 1u);
  EXPECT_EQ(keys_of(frame["cars"][0]),
            (std::vector<std::string>{"idx", "name", "carName", "number", "classId", "classColor", "className",
                                      "iRating", "license", "licColor", "isPaceCar", "isPlayer", "pos", "classPos",
                                      "startPos", "classStartPos", "lap", "lapDistPct", "lastLap", "bestLap", "onPit",
                                      "f2Time", "estTime", "tire"}));
  EXPECT_EQ(frame["cars"][0]["lapDistPct"], -1) << "absent distance is -1";
  EXPECT_EQ(frame["cars"][0]["startPos"], nullptr);
}

TEST(Frame, SessionTypeFromTheCurrentSession) {
  SessionData session;
  // The fields are session number, type, time in seconds and laps. The list covers both a missing
  // time and a missing lap count.
  session.sessions = {{0, "Practice", 3600.0, std::nullopt}, {1, "Qualify", 0.0, 2}, {2, "Race", std::nullopt, 30}};
  struct Case {
    std::optional<double> session_num;
    const char* type;
    ordered_json laps;
    ordered_json time;
  };
  // Number 5 matches no session and gives the defaults; it does not fall back to session 0 as an
  // absent SessionNum does.
  const Case cases[] = {
      {2.0, "RACE", 30, nullptr},
      {std::nullopt, "PRACTICE", nullptr, 3600},  // SessionNum absent: session 0
      {1.0, "QUALIFY", 2, nullptr},                // a session time of 0 is no time
      {5.0, "PRACTICE", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<Value> values;
    // Left out of the row when empty, since a written 0 would not test absence.
    if (c.session_num) values.push_back({"SessionNum", VarType::Int, *c.session_num});
    ordered_json frame = parsed_frame(values, session);
    EXPECT_EQ(frame["sessionType"], c.type);
    EXPECT_EQ(frame["sessionLapsTotal"], c.laps) << c.type;
    EXPECT_EQ(frame["sessionTimeTotal"], c.time) << c.type;
  }
}

TEST(Frame, SessionTypeWords) {
  struct Case {
    const char* type;
    const char* word;
  };
  // The words are found anywhere in the type, in either letter case, and a type with none of them
  // counts as PRACTICE. Two literals are split because a hex escape takes in all hex digits that
  // follow: "\xB0FY" would swallow the F, and "\x80CE" both letters.
  const Case cases[] = {
      {"Lone Qualify", "QUALIFY"},
      {"Offline Testing", "PRACTICE"},
      {"Heat Race", "RACE"},
      {"QUALIFY RACE", "RACE"},  // race is tested first
      {"Warmup", "WARMUP"},
      {"OPEN PRACTICE", "PRACTICE"},
      {"", "PRACTICE"},
      {"Course \xC3\x89TAPE RACE", "RACE"},    // letters outside ASCII do not disturb the words
      {"QUAL\xC4\xB0" "FY", "PRACTICE"},       // U+0130 lowers to "i" and a combining dot
      {"R\xC3\x80" "CE", "PRACTICE"},          // U+00C0 lowers to U+00E0, not to "a"
  };
  for (const Case& c : cases) {
    SessionData session;
    session.sessions = {{0, c.type, std::nullopt, std::nullopt}};
    EXPECT_EQ(parsed_frame({}, session)["sessionType"], c.word) << c.type;
  }
}

TEST(Frame, SessionTimeLimits) {
  struct Case {
    double value;
    ordered_json remain;  // from "SessionTimeRemain"
    ordered_json total;   // the same value as the session's time
  };
  // Both fields need a value below 172800, so 172799.5 passes and 172800 gives null. They differ
  // at 0: no time remaining is a valid answer, but a session length of 0 means there is none.
  const Case cases[] = {
      {604800, nullptr, nullptr}, {0, 0, nullptr},         {-1, nullptr, nullptr},
      {172799.5, 172799.5, 172799.5}, {172800, nullptr, nullptr}, {kNaN, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SessionData session;
    session.sessions = {{0, "Race", c.value, std::nullopt}};
    ordered_json frame = parsed_frame({{"SessionTimeRemain", VarType::Double, c.value}}, session);
    EXPECT_EQ(frame["sessionTimeRemain"], c.remain) << c.value;
    EXPECT_EQ(frame["sessionTimeTotal"], c.total) << c.value;
  }
}

TEST(Frame, WholeNumbersAndFlags) {
  // Integer and flag fields treat NaN differently: carLeftRight becomes 0, but onPitRoad becomes
  // true because NaN is not equal to 0. The session flags are a bit pattern, so the negative
  // 32-bit value -2147483648 is written unsigned as 2147483648, while engineWarnings keeps its
  // sign.
  std::string frame = frame_of({
      {"SessionFlags", VarType::BitField, -2147483648.0},
      {"Gear", VarType::Float, 3e9},                  // clamped
      {"Lap", VarType::Double, -2.7},                 // truncated toward zero
      {"CarLeftRight", VarType::Float, kNaN},         // NaN gives 0
      {"EngineWarnings", VarType::Double, -1e300},    // clamped
      {"TrackWetness", VarType::Int, 3},
      {"PlayerCarMyIncidentCount", VarType::Int, 0},
      {"OnPitRoad", VarType::Float, kNaN},            // a NaN is not 0
      {"IsInGarage", VarType::Bool, 0},
      {"BrakeABSactive", VarType::Bool, 2},
  });
  // Each piece includes the character after the value, so a longer number cannot match: "lap":-2.7
  // would not contain "lap":-2 followed by a comma.
  for (const char* piece : {R"("sessionFlags":2147483648,)", R"("gear":2147483647,)", R"("lap":-2,)",
                            R"("carLeftRight":0,)", R"("engineWarnings":-2147483648,)", R"("trackWetness":3,)",
                            R"("incidents":0,)", R"("onPitRoad":true})", R"("inGarage":false,)", R"("abs":true,)"}) {
    EXPECT_NE(frame.find(piece), std::string::npos) << piece;
  }
  // 0x10000200 is 268435456 + 512 = 268435968, written as a whole number without an exponent.
  EXPECT_NE(frame_of({{"SessionFlags", VarType::BitField, 0x10000200}}).find(R"("sessionFlags":268435968,)"),
            std::string::npos);
}

TEST(Frame, SessionDataValues) {
  SessionData session;
  session.track_name = "Circuit \"A\"\n";
  session.track_length_m = 6807.52512;
  session.pit_speed_limit_kmh = 72.42048;
  session.incident_limit = 17;
  // Zero is a real limit here and stays 0, unlike the zero gear count further down, which becomes
  // null.
  session.fast_repairs_limit = 0;
  session.tyre_compounds = {"Hard", "Wet"};
  session.forward_gears = 6;
  session.redline_rpm = 7500.5;
  session.tank_litres = 100;
  std::string frame = frame_of({}, session);
  for (const char* piece : {R"("trackName":"Circuit \"A\"\n",)", R"("trackLengthM":6807.5251,)",
                            R"("pitSpeedKmh":72.4205,)", R"("incidentLimit":17,)", R"("fastRepairsLimit":0,)",
                            R"("tires":["Hard","Wet"],)",
                            R"("car":{"redlineRpm":7500.5,"shiftRpm":0,"gearCount":6,"fuelMaxL":100},)"}) {
    EXPECT_NE(frame.find(piece), std::string::npos) << piece;
  }
  // The newline in the track name must appear only as an escape, so that the frame stays on one
  // line.
  EXPECT_EQ(frame.find('\n'), std::string::npos);
  // A negative pit speed and a gear count of 0 count as unknown.
  session.pit_speed_limit_kmh = -3;
  session.forward_gears = 0;
  ordered_json parsed = parsed_frame({}, session);
  EXPECT_EQ(parsed["pitSpeedKmh"], nullptr);
  EXPECT_EQ(parsed["car"]["gearCount"], nullptr);
}

TEST(Frame, ReferenceLap) {
  struct Case {
    std::optional<double> best;
    std::optional<double> last;
    double estimate;
    ordered_json ref;
  };
  // The reference is the first positive time among best lap, last lap and estimate, or null if
  // there is none. With best -1 and last 0 the estimate 95.5 is used. The lap times are exact in
  // single precision, so they survive the Float variables and can be compared with ==.
  const Case cases[] = {
      {90.5, 91.0, 95.5, 90.5},   {std::nullopt, 91.0, 95.5, 91.0}, {-1.0, 0.0, 95.5, 95.5},
      {std::nullopt, std::nullopt, 95.5, 95.5}, {0.0, std::nullopt, 0.0, nullptr}, {std::nullopt, std::nullopt, -5, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<Value> values;
    if (c.best) values.push_back({"LapBestLapTime", VarType::Float, *c.best});
    if (c.last) values.push_back({"LapLastLapTime", VarType::Float, *c.last});
    SessionData session;
    session.est_lap_time_s = c.estimate;
    ordered_json player = parsed_frame(values, session)["player"];
    EXPECT_EQ(player["refLap"], c.ref);
    // Both branches are wrapped in ordered_json because the conditional operator needs one common
    // type for a number and null.
    EXPECT_EQ(player["lapBest"], c.best && *c.best > 0 ? ordered_json(*c.best) : ordered_json(nullptr));
    EXPECT_EQ(player["lapLast"], c.last && *c.last > 0 ? ordered_json(*c.last) : ordered_json(nullptr));
  }
}

TEST(Frame, TyresAndPlayerValues) {
  // LF has just a cold pressure, which stands in for the missing one; RF has both, and 170.5 wins
  // over 150. RR has neither and gives null.
  ordered_json player = parsed_frame({
      {"LFcoldPressure", VarType::Float, 150.25},
      {"RFpressure", VarType::Float, 170.5},
      {"RFcoldPressure", VarType::Float, 150.0},
      {"RRtempCM", VarType::Float, 80.125},
      {"LRwearR", VarType::Float, 0.5},
      {"Speed", VarType::Float, 12.5},
      {"TrackTemp", VarType::Float, 30.0},
  })["player"];
  EXPECT_EQ(keys_of(player["tyres"]), (std::vector<std::string>{"lf", "rf", "lr", "rr"}));
  EXPECT_EQ(player["tyres"]["lf"]["p"], 150.25);
  EXPECT_EQ(player["tyres"]["rf"]["p"], 170.5);
  EXPECT_EQ(player["tyres"]["rr"]["p"], nullptr);
  // The three slots run from L to R with M in the middle: RRtempCM fills the second and LRwearR
  // the third, and slots without a variable stay null.
  EXPECT_EQ(player["tyres"]["rr"]["t"], ordered_json::parse("[null,80.125,null]"));
  EXPECT_EQ(player["tyres"]["lr"]["w"], ordered_json::parse("[null,null,0.5]"));
  EXPECT_EQ(player["speed"], 12.5);

  // TrackTemp is used alone here; in the next check TrackTempCrew takes precedence over it.
  EXPECT_EQ(parsed_frame({{"TrackTemp", VarType::Float, 30.0}})["trackTemp"], 30);
  EXPECT_EQ(parsed_frame({{"TrackTemp", VarType::Float, 30.0}, {"TrackTempCrew", VarType::Float, 31.5}})["trackTemp"],
            31.5);
}

TEST(Frame, CarInclusion) {
  SessionData session;
  session.driver_car_idx = 9;
  DriverEntry spectator = driver(4, "Spectator");
  spectator.spectator = true;
  // Car arrays have elements 0 to 63, so indexes 64 and -1 are left out. The spectator is left out
  // although its distance of 0.5 puts it on track.
  session.drivers = {driver(1, "Racing"),  driver(2, "OnTrack"), driver(3, "Gone"),     spectator,
                     driver(64, "Out"),    driver(-1, "Neg"),    driver(9, "Player"),   driver(5, "NaN"),
                     driver(1, "Twin")};
  session.start_positions = {{1, 4}};
  session.class_start_positions = {{1, 2}};
  // A car stays in if it has a position, is on track (distance not below 0) or is the player's.
  // "Racing" is kept by position 3 despite distance -1, "Player" despite having neither, and
  // "Gone" has nothing to keep it. NaN is not below 0, so that car stays too.
  std::vector<Value> values = {
      {"CarIdxPosition", VarType::Int, 3, 1},
      {"CarIdxLapDistPct", VarType::Float, -1, 1},
      {"CarIdxLapDistPct", VarType::Float, 0, 2},  // on track at the line
      {"CarIdxLapDistPct", VarType::Float, -1, 3},
      {"CarIdxLapDistPct", VarType::Float, 0.5, 4},
      {"CarIdxLapDistPct", VarType::Float, -1, 9},
      {"CarIdxLapDistPct", VarType::Float, kNaN, 5},
      {"CarIdxLastLapTime", VarType::Float, 0, 1},
      {"CarIdxBestLapTime", VarType::Float, 88.25, 1},
      {"CarIdxTireCompound", VarType::Int, 1, 1},
  };
  ordered_json cars = parsed_frame(values, session)["cars"];
  std::vector<std::string> names;
  for (const auto& car : cars) names.push_back(car["name"]);
  // Cars keep the order of the driver list, and a second driver with the same index is listed as
  // well: "Twin" shares car 1 with "Racing".
  EXPECT_EQ(names, (std::vector<std::string>{"Racing", "OnTrack", "Player", "NaN", "Twin"}));
  ASSERT_EQ(cars.size(), 5u);
  EXPECT_EQ(cars[0]["pos"], 3);
  EXPECT_EQ(cars[0]["startPos"], 4);
  EXPECT_EQ(cars[0]["classStartPos"], 2);
  // A lap time of 0 means no lap yet and gives null.
  EXPECT_EQ(cars[0]["lastLap"], nullptr);
  EXPECT_EQ(cars[0]["bestLap"], 88.25);
  EXPECT_EQ(cars[0]["tire"], 1);
  EXPECT_EQ(cars[1]["tire"], 0) << "present arrays give their element";
  EXPECT_EQ(cars[2]["isPlayer"], true) << "the player's car from the session data";
  EXPECT_EQ(cars[0]["isPlayer"], false);
  // NaN gives null, whereas a missing distance array gives -1.
  EXPECT_EQ(cars[3]["lapDistPct"], nullptr);

  // "PlayerCarIdx" in the row takes precedence over the session data's driver car index.
  values.push_back({"PlayerCarIdx", VarType::Int, 3});
  ordered_json frame = parsed_frame(values, session);
  EXPECT_EQ(frame["player"]["carIdx"], 3);
  names.clear();
  for (const auto& car : frame["cars"]) names.push_back(car["name"]);
  // With car 3 as the player's, "Gone" enters the list and "Player", off track and without a
  // position, drops out.
  EXPECT_EQ(names, (std::vector<std::string>{"Racing", "OnTrack", "Gone", "NaN", "Twin"}));
}

TEST(Frame, DriverTextsAreEscaped) {
  SessionData session;
  DriverEntry d = driver(0, "Tab\tand \"quote\"");
  // The car number is text, so its leading zero must survive.
  d.car_number = "07";
  d.class_color = "#FFDA59";
  d.licence = "A 4.99";
  d.pace_car = true;
  session.drivers = {d};
  std::string frame = frame_of({}, session);
  // The tab disappears and the quotes are escaped, as in the JsonString cases.
  EXPECT_NE(frame.find(R"("name":"Taband \"quote\"","carName":"","number":"07","classId":0,"classColor":"#FFDA59")"),
            std::string::npos);
  EXPECT_NE(frame.find(R"("license":"A 4.99","licColor":"","isPaceCar":true,"isPlayer":true)"), std::string::npos);
}

TEST(DisconnectedFrame, ExactText) {
  // Cars and player are present but empty, so a reader can still open both keys while
  // disconnected.
  EXPECT_EQ(disconnected_frame(), R"({"connected":false,"demo":false,"cars":[],"player":{}})");
  EXPECT_EQ(disconnected_frame().size(), 54u);
}

TEST(Frame, MonzaRowWithoutSessionData) {
  std::ifstream in(std::string(HC_TESTDATA_DIR) + "/irsdk/monza_live_memory.bin", std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The view refers to bytes without owning them, so bytes must stay alive and unchanged while the
  // reader calls run.
  View view{bytes.data(), bytes.size()};
  Header header = read_header(view);
  std::uint64_t bound = read_bound(view, header);
  VarMap vars = build_var_map(view, header, bound);
  auto row = copy_newest_row(view, bound);
  // Stops here if no row was copied, before the dereference below.
  ASSERT_TRUE(row);
  ordered_json frame = ordered_json::parse(build_frame_json(Snapshot{*row, &vars}, SessionData{}));
  EXPECT_EQ(frame["sessionFlags"], 268435968);
  EXPECT_EQ(frame["player"]["carIdx"], 0);
  EXPECT_TRUE(frame["sessionTimeOfDay"].is_number());
  EXPECT_TRUE(frame["player"]["tyres"]["lf"]["p"].is_number()) << "cold pressure stands in";
  // Cars come from the session's driver list, so without session data the list is empty whatever
  // the row holds.
  EXPECT_EQ(frame["cars"].size(), 0u);
}

}  // namespace
}  // namespace hc::irsdk
