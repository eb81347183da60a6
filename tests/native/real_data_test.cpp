// The real Monza block (a copy of the simulator's live memory, one driver, a replay playing)
// through the reader, the session parser and the frame builder, checked against values
// read off the file here, byte by byte, without the code under test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "irsdk/frame.h"
#include "irsdk/reader.h"
#include "irsdk/session_info.h"

namespace hc::irsdk {
namespace {

// A file that cannot be opened gives an empty vector, not an error; raw_monza then ends in the
// out_of_range that at() throws on its first read.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- An independent look at the file -----------------------------------------------------

std::int32_t i32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Little-endian whatever the host: bytes 43 01 00 00 give 0x143, which is 323. The sum is kept
  // unsigned so that shifting into the top bit is well defined.
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// The first three fields of a variable's record, at bytes 0, 4 and 8; the offset counts from the
// start of a row, not of the file.
struct RawVar {
  std::int32_t type;
  std::int32_t offset;
  std::int32_t count;
};

struct RawBlock {
  std::vector<std::uint8_t> bytes;
  std::int32_t num_vars = 0;
  std::map<std::string, RawVar> vars;  // by name
  std::size_t row = 0;                 // offset of the newest buffer
  std::string session;                 // the session text up to its NUL (all ASCII here)

  // Widens one element to double so that all types compare alike. An unknown name throws, but the
  // index is not checked against the variable's count: one too large reads the next variable's
  // bytes.
  double value(const std::string& name, std::uint32_t index = 0) const {
    const RawVar& v = vars.at(name);
    std::size_t at = row + static_cast<std::size_t>(v.offset);
    switch (v.type) {
      case 1:
        return bytes.at(at + index);
      case 2:
        return i32_at(bytes, at + 4 * index);
      case 4: {
        float f;
        // Copied because a float's offset in the row need not be aligned for a direct read. Unlike
        // i32_at, this takes the host's byte order.
        std::memcpy(&f, &bytes.at(at + 4 * index), 4);
        return f;
      }
      // ADD_FAILURE marks the test failed but lets it run on, so a value still has to be returned.
      default:
        ADD_FAILURE() << name << " has a type this test does not read";
        return 0;
    }
  }

