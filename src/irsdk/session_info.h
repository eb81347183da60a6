// The session-information text of the simulator's block: an indented, YAML-like description
// of the event. This is a small line reader, not a YAML parser: it knows the sections
// WeekendInfo, SessionInfo, DriverInfo and QualifyResultsInfo, the lists Sessions (by their
// "- SessionNum" lines), Drivers, DriverTires and Results, and a fixed set of keys; every
// other line is skipped. It never fails: what it cannot place keeps its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "irsdk/numbers.h"
#include "irsdk/reader.h"

namespace hc::irsdk {

struct SessionEntry {
  std::int32_t number = 0;             // "- SessionNum"
  std::string type;                    // "SessionType", unchanged
  std::optional<double> time_s;        // "SessionTime"; absent when unlimited
  std::optional<std::int32_t> laps;    // "SessionLaps"; absent when unlimited
};

struct DriverEntry {
  std::string user_name;       // "UserName", unquoted
  std::string car_number;      // "CarNumber", unquoted
  std::string class_color;     // "CarClassColor", colour rule
  std::string licence;         // "LicString", unchanged
  std::string licence_color;   // "LicColor", colour rule
  std::string car_name;        // "CarScreenName", unquoted
  std::string class_short_name;  // "CarClassShortName", unquoted
  std::int32_t car_idx = 0;    // "CarIdx"
  std::int32_t class_id = 0;   // "CarClassID"
  std::int32_t rating = 0;     // "IRating"
  bool pace_car = false;       // "CarIsPaceCar" not 0
  bool spectator = false;      // "IsSpectator" not 0
};

struct SessionData {
  std::string track_name;                    // WeekendInfo TrackDisplayName
  double track_length_m = 0;                 // WeekendInfo TrackLength
  double pit_speed_limit_kmh = 0;            // WeekendInfo TrackPitSpeedLimit
  std::optional<std::int32_t> incident_limit;      // WeekendInfo IncidentLimit
  std::optional<std::int32_t> fast_repairs_limit;  // WeekendInfo FastRepairsLimit
  std::vector<SessionEntry> sessions;        // SessionInfo, in text order
  std::int32_t driver_car_idx = 0;           // DriverInfo DriverCarIdx
  std::int32_t forward_gears = 0;            // DriverInfo DriverCarGearNumForward
  double redline_rpm = 0;                    // DriverInfo DriverCarRedLine
  double shift_rpm = 0;                      // DriverInfo DriverCarSLShiftRPM
  double tank_litres = 0;                    // DriverInfo DriverCarFuelMaxLtr
  double est_lap_time_s = 0;                 // DriverInfo DriverCarEstLapTime
  std::vector<std::string> tyre_compounds;   // DriverInfo DriverTires TireCompoundType
  std::vector<DriverEntry> drivers;          // DriverInfo Drivers, in text order
  std::unordered_map<std::int32_t, std::int32_t> start_positions;        // Results Position + 1
  std::unordered_map<std::int32_t, std::int32_t> class_start_positions;  // Results ClassPosition + 1
};

// The text of the block's session-information area: [sessionInfoOffset, + sessionInfoLen)
// cut at the first NUL, each byte read as ISO-8859-1 and stored as UTF-8. Empty when the
// area does not fit the bound or its pages cannot be read.
std::string extract_session_text(View view, const Header& header, std::uint64_t bound);

SessionData parse_session_info(std::string_view text);

// Value rules, usable on their own.
double parse_number_prefix(std::string_view value);   // number rule
std::int32_t parse_whole_number(std::string_view value);  // whole-number rule
std::string unquote(std::string_view value);
std::string parse_color(std::string_view value);      // "#RRGGBB", "#FFFFFF" on failure

}  // namespace hc::irsdk
