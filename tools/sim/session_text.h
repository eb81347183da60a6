// The session-information text of the generated race, written the way the simulator writes
// it: "---", then the sections WeekendInfo, SessionInfo, QualifyResultsInfo (once qualifying
// is over), DriverInfo and SplitTimeInfo, each key on its own line, nested blocks indented
// by one space per level, list items as "- " one level in, and "..." as the last line.
// The simulator's text is ISO-8859-1: every character of the UTF-8 texts given here above
// U+00FF is written as "?".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hc::sim {

struct TrackText {
  std::string name;          // TrackName
  std::string display_name;  // TrackDisplayName
  std::string short_name;    // TrackDisplayShortName
  std::string config_name;   // TrackConfigName
  std::string city;
  std::string country;
  double length_km = 0;      // TrackLength "x.xx km"
  double pit_limit_kmh = 0;  // TrackPitSpeedLimit "xx.xx kph"
  int turns = 0;
  double air_temp_c = 0;
  double surface_temp_c = 0;
  std::vector<double> sector_starts;  // SplitTimeInfo, fractions of a lap from 0
};

struct ClassText {
  std::int32_t id = 0;
  std::string short_name;  // CarClassShortName
  std::string car_name;    // CarScreenName
  std::string car_short;   // CarScreenNameShort
  std::string car_path;
  std::int32_t car_id = 0;
  std::uint32_t color = 0xffffff;  // CarClassColor as 0xrrggbb
  double est_lap_time_s = 0;
  int rel_speed = 100;
};

struct DriverText {
  std::int32_t car_idx = 0;
  std::string user_name;  // UTF-8
  std::string initials;
  std::string abbrev;
  std::int32_t user_id = 0;
  std::string car_number;  // written in double quotes
  int class_index = 0;     // into SessionTextInput::classes
  bool pace_car = false;
  std::int32_t rating = 0;
  std::int32_t lic_level = 0;
  std::int32_t lic_sub_level = 0;  // hundredths of the safety rating
  char lic_class = 'R';
  std::uint32_t lic_color = 0xfc0706;
};

// One line of a session's results.
struct ResultText {
  std::int32_t position = 0;        // 1-based in ResultsPositions, 0-based in qualifying results
  std::int32_t class_position = 0;  // 0-based
  std::int32_t car_idx = 0;
  std::int32_t laps_complete = 0;
  std::int32_t fastest_lap = 0;
  double fastest_time = -1;
  double last_time = -1;
  double time = 0;
  std::int32_t incidents = 0;
};

struct SessionText {
  std::int32_t number = 0;
  std::string type;     // SessionType, e.g. "Practice", "Open Qualify", "Race"
  std::string name;     // SessionName, e.g. "PRACTICE"
  double time_s = 0;    // 0 writes "unlimited"
  std::int32_t laps = 0;  // 0 writes "unlimited"
  std::vector<ResultText> results;  // ResultsPositions in order
};

struct SessionTextInput {
  TrackText track;
  std::int32_t incident_limit = 0;
  std::int32_t fast_repairs_limit = 0;
  std::vector<SessionText> sessions;
  std::vector<ResultText> qualify_results;  // QualifyResultsInfo; none leaves the section out
  bool has_qualify_results = false;
  // DriverInfo
  std::int32_t driver_car_idx = 0;
  std::int32_t pace_car_idx = 0;
  double redline_rpm = 0;
  double idle_rpm = 0;
  double shift_rpm = 0;
  double first_rpm = 0;
  double last_rpm = 0;
  double blink_rpm = 0;
  double fuel_max_l = 0;
  double fuel_max_pct = 1;
  std::int32_t forward_gears = 0;
  double est_lap_time_s = 0;
  double pit_track_pct = 0;
  std::vector<std::string> tire_compounds;  // DriverTires
  std::vector<ClassText> classes;
  std::vector<DriverText> drivers;  // the pace car among them
  int num_classes = 1;
};

std::string write_session_text(const SessionTextInput& input);

}  // namespace hc::sim