  // The value of the first line "<indent><key>: <value>" in the session text.
  std::string session_value(const std::string& key) const {
    // The leading space and the colon make the key match whole, not as the tail or the start of a
    // longer one. A key at the very start of a line is not found.
    std::size_t at = session.find(" " + key + ": ");
    if (at == std::string::npos) return {};
    // Skips the space, the key, the colon and the space after it: 11 + 3 = 14 characters for
    // TrackLength.
    at += key.size() + 3;
    return session.substr(at, session.find('\n', at) - at);
  }
};

RawBlock raw_monza() {
  RawBlock raw;
  raw.bytes = read_file(HC_TESTDATA_DIR "/irsdk/monza_live_memory.bin");
  const auto& b = raw.bytes;
  raw.num_vars = i32_at(b, 24);
  std::int32_t var_offset = i32_at(b, 28);
  for (std::int32_t i = 0; i < raw.num_vars; ++i) {
    // Records are 144 bytes apart, so the third one (i = 2) starts 288 bytes into the table.
    std::size_t at = static_cast<std::size_t>(var_offset) + 144 * static_cast<std::size_t>(i);
    // strnlen stops at 32, as a name that fills its field has no NUL to end it.
    const char* name = reinterpret_cast<const char*>(&b.at(at + 16));
    // A repeated name would overwrite the earlier record and leave fewer entries than num_vars,
    // which the test checks.
    raw.vars[std::string(name, strnlen(name, 32))] = {i32_at(b, at), i32_at(b, at + 4), i32_at(b, at + 8)};
  }
  int newest = 0;
  for (int slot = 1; slot < i32_at(b, 32); ++slot) {
    // On equal tick counts the later slot wins: ticks 10, 12, 12 choose slot 2.
    if (i32_at(b, 48 + 16 * slot) >= i32_at(b, 48 + 16 * newest)) newest = slot;
  }
  raw.row = static_cast<std::size_t>(i32_at(b, 52 + 16 * newest));
  const char* text = reinterpret_cast<const char*>(&b.at(static_cast<std::size_t>(i32_at(b, 20))));
  raw.session.assign(text, strnlen(text, static_cast<std::size_t>(i32_at(b, 16))));
  return raw;
}

// ---- The test ----------------------------------------------------------------------------

TEST(RealData, MonzaBlockGivesTheFrameOfItsOwnSessionText) {
  const RawBlock raw = raw_monza();
  ASSERT_EQ(raw.bytes.size(), 1191936u);
  ASSERT_EQ(raw.num_vars, 323);
  ASSERT_EQ(raw.vars.size(), 323u) << "every record has its own name";

  View view{raw.bytes.data(), raw.bytes.size()};
  Header header = read_header(view);
  std::uint64_t bound = read_bound(view, header);
  VarMap vars = build_var_map(view, header, bound);
  EXPECT_EQ(vars.size(), 323u);
  // With both sizes at 323, finding each raw name proves that the two tables hold the same names.
  for (const auto& [name, v] : raw.vars) {
    auto found = vars.find(name);
    ASSERT_NE(found, vars.end()) << name;
    EXPECT_EQ(found->second.offset, static_cast<std::uint32_t>(v.offset)) << name;
    EXPECT_EQ(found->second.count, static_cast<std::uint32_t>(v.count)) << name;
  }

  SessionData session = parse_session_info(extract_session_text(view, header, bound));
  auto row = copy_newest_row(view, bound);
  ASSERT_TRUE(row);
  // The snapshot points at vars, which must stay alive and in place while the frame is built.
  const std::string text = build_frame_json(Snapshot{*row, &vars}, session);
  const nlohmann::json frame = nlohmann::json::parse(text);

  EXPECT_EQ(frame["connected"], true);
  // The literal is needed beside the raw lookup: a key that is not found gives an empty string,
  // which could match an empty name in the frame.
  EXPECT_EQ(frame["trackName"], "Autodromo Nazionale Monza");
  EXPECT_EQ(frame["trackName"], raw.session_value("TrackDisplayName"));
  EXPECT_EQ(raw.session_value("TrackLength"), "5.75 km");
  EXPECT_EQ(frame["trackLengthM"], 5750);
  EXPECT_EQ(raw.session_value("SessionType"), "Offline Testing");
  EXPECT_EQ(frame["sessionType"], "PRACTICE");
  EXPECT_EQ(frame["car"]["redlineRpm"], std::stod(raw.session_value("DriverCarRedLine")));
  EXPECT_EQ(frame["car"]["gearCount"], std::stoi(raw.session_value("DriverCarGearNumForward")));

  // The player's values, rounded to four decimals as every frame number is.
  const nlohmann::json& player = frame["player"];
  const int player_idx = static_cast<int>(raw.value("PlayerCarIdx"));
  EXPECT_EQ(player["carIdx"], player_idx);
  const struct {
    const char* key;
    const char* var;
  } numbers[] = {{"speed", "Speed"}, {"rpm", "RPM"}, {"fuelLevel", "FuelLevel"}, {"lapDistPct", "LapDistPct"}};
  for (const auto& n : numbers) {
    // Rounding to four decimals moves a value by at most half of 0.0001, hence 5e-5.
    EXPECT_NEAR(player[n.key].get<double>(), raw.value(n.var), 5e-5) << n.key;
  }
  EXPECT_EQ(player["gear"], raw.value("Gear"));
  EXPECT_NEAR(frame["sessionTimeOfDay"].get<double>(), raw.value("SessionTimeOfDay"), 5e-5);
  EXPECT_NEAR(frame["trackTemp"].get<double>(), raw.value("TrackTempCrew"), 5e-5);
  // The fallback is what is tested: without a live pressure in the block, the frame must carry the
  // cold one. If LFpressure existed, the next comparison would be against the wrong variable.
  ASSERT_EQ(raw.vars.count("LFpressure"), 0u);
  EXPECT_NEAR(player["tyres"]["lf"]["p"].get<double>(), raw.value("LFcoldPressure"), 5e-5);
  EXPECT_NEAR(player["tyres"]["rr"]["t"][2].get<double>(), raw.value("RRtempCR"), 5e-5);

  // The one driver is the player: written although the replay has it at position 0 and
  // off the lap (lap distance -1).
  ASSERT_EQ(std::stoi(raw.session_value("DriverCarIdx")), player_idx);
  // Must stop the test on failure, since indexing a const JSON array past its end is undefined.
  ASSERT_EQ(frame["cars"].size(), 1u);
  const nlohmann::json& car = frame["cars"][0];
  EXPECT_EQ(car["idx"], player_idx);
  EXPECT_EQ(car["isPlayer"], true);
  EXPECT_EQ(car["isPaceCar"], false);
  EXPECT_EQ(car["name"], raw.session_value("UserName"));
  EXPECT_EQ(car["name"], "George v Rensburg");
  EXPECT_EQ(car["number"], "64") << "the quotes of " << raw.session_value("CarNumber") << " removed";
  EXPECT_EQ(car["carName"], raw.session_value("CarScreenName"));
  // CarIdx variables hold one element per car, so the player's index picks the element.
  EXPECT_EQ(car["pos"], raw.value("CarIdxPosition", static_cast<std::uint32_t>(player_idx)));
  // Exact comparison is fine here, as -1 has an exact float value.
  EXPECT_EQ(raw.value("CarIdxLapDistPct", static_cast<std::uint32_t>(player_idx)), -1.0);
  EXPECT_EQ(car["lapDistPct"], -1);
  // Compares with a JSON null, so the key has to be present: a const object may not be indexed by
  // a missing key.
  EXPECT_EQ(car["lastLap"], nullptr) << "a lap time of -1 is no time";
  EXPECT_EQ(car["startPos"], nullptr) << "the text has no qualifying results";
}

}  // namespace
}  // namespace hc::irsdk
