// The real Monza block (a copy of the simulator's live memory, one driver, a replay playing)
// through the reader, the session parser and the frame builder, checked against values
// read off the file here, byte by byte, without the code under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "irsdk/frame.h"
#include "irsdk/reader.h"
#include "irsdk/session_info.h"
#include "support/raw_file.h"

namespace hc::irsdk {
namespace {

TEST(RealData, MonzaBlockGivesTheFrameOfItsOwnSessionText) {
  const test::RawFile raw = test::read_raw_file(HC_TESTDATA_DIR "/irsdk/monza_live_memory.bin");
  ASSERT_EQ(raw.bytes.size(), 1191936u);
  ASSERT_EQ(raw.num_vars(), 323);
  const std::size_t row_at = raw.newest_buffer();
  auto value = [&](const std::string& name, std::uint32_t index = 0) { return raw.value(row_at, name, index); };
  ASSERT_EQ(raw.vars.size(), 323u) << "every record has its own name";

  View view{raw.bytes.data(), raw.bytes.size()};
  Header header = read_header(view);
  std::uint64_t bound = read_bound(view, header);
  VarMap vars = build_var_map(view, header, bound);
  EXPECT_EQ(vars.size(), 323u);
  for (const auto& [name, v] : raw.vars) {
    auto found = vars.find(name);
    ASSERT_NE(found, vars.end()) << name;
    EXPECT_EQ(found->second.offset, static_cast<std::uint32_t>(v.offset)) << name;
    EXPECT_EQ(found->second.count, static_cast<std::uint32_t>(v.count)) << name;
  }

  SessionData session = parse_session_info(extract_session_text(view, header, bound));
  auto row = copy_newest_row(view, bound);
  ASSERT_TRUE(row);
  const std::string text = build_frame_json(Snapshot{*row, &vars}, session);
  const nlohmann::json frame = nlohmann::json::parse(text);

  EXPECT_EQ(frame["connected"], true);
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
  const int player_idx = static_cast<int>(value("PlayerCarIdx"));
  EXPECT_EQ(player["carIdx"], player_idx);
  const struct {
    const char* key;
    const char* var;
  } numbers[] = {{"speed", "Speed"}, {"rpm", "RPM"}, {"fuelLevel", "FuelLevel"}, {"lapDistPct", "LapDistPct"}};
  for (const auto& n : numbers) {
    EXPECT_NEAR(player[n.key].get<double>(), value(n.var), 5e-5) << n.key;
  }
  EXPECT_EQ(player["gear"], value("Gear"));
  EXPECT_NEAR(frame["sessionTimeOfDay"].get<double>(), value("SessionTimeOfDay"), 5e-5);
  EXPECT_NEAR(frame["trackTemp"].get<double>(), value("TrackTempCrew"), 5e-5);
  ASSERT_EQ(raw.vars.count("LFpressure"), 0u);
  EXPECT_NEAR(player["tyres"]["lf"]["p"].get<double>(), value("LFcoldPressure"), 5e-5);
  EXPECT_NEAR(player["tyres"]["rr"]["t"][2].get<double>(), value("RRtempCR"), 5e-5);

  // The one driver is the player: written although the replay has it at position 0 and
  // off the lap (lap distance -1).
  ASSERT_EQ(std::stoi(raw.session_value("DriverCarIdx")), player_idx);
  ASSERT_EQ(frame["cars"].size(), 1u);
  const nlohmann::json& car = frame["cars"][0];
  EXPECT_EQ(car["idx"], player_idx);
  EXPECT_EQ(car["isPlayer"], true);
  EXPECT_EQ(car["isPaceCar"], false);
  EXPECT_EQ(car["name"], raw.session_value("UserName"));
  EXPECT_EQ(car["name"], "George v Rensburg");
  EXPECT_EQ(car["number"], "64") << "the quotes of " << raw.session_value("CarNumber") << " removed";
  EXPECT_EQ(car["carName"], raw.session_value("CarScreenName"));
  EXPECT_EQ(car["pos"], value("CarIdxPosition", static_cast<std::uint32_t>(player_idx)));
  EXPECT_EQ(value("CarIdxLapDistPct", static_cast<std::uint32_t>(player_idx)), -1.0);
  EXPECT_EQ(car["lapDistPct"], -1);
  EXPECT_EQ(car["lastLap"], nullptr) << "a lap time of -1 is no time";
  EXPECT_EQ(car["startPos"], nullptr) << "the text has no qualifying results";
}

}  // namespace
}  // namespace hc::irsdk
