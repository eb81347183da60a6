/*
 * Turns one telemetry row and the parsed session data into a single JSON object, appended piece by
 * piece to one string. build_frame_json drives the work: it settles the current session and the
 * player's car index, writes the top-level keys, then hands the same string to append_car,
 * append_player and append_cars. Row values arrive as optional doubles looked up by variable name,
 * and the small helpers turn an absent one into null, 0, false or a fallback, so that its key is
 * still written. The output helpers only append, so the order of calls is the order of the text,
 * and the caller places the commas by choosing between first_key and key. The one thing kept
 * between frames is the length of the last one, held per thread.
 */
#include "irsdk/frame.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "irsdk/numbers.h"
#include "text/double_text.h"

namespace hc::irsdk {

namespace {

// What a frame's text reserves at first: the size of the last frame built on this thread
// (the next one is about as long), at least kFrameReserve; so the text grows at most once.
constexpr std::size_t kFrameReserve = 8192;
constexpr std::size_t kFrameReserveSpare = 1024;  // for a few more characters than last time
// Thread-local, so it needs no lock. It starts at 0, which makes the first frame on a thread
// reserve kFrameReserve.
thread_local std::size_t last_frame_bytes = 0;
constexpr double kSessionSecondsLimit = 172800.0;  // two days: larger times mean "none"
// Highest car index that append_cars writes, so 0 to 63 pass: 64 cars.
constexpr std::int32_t kMaxCarIdx = 63;

// ---- Pieces of the text ----------------------------------------------------------------

// `,"name":` — every key but the first of an object, put together first and appended at
// once: a frame has about 1,600 keys at 64 cars.
void key(std::string& out, std::string_view name) {
  // Holds a name of up to 60 bytes plus the 4 bytes of comma, two quotes and colon.
  char piece[64];
  // Longer names skip the buffer and give the same text through separate appends. Neither path
  // escapes the name, so a name must not contain quotes, backslashes or control characters.
  if (name.size() > sizeof piece - 4) {
    out.append(",\"", 2).append(name).append("\":", 2);
    return;
  }
  piece[0] = ',';
  piece[1] = '"';
  std::memcpy(piece + 2, name.data(), name.size());
  piece[name.size() + 2] = '"';
  piece[name.size() + 3] = ':';
  out.append(piece, name.size() + 4);
}

// `"name":` — the first key of an object.
void first_key(std::string& out, std::string_view name) {
  out.push_back('"');
  out.append(name);
  out.append("\":", 2);
}

// Takes 64 bits so that both signed 32-bit values and the unsigned session flags fit without
// changing sign.
void append_whole(std::string& out, std::int64_t value) {
  char buffer[24];
  // The longest 64-bit value has 20 characters with its sign, so 24 bytes always suffice and the
  // error code needs no check. to_chars writes no terminator; result.ptr marks the end.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void append_whole_or_null(std::string& out, std::optional<std::int32_t> value) {
  if (value) {
    append_whole(out, *value);
  } else {
    out.append("null");
  }
}

// ---- Values from the row -----------------------------------------------------------------

std::optional<double> var(const Snapshot& s, std::string_view name, std::uint32_t index = 0) {
  // Gives nothing for an unknown name, an index past the variable's count or an element outside
  // the row, so callers need no bounds checks of their own.
  return get_var(s, name, index);
}

// A telemetry value as a whole number: truncated and clamped, 0 when absent.
std::int32_t whole(const Snapshot& s, std::string_view name, std::uint32_t index = 0) {
  auto value = var(s, name, index);
  return value ? to_whole(*value) : 0;
}

// Unlike whole, keeps "absent" apart from a real 0, so the key can show null. A NaN that is
// present still becomes 0 through to_whole.
std::optional<std::int32_t> whole_or_null(const Snapshot& s, std::string_view name, std::uint32_t index = 0) {
  auto value = var(s, name, index);
  if (!value) return std::nullopt;
  return to_whole(*value);
}

// Present and not 0; a NaN is not 0.
bool flag(const Snapshot& s, std::string_view name, std::uint32_t index = 0) {
  auto value = var(s, name, index);
  return value && *value != 0.0;
}

// For values where 0 or less means "none", such as lap times: 92.5 passes, 0 and -1 become null. A
// NaN fails the comparison and is dropped too.
std::optional<double> positive(std::optional<double> value) {
  if (value && *value > 0.0) return value;
  return std::nullopt;
}

// ---- Session type ----------------------------------------------------------------------

// The session type in lower case, for the word tests below. Of the whole Unicode lower-case
// mapping (SpecialCasing included) only A-Z, U+0130 (to "i" and U+0307) and U+212A (to "k")
// give ASCII; every other character lowers to characters outside ASCII, which can never be
// part of the ASCII words tested. So lowering A-Z, mapping those two and copying everything
// else unchanged decides every text exactly as full lower-casing would.
std::string lower_case_for_words(std::string_view text) {
  std::string out;
  // The spare bytes are for U+0130, which grows from two bytes to three; the string still grows by
  // itself if there are more of them.
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Near the end of the text substr returns fewer bytes than asked for, which then compare
    // unequal, so a cut-off sequence is copied byte by byte and nothing past the end is read.
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (text.substr(i, 2) == "\xC4\xB0") {  // U+0130 capital I with dot above
      // Two input bytes are used up here: one is skipped by the extra increment, the other by the
      // loop.
      out.append("i\xCC\x87");
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A Kelvin sign
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Looks for the words anywhere in the type, and the first hit in the order race, qualify, warmup
// wins: "Lone Qualify" gives QUALIFY. No session or no hit gives PRACTICE. The results are
// literals, so the returned view outlives the local string.
std::string_view session_type_word(const SessionEntry* current) {
  if (current == nullptr) return "PRACTICE";
  std::string t = lower_case_for_words(current->type);
  if (t.find("race") != std::string::npos) return "RACE";
  if (t.find("qualify") != std::string::npos) return "QUALIFY";
  if (t.find("warmup") != std::string::npos) return "WARMUP";
  return "PRACTICE";
}

// An absent SessionNum reads as 0 and so selects the session numbered 0. The first matching entry
// wins. The pointer leads into session.sessions and holds only while that list is unchanged; it is
// null when no number matches.
const SessionEntry* current_session(const Snapshot& s, const SessionData& session) {
  std::int32_t number = whole(s, "SessionNum");
  for (const SessionEntry& entry : session.sessions) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

// ---- Tyres -------------------------------------------------------------------------------

struct Corner {
  // The name written to the JSON; the other members are telemetry variable names to look up in the
  // row.
  std::string_view key;
  std::array<std::string_view, 3> temps;
  std::array<std::string_view, 3> wear;
  std::string_view pressure;
  std::string_view cold_pressure;
};

// The order here is the order of the corners in the text.
constexpr std::array<Corner, 4> kCorners = {{
    {"lf", {"LFtempCL", "LFtempCM", "LFtempCR"}, {"LFwearL", "LFwearM", "LFwearR"}, "LFpressure", "LFcoldPressure"},
    {"rf", {"RFtempCL", "RFtempCM", "RFtempCR"}, {"RFwearL", "RFwearM", "RFwearR"}, "RFpressure", "RFcoldPressure"},
    {"lr", {"LRtempCL", "LRtempCM", "LRtempCR"}, {"LRwearL", "LRwearM", "LRwearR"}, "LRpressure", "LRcoldPressure"},
    {"rr", {"RRtempCL", "RRtempCM", "RRtempCR"}, {"RRwearL", "RRwearM", "RRwearR"}, "RRpressure", "RRcoldPressure"},
}};

// Writes exactly three elements; a missing reading becomes null in its place, as in
// [80.5,null,81], so the other readings keep their positions.
void append_number_array(std::string& out, const Snapshot& s, const std::array<std::string_view, 3>& names) {
  out.push_back('[');
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_number(out, var(s, names[i]));
  }
  out.push_back(']');
}

void append_tyres(std::string& out, const Snapshot& s) {
  out.push_back('{');
  for (std::size_t i = 0; i < kCorners.size(); ++i) {
    const Corner& corner = kCorners[i];
    if (i == 0) {
      first_key(out, corner.key);
    } else {
      key(out, corner.key);
    }
    out.push_back('{');
    first_key(out, "t");
    append_number_array(out, s, corner.temps);
    key(out, "w");
    append_number_array(out, s, corner.wear);
    key(out, "p");
    auto pressure = var(s, corner.pressure);
    // The cold pressure steps in only when the first variable is absent. A pressure that is
    // present but 0 is written as 0, and a NaN as null, without trying the cold one.
    append_number(out, pressure ? pressure : var(s, corner.cold_pressure));
    out.push_back('}');
  }
  out.push_back('}');
}

// ---- Objects -------------------------------------------------------------------------------

void append_car(std::string& out, const SessionData& session) {
  out.push_back('{');
  first_key(out, "redlineRpm");
  append_number(out, session.redline_rpm);
  key(out, "shiftRpm");
  append_number(out, session.shift_rpm);
  key(out, "gearCount");
  // A gear count below 1 counts as unknown and is written as null.
  append_whole_or_null(out, session.forward_gears >= 1 ? std::optional<std::int32_t>(session.forward_gears)
                                                       : std::nullopt);
  key(out, "fuelMaxL");
  append_number(out, session.tank_litres);
  out.push_back('}');
}

// car_idx is written without a range check, so it can be an index for which append_cars writes no
// entry.
void append_player(std::string& out, const Snapshot& s, const SessionData& session, std::int32_t car_idx) {
  struct NumberKey {
    std::string_view key;
    std::string_view var;
  };
  // Plain numbers that need no treatment beyond append_number: null when absent, otherwise rounded
  // to 4 decimals. A variable that needs truncation, a flag test or the positive filter is written
  // separately below.
  static constexpr NumberKey kNumbers[] = {
      {"speed", "Speed"},
      {"rpm", "RPM"},
      {"throttle", "Throttle"},
      {"brake", "Brake"},
      {"fuelLevel", "FuelLevel"},
      {"lapDistPct", "LapDistPct"},
      {"lapCurrent", "LapCurrentLapTime"},
      {"deltaBest", "LapDeltaToBestLap"},
      {"yawNorth", "YawNorth"},
      {"windDir", "WindDir"},
      {"windVel", "WindVel"},
      {"steer", "SteeringWheelAngle"},
      {"steerMax", "SteeringWheelAngleMax"},
      {"clutch", "ClutchRaw"},
      {"throttleRaw", "ThrottleRaw"},
      {"pitSvFuel", "PitSvFuel"},
      {"pitRepairLeft", "PitRepairLeft"},
      {"pitOptRepairLeft", "PitOptRepairLeft"},
  };

  out.push_back('{');
  first_key(out, "carIdx");
  append_whole(out, car_idx);
  for (const NumberKey& number : kNumbers) {
    key(out, number.key);
    append_number(out, var(s, number.var));
  }
  key(out, "gear");
  // A missing Gear or Lap is written as 0, not null.
  append_whole(out, whole(s, "Gear"));
  key(out, "lap");
  append_whole(out, whole(s, "Lap"));

  // Both times are read before either is written, because refLap below needs them together.
  auto best = positive(var(s, "LapBestLapTime"));
  auto last = positive(var(s, "LapLastLapTime"));
  key(out, "lapLast");
  append_number(out, last);
  key(out, "lapBest");
  append_number(out, best);
  key(out, "refLap");
  // The reference lap falls back from best to last to the session's estimate. With best 0 and last
  // 93.4 it is 93.4; with neither above 0 it is the estimate, or null if that is not positive
  // either.
  if (best) {
    append_number(out, best);
  } else if (last) {
    append_number(out, last);
  } else {
    append_number(out, positive(session.est_lap_time_s));
  }

  key(out, "deltaBestOk");
  append_bool(out, flag(s, "LapDeltaToBestLap_OK"));
  key(out, "carLeftRight");
  append_whole(out, whole(s, "CarLeftRight"));
  key(out, "abs");
  append_bool(out, flag(s, "BrakeABSactive"));
  key(out, "inGarage");
  append_bool(out, flag(s, "IsInGarage"));
  key(out, "engineWarnings");
  append_whole(out, whole(s, "EngineWarnings"));
  key(out, "pitSvFlags");
  // Null here means the variable is absent, whereas 0 means it is present with no bit set.
  append_whole_or_null(out, whole_or_null(s, "PitSvFlags"));
  key(out, "fastRepairsUsed");
  append_whole_or_null(out, whole_or_null(s, "FastRepairUsed"));
  key(out, "tyres");
  append_tyres(out, s);
  key(out, "onPitRoad");
  append_bool(out, flag(s, "OnPitRoad"));
  out.push_back('}');
}

std::optional<std::int32_t> position_at(const std::unordered_map<std::int32_t, std::int32_t>& positions,
                                        std::int32_t car_idx) {
  // A car without an entry gives nothing, which the caller writes as null. find is used because
  // operator[] would insert, and the map is const.
  auto found = positions.find(car_idx);
  if (found == positions.end()) return std::nullopt;
  return found->second;
}

// A per-car array, looked up by name once per frame and then read at each car index.
struct CarArray {
  // Held by reference, and info points into the snapshot's map, so the snapshot and its map must
  // outlive this object and stay unchanged while it is used.
  const Snapshot& s;
  const VarInfo* info;
  CarArray(const Snapshot& snapshot, std::string_view name) : s(snapshot), info(nullptr) {
    // Without a map or without the name, info stays null and at() gives nothing for any index.
    if (snapshot.vars == nullptr) return;
    auto found = snapshot.vars->find(name);
    if (found != snapshot.vars->end()) info = &found->second;
  }
  std::optional<double> at(std::uint32_t idx) const {
    // get_element compares the index with the variable's own count, so an array shorter than 64
    // gives nothing for the higher cars.
    return info ? get_element(s, *info, idx) : std::nullopt;
  }
  std::int32_t whole_at(std::uint32_t idx) const {
    auto value = at(idx);
    return value ? to_whole(*value) : 0;
  }
  bool flag_at(std::uint32_t idx) const {
    auto value = at(idx);
    return value && *value != 0.0;
  }
  std::optional<std::int32_t> whole_or_null_at(std::uint32_t idx) const {
    auto value = at(idx);
    if (!value) return std::nullopt;
    return to_whole(*value);
  }
};

// Writes the cars in the order of session.drivers, joining the session's driver data with the
// row's per-car arrays through car_idx. The ten names are looked up before the loop, so 64 drivers
// cost 10 lookups instead of up to 640.
void append_cars(std::string& out, const Snapshot& s, const SessionData& session, std::int32_t player_idx) {
  const CarArray position(s, "CarIdxPosition"), class_position(s, "CarIdxClassPosition"), lap(s, "CarIdxLap"),
      lap_dist(s, "CarIdxLapDistPct"), last_lap(s, "CarIdxLastLapTime"), best_lap(s, "CarIdxBestLapTime"),
      on_pit(s, "CarIdxOnPitRoad"), f2_time(s, "CarIdxF2Time"), est_time(s, "CarIdxEstTime"),
      tire(s, "CarIdxTireCompound");
  out.push_back('[');
  bool first = true;
  for (const DriverEntry& driver : session.drivers) {
    if (driver.spectator) continue;
    // Must come before the cast below: -1 would turn into 4294967295.
    if (driver.car_idx < 0 || driver.car_idx > kMaxCarIdx) continue;
    auto idx = static_cast<std::uint32_t>(driver.car_idx);
    std::int32_t pos = position.whole_at(idx);
    // An absent distance is treated as -1, and for a car that is kept it is also written as -1,
    // not null.
    double dist = lap_dist.at(idx).value_or(-1.0);
    bool is_player = driver.car_idx == player_idx;
    // Keeps the player, any car with a position, and any car whose distance is not negative.
    // Position 0 with distance -1 is left out; position 5 with -1 or position 0 with 0.25 stays.
    // The negated test also keeps a NaN distance, which append_number then writes as null.
    if (!(is_player || pos > 0 || !(dist < 0.0))) continue;

    // The comma depends on whether a car has been written, not on the loop position, because the
    // first drivers may have been skipped.
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    first_key(out, "idx");
    append_whole(out, driver.car_idx);
    key(out, "name");
    append_json_string(out, driver.user_name);
    key(out, "carName");
    append_json_string(out, driver.car_name);
    key(out, "number");
    append_json_string(out, driver.car_number);
    key(out, "classId");
    append_whole(out, driver.class_id);
    key(out, "classColor");
    append_json_string(out, driver.class_color);
    key(out, "className");
    append_json_string(out, driver.class_short_name);
    key(out, "iRating");
    append_whole(out, driver.rating);
    key(out, "license");
    append_json_string(out, driver.licence);
    key(out, "licColor");
    append_json_string(out, driver.licence_color);
    key(out, "isPaceCar");
    append_bool(out, driver.pace_car);
    key(out, "isPlayer");
    append_bool(out, is_player);
    key(out, "pos");
    append_whole(out, pos);
    key(out, "classPos");
    append_whole(out, class_position.whole_at(idx));
    key(out, "startPos");
    // Start positions come from the session data, keyed by car index, not from the row.
    append_whole_or_null(out, position_at(session.start_positions, driver.car_idx));
    key(out, "classStartPos");
    append_whole_or_null(out, position_at(session.class_start_positions, driver.car_idx));
    key(out, "lap");
    append_whole(out, lap.whole_at(idx));
    key(out, "lapDistPct");
    append_number(out, dist);
    key(out, "lastLap");
    append_number(out, positive(last_lap.at(idx)));
    key(out, "bestLap");
    append_number(out, positive(best_lap.at(idx)));
    key(out, "onPit");
    append_bool(out, on_pit.flag_at(idx));
    key(out, "f2Time");
    append_number(out, f2_time.at(idx));
    key(out, "estTime");
    append_number(out, est_time.at(idx));
    key(out, "tire");
    append_whole_or_null(out, tire.whole_or_null_at(idx));
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

std::string disconnected_frame() { return std::string(kDisconnectedFrame); }

void append_number(std::string& out, std::optional<double> value) {
  if (!value || !std::isfinite(*value)) {
    out.append("null");
    return;
  }
  // For example 1.23456 becomes 12345.6, then 12346, then 1.2346.
  double y = std::round(*value * 10000.0) / 10000.0;  // std::round: halves away from zero
  // A huge finite value can overflow in the multiplication: 1e305 times 10000 is infinite, which
  // JSON cannot express.
  if (!std::isfinite(y)) {
    out.append("null");
    return;
  }
  text::append_double(out, y, text::kPlainStyle);
}

std::string format_number(std::optional<double> value) {
  std::string out;
  append_number(out, value);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Ordinary bytes are appended in runs, not one at a time. For a"b the quote at index 1 first
  // flushes a, sets run to 2 and adds the escaped quote; the append after the loop adds b.
  std::size_t run = 0;  // start of the bytes copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed the bytes of multi-byte UTF-8 characters would be
    // negative and be dropped as control characters.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    // Moves past the special byte in every case, so a dropped control character leaves no trace.
    run = i + 1;
    if (c == '\n') {
      out.append("\\n", 2);
    } else if (c == '"') {
      out.append("\\\"", 2);
    } else if (c == '\\') {
      out.append("\\\\", 2);
    }  // carriage return and every other control character: dropped
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string json_string(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes may make the string grow further.
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string build_frame_json(const Snapshot& s, const SessionData& session) {
  std::string out;
  // After a frame of 20000 bytes this reserves 21024; up to a last size of 7168 the minimum
  // applies.
  out.reserve(std::max(kFrameReserve, last_frame_bytes + kFrameReserveSpare));
  // Opens the object with its first two keys and leaves it open, so each later key at this level
  // takes a leading comma from key().
  out.append(R"({"connected":true,"demo":false)");

  const SessionEntry* current = current_session(s, session);
  key(out, "sessionType");
  out.push_back('"');
  // Needs no escaping, since session_type_word returns one of four plain words.
  out.append(session_type_word(current));
  out.push_back('"');

  key(out, "sessionTimeRemain");
  auto remain = var(s, "SessionTimeRemain");
  // 0 is a valid remaining time, while the total below must be above 0. Negative values, NaN and
  // anything from 172800 up become null.
  append_number(out, remain && *remain >= 0.0 && *remain < kSessionSecondsLimit ? remain : std::nullopt);
  key(out, "sessionLapsTotal");
  append_whole_or_null(out, current ? current->laps : std::nullopt);
  key(out, "sessionTimeTotal");
  std::optional<double> total = current ? current->time_s : std::nullopt;
  append_number(out, total && *total > 0.0 && *total < kSessionSecondsLimit ? total : std::nullopt);
  key(out, "sessionTimeOfDay");
  append_number(out, var(s, "SessionTimeOfDay"));
  key(out, "airTemp");
  append_number(out, var(s, "AirTemp"));
  key(out, "trackTemp");
  // The crew's reading is preferred whenever it is present, even if it is 0.
  auto crew = var(s, "TrackTempCrew");
  append_number(out, crew ? crew : var(s, "TrackTemp"));
  key(out, "humidity");
  append_number(out, var(s, "RelativeHumidity"));
  key(out, "precipitation");
  append_number(out, var(s, "Precipitation"));
  key(out, "trackWetness");
  append_whole_or_null(out, whole_or_null(s, "TrackWetness"));
  key(out, "incidents");
  append_whole_or_null(out, whole_or_null(s, "PlayerCarMyIncidentCount"));
  key(out, "incidentLimit");
  append_whole_or_null(out, session.incident_limit);
  key(out, "sessionFlags");
  // Every 32-bit integer is exact in a double, so the bits survive the trip through get_var and
  // to_whole. With only the top bit set the value arrives as -2147483648 and is written as
  // 2147483648.
  if (auto flags = whole_or_null(s, "SessionFlags")) {
    append_whole(out, static_cast<std::uint32_t>(*flags));  // the same bits, unsigned
  } else {
    out.append("null");
  }
  key(out, "pitSpeedKmh");
  append_number(out, positive(session.pit_speed_limit_kmh));
  key(out, "fastRepairsLimit");
  append_whole_or_null(out, session.fast_repairs_limit);
  key(out, "trackName");
  append_json_string(out, session.track_name);
  key(out, "trackLengthM");
  append_number(out, session.track_length_m);
  key(out, "tires");
  out.push_back('[');
  for (std::size_t i = 0; i < session.tyre_compounds.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_string(out, session.tyre_compounds[i]);
  }
  out.push_back(']');

  key(out, "car");
  append_car(out, session);

  auto player_var = var(s, "PlayerCarIdx");
  // The row's index takes precedence over the session's. The same result goes to append_player and
  // append_cars, so carIdx and isPlayer agree.
  std::int32_t player_idx = player_var ? to_whole(*player_var) : session.driver_car_idx;
  key(out, "player");
  append_player(out, s, session, player_idx);

  key(out, "cars");
  append_cars(out, s, session, player_idx);
  out.push_back('}');
  // Recorded once the text is complete, as the size hint for this thread's next frame.
  last_frame_bytes = out.size();
  return out;
}

}  // namespace hc::irsdk
