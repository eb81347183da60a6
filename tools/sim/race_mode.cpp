/*
 * Simulates a field of cars around a fixed track and turns it into telemetry rows and session text
 * for the shared block. make_race checks the options, builds the field from the seed and runs a
 * warm-up; lay_out_race then writes the header, variable records and first text. After that,
 * advance_race moves the simulation by one or more fixed steps, ranks the cars and publishes a
 * row. These functions share one RaceState, which the command functions change between rows.
 * Ranking has to follow stepping, because the row and the results text read the stored positions.
 */
#include "race_mode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "session_text.h"

namespace hc::sim {

namespace {

using irsdk::VarType;

constexpr double kPi = 3.14159265358979323846;
// The fixed simulation step in seconds. A higher time scale runs more steps per row and leaves the
// step length alone, so the cars move in the same increments at any scale.
constexpr double kDt = 1.0 / kRaceTickRate;
constexpr int kArray = 64;  // per-car arrays hold car indices 0..63

// ---------------------------------------------------------------------------------------
// The variable table, in the simulator's own order, names, types and units.

struct VarSpec {
  const char* name;
  VarType type;
  int count;
  const char* unit;
  const char* desc;
};

constexpr VarType D = VarType::Double, F = VarType::Float, I = VarType::Int, B = VarType::Bool,
                  X = VarType::BitField;

// The order here decides both the row offsets and the order of the variable records. A count of 6
// makes lay_out_race set the last argument of write_var_record. Entries that write_row does not
// set, such as DriverMarker, are published as 0.
constexpr VarSpec kVars[] = {
    {"SessionTime", D, 1, "s", "Seconds since session start"},
    {"SessionTick", I, 1, "", "Current update number"},
    {"SessionNum", I, 1, "", "Session number"},
    {"SessionState", I, 1, "irsdk_SessionState", "Session state"},
    {"SessionUniqueID", I, 1, "", "Session ID"},
    {"SessionFlags", X, 1, "irsdk_Flags", "Session flags"},
    {"SessionTimeRemain", D, 1, "s", "Seconds left till session ends"},
    {"SessionLapsRemain", I, 1, "", "Old laps left till session ends use SessionLapsRemainEx"},
    {"SessionLapsRemainEx", I, 1, "", "New improved laps left till session ends"},
    {"SessionTimeTotal", D, 1, "s", "Total number of seconds in session"},
    {"SessionLapsTotal", I, 1, "", "Total number of laps in session"},
    {"SessionTimeOfDay", F, 1, "s", "Time of day in seconds"},
    {"DisplayUnits", I, 1, "", "Default units for the user interface 0 = english 1 = metric"},
    {"DriverMarker", B, 1, "", "Driver activated flag"},
    {"IsOnTrack", B, 1, "", "1=Car on track physics running with player in car"},
    {"IsReplayPlaying", B, 1, "", "0=replay not playing  1=replay playing"},
    {"IsDiskLoggingEnabled", B, 1, "", "0=disk based telemetry turned off  1=turned on"},
    {"FrameRate", F, 1, "fps", "Average frames per second"},
    {"PlayerCarPosition", I, 1, "", "Players position in race"},
    {"PlayerCarClassPosition", I, 1, "", "Players class position in race"},
    {"PlayerCarClass", I, 1, "", "Player car class id"},
    {"PlayerTrackSurface", I, 1, "irsdk_TrkLoc", "Players car track surface type"},
    {"PlayerCarIdx", I, 1, "", "Players carIdx"},
    {"PlayerCarTeamIncidentCount", I, 1, "", "Players team incident count for this session"},
    {"PlayerCarMyIncidentCount", I, 1, "", "Players own incident count for this session"},
    {"PlayerCarDriverIncidentCount", I, 1, "", "Teams current drivers incident count for this session"},
    {"PlayerCarInPitStall", B, 1, "", "Players car is properly in their pitstall"},
    {"PlayerCarPitSvStatus", I, 1, "irsdk_PitSvStatus", "Players car pit service status bits"},
    {"PlayerTireCompound", I, 1, "", "Players car current tire compound"},
    {"PlayerFastRepairsUsed", I, 1, "", "Players car number of fast repairs used"},
    {"CarIdxLap", I, kArray, "", "Laps started by car index"},
    {"CarIdxLapCompleted", I, kArray, "", "Laps completed by car index"},
    {"CarIdxLapDistPct", F, kArray, "%", "Percentage distance around lap by car index"},
    {"CarIdxTrackSurface", I, kArray, "irsdk_TrkLoc", "Track surface type by car index"},
    {"CarIdxOnPitRoad", B, kArray, "", "On pit road between the cones by car index"},
    {"CarIdxPosition", I, kArray, "", "Cars position in race by car index"},
    {"CarIdxClassPosition", I, kArray, "", "Cars class position in race by car index"},
    {"CarIdxClass", I, kArray, "", "Cars class id by car index"},
    {"CarIdxF2Time", F, kArray, "s", "Race time behind leader or fastest lap time otherwise"},
    {"CarIdxEstTime", F, kArray, "s", "Estimated time to reach current location on track"},
    {"CarIdxLastLapTime", F, kArray, "s", "Cars last lap time"},
    {"CarIdxBestLapTime", F, kArray, "s", "Cars best lap time"},
    {"CarIdxBestLapNum", I, kArray, "", "Cars best lap number"},
    {"CarIdxTireCompound", I, kArray, "", "Cars current tire compound"},
    {"CarIdxFastRepairsUsed", I, kArray, "", "How many fast repairs each car has used"},
    {"CarIdxSessionFlags", X, kArray, "irsdk_Flags", "Session flags for each player"},
    {"PaceMode", I, 1, "irsdk_PaceMode", "Are we pacing or not"},
    {"OnPitRoad", B, 1, "", "Is the player car on pit road between the cones"},
    {"CarIdxSteer", F, kArray, "rad", "Steering wheel angle by car index"},
    {"CarIdxRPM", F, kArray, "revs/min", "Engine rpm by car index"},
    {"CarIdxGear", I, kArray, "", "-1=reverse  0=neutral  1..n=current gear by car index"},
    {"SteeringWheelAngle", F, 1, "rad", "Steering wheel angle"},
    {"Throttle", F, 1, "%", "0=off throttle to 1=full throttle"},
    {"Brake", F, 1, "%", "0=brake released to 1=max pedal force"},
    {"Clutch", F, 1, "%", "0=disengaged to 1=fully engaged"},
    {"Gear", I, 1, "", "-1=reverse  0=neutral  1..n=current gear"},
    {"RPM", F, 1, "revs/min", "Engine rpm"},
    {"PlayerCarSLFirstRPM", F, 1, "revs/min", "Shift light first light rpm"},
    {"PlayerCarSLShiftRPM", F, 1, "revs/min", "Shift light shift rpm"},
    {"PlayerCarSLLastRPM", F, 1, "revs/min", "Shift light last light rpm"},
    {"PlayerCarSLBlinkRPM", F, 1, "revs/min", "Shift light blink rpm"},
    {"Lap", I, 1, "", "Laps started count"},
    {"LapCompleted", I, 1, "", "Laps completed count"},
    {"LapDist", F, 1, "m", "Meters traveled from S/F this lap"},
    {"LapDistPct", F, 1, "%", "Percentage distance around lap"},
    {"RaceLaps", I, 1, "", "Laps completed in race"},
    {"LapBestLap", I, 1, "", "Players best lap number"},
    {"LapBestLapTime", F, 1, "s", "Players best lap time"},
    {"LapLastLapTime", F, 1, "s", "Players last lap time"},
    {"LapCurrentLapTime", F, 1, "s", "Estimate of players current lap time as shown in F3 box"},
    {"LapDeltaToBestLap", F, 1, "s", "Delta time for best lap"},
    {"LapDeltaToBestLap_DD", F, 1, "s/s", "Rate of change of delta time for best lap"},
    {"LapDeltaToBestLap_OK", B, 1, "", "Delta time for best lap is valid"},
    {"Speed", F, 1, "m/s", "GPS vehicle speed"},
    {"Yaw", F, 1, "rad", "Yaw orientation"},
    {"YawNorth", F, 1, "rad", "Yaw orientation relative to north"},
    {"Pitch", F, 1, "rad", "Pitch orientation"},
    {"Roll", F, 1, "rad", "Roll orientation"},
    {"TrackTemp", F, 1, "C", "Deprecated  set to TrackTempCrew"},
    {"TrackTempCrew", F, 1, "C", "Temperature of track measured by crew around track"},
    {"AirTemp", F, 1, "C", "Temperature of air at start/finish line"},
    {"TrackWetness", I, 1, "irsdk_TrackWetness", "How wet is the average track surface"},
    {"Skies", I, 1, "", "Skies (0=clear/1=p cloudy/2=m cloudy/3=overcast)"},
    {"AirDensity", F, 1, "kg/m^3", "Density of air at start/finish line"},
    {"AirPressure", F, 1, "Pa", "Pressure of air at start/finish line"},
    {"WindVel", F, 1, "m/s", "Wind velocity at start/finish line"},
    {"WindDir", F, 1, "rad", "Wind direction at start/finish line"},
    {"RelativeHumidity", F, 1, "%", "Relative Humidity at start/finish line"},
    {"FogLevel", F, 1, "%", "Fog level at start/finish line"},
    {"Precipitation", F, 1, "%", "Precipitation at start/finish line"},
    {"WeatherDeclaredWet", B, 1, "", "The steward says rain tires can be used"},
    {"CarLeftRight", I, 1, "irsdk_CarLeftRight", "Notify if car is to the left or right of driver"},
    {"PitsOpen", B, 1, "", "True if pit stop is allowed for the current player"},
    {"PitRepairLeft", F, 1, "s", "Time left for mandatory pit repairs if repairs are active"},
    {"PitOptRepairLeft", F, 1, "s", "Time left for optional repairs if repairs are active"},
    {"PitstopActive", B, 1, "", "Is the player getting pit stop service"},
    {"FastRepairUsed", I, 1, "", "How many fast repairs used so far"},
    {"FastRepairAvailable", I, 1, "", "How many fast repairs left  255 is unlimited"},
    {"IsOnTrackCar", B, 1, "", "1=Car on track physics running"},
    {"IsInGarage", B, 1, "", "1=Car in garage physics running"},
    {"SteeringWheelAngleMax", F, 1, "rad", "Steering wheel max angle"},
    {"ThrottleRaw", F, 1, "%", "Raw throttle input 0=off throttle to 1=full throttle"},
    {"BrakeRaw", F, 1, "%", "Raw brake input 0=brake released to 1=max pedal force"},
    {"ClutchRaw", F, 1, "%", "Raw clutch input 0=disengaged to 1=fully engaged"},
    {"HandbrakeRaw", F, 1, "%", "Raw handbrake input 0=handbrake released to 1=max force"},
    {"BrakeABSactive", B, 1, "", "true if abs is currently reducing brake force pressure"},
    {"EngineWarnings", X, 1, "irsdk_EngineWarnings", "Bitfield for warning lights"},
    {"FuelLevelPct", F, 1, "%", "Percent fuel remaining"},
    {"PitSvFlags", X, 1, "irsdk_PitSvFlags", "Bitfield of pit service checkboxes"},
    {"PitSvLFP", F, 1, "kPa", "Pit service left front tire pressure"},
    {"PitSvRFP", F, 1, "kPa", "Pit service right front tire pressure"},
    {"PitSvLRP", F, 1, "kPa", "Pit service left rear tire pressure"},
    {"PitSvRRP", F, 1, "kPa", "Pit service right rear tire pressure"},
    {"PitSvFuel", F, 1, "l or kWh", "Pit service fuel add amount"},
    {"PitSvTireCompound", I, 1, "", "Pit service pending tire compound"},
    {"SteeringWheelTorque_ST", F, 6, "N*m", "Output torque on steering shaft at 360 Hz"},
    {"LatAccel_ST", F, 6, "m/s^2", "Lateral acceleration (including gravity) at 360 Hz"},
    {"LongAccel_ST", F, 6, "m/s^2", "Longitudinal acceleration (including gravity) at 360 Hz"},
    {"RFcoldPressure", F, 1, "kPa", "RF tire cold pressure  as set in the garage"},
    {"RFpressure", F, 1, "kPa", "RF tire pressure"},
    {"RFtempCL", F, 1, "C", "RF tire left carcass temperature"},
    {"RFtempCM", F, 1, "C", "RF tire middle carcass temperature"},
    {"RFtempCR", F, 1, "C", "RF tire right carcass temperature"},
    {"RFwearL", F, 1, "%", "RF tire left percent tread remaining"},
    {"RFwearM", F, 1, "%", "RF tire middle percent tread remaining"},
    {"RFwearR", F, 1, "%", "RF tire right percent tread remaining"},
    {"LFcoldPressure", F, 1, "kPa", "LF tire cold pressure  as set in the garage"},
    {"LFpressure", F, 1, "kPa", "LF tire pressure"},
    {"LFtempCL", F, 1, "C", "LF tire left carcass temperature"},
    {"LFtempCM", F, 1, "C", "LF tire middle carcass temperature"},
    {"LFtempCR", F, 1, "C", "LF tire right carcass temperature"},
    {"LFwearL", F, 1, "%", "LF tire left percent tread remaining"},
    {"LFwearM", F, 1, "%", "LF tire middle percent tread remaining"},
    {"LFwearR", F, 1, "%", "LF tire right percent tread remaining"},
    {"FuelUsePerHour", F, 1, "kg/h", "Engine fuel used instantaneous"},
    {"Voltage", F, 1, "V", "Engine voltage"},
    {"WaterTemp", F, 1, "C", "Engine coolant temp"},
    {"FuelPress", F, 1, "bar", "Engine fuel pressure"},
    {"OilTemp", F, 1, "C", "Engine oil temperature"},
    {"OilPress", F, 1, "bar", "Engine oil pressure"},
    {"ManifoldPress", F, 1, "bar", "Engine manifold pressure"},
    {"FuelLevel", F, 1, "l", "Liters of fuel remaining"},
    {"RRcoldPressure", F, 1, "kPa", "RR tire cold pressure  as set in the garage"},
    {"RRpressure", F, 1, "kPa", "RR tire pressure"},
    {"RRtempCL", F, 1, "C", "RR tire left carcass temperature"},
    {"RRtempCM", F, 1, "C", "RR tire middle carcass temperature"},
    {"RRtempCR", F, 1, "C", "RR tire right carcass temperature"},
    {"RRwearL", F, 1, "%", "RR tire left percent tread remaining"},
    {"RRwearM", F, 1, "%", "RR tire middle percent tread remaining"},
    {"RRwearR", F, 1, "%", "RR tire right percent tread remaining"},
    {"LRcoldPressure", F, 1, "kPa", "LR tire cold pressure  as set in the garage"},
    {"LRpressure", F, 1, "kPa", "LR tire pressure"},
    {"LRtempCL", F, 1, "C", "LR tire left carcass temperature"},
    {"LRtempCM", F, 1, "C", "LR tire middle carcass temperature"},
    {"LRtempCR", F, 1, "C", "LR tire right carcass temperature"},
    {"LRwearL", F, 1, "%", "LR tire left percent tread remaining"},
    {"LRwearM", F, 1, "%", "LR tire middle percent tread remaining"},
    {"LRwearR", F, 1, "%", "LR tire right percent tread remaining"},
};

// Row offsets, packed back to back as the simulator packs them.
struct VarTable {
  struct Slot {
    std::size_t offset;
    VarType type;
    int count;
  };
  // The keys are views of the string literals in kVars, which live as long as the program, so no
  // copies are needed.
  std::unordered_map<std::string_view, Slot> slots;
  std::size_t row_len = 0;
};

// Built on first use and shared afterwards. Each offset is the sum of the sizes before it:
// SessionTime takes 8 bytes at 0, SessionTick follows at 8 and SessionNum at 12. No padding is
// added for alignment.
const VarTable& var_table() {
  static const VarTable table = [] {
    VarTable t;
    for (const VarSpec& spec : kVars) {
      t.slots[spec.name] = {t.row_len, spec.type, spec.count};
      t.row_len += irsdk::var_type_size(spec.type) * static_cast<std::size_t>(spec.count);
    }
    return t;
  }();
  return table;
}

// Writes values into one row by variable name. A name missing from the table is a fault
// of this file, caught by the first row written.
struct RowWriter {
  // Borrowed from the caller, who must have sized it to row_len: set checks the name and index,
  // not the buffer's length.
  std::vector<std::uint8_t>& row;

  // Takes a double for any type, which holds 32-bit integers exactly, and converts to the type in
  // the table. The caller therefore need not know how a variable is stored.
  void set(std::string_view name, double value, int index = 0) {
    const auto& slots = var_table().slots;
    auto found = slots.find(name);
    if (found == slots.end() || index < 0 || index >= found->second.count) {
      std::fprintf(stderr, "halcyra-sim: no variable %.*s[%d] in the race table\n", static_cast<int>(name.size()),
                   name.data(), index);
      std::abort();
    }
    const auto& slot = found->second;
    std::uint8_t* at = row.data() + slot.offset + irsdk::var_type_size(slot.type) * static_cast<std::size_t>(index);
    switch (slot.type) {
      case VarType::Char:
      case VarType::Bool: *at = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); break;
      // Clamped first, because converting a double outside the target range is undefined. The
      // bytes go in through memcpy since a one-byte value earlier in the row can leave this one
      // unaligned.
      case VarType::Int: {
        auto v = static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
        std::memcpy(at, &v, 4);
        break;
      }
      // Kept unsigned so that the top bit survives: 0x80000000 would be cut to 0x7fffffff by the
      // Int case.
      case VarType::BitField: {
        auto v = static_cast<std::uint32_t>(std::clamp(value, 0.0, 4294967295.0));
        std::memcpy(at, &v, 4);
        break;
      }
      case VarType::Float: {
        auto v = static_cast<float>(value);
        std::memcpy(at, &v, 4);
        break;
      }
      case VarType::Double: std::memcpy(at, &value, 8); break;
    }
  }
};

// ---------------------------------------------------------------------------------------
// The track: corners on a lap of kTrackLength metres, and the reference car's speed,
// pedal phase and steering at every metre of it.

constexpr double kTrackLengthKm = 5.15;
constexpr double kTrackLength = kTrackLengthKm * 1000.0;
constexpr double kPitLimitKmh = 60.0;
// 60 km/h is 16.67 m/s, and 98% of that is 16.33 m/s, the constant speed step_car uses in the
// lane.
constexpr double kPitLimit = kPitLimitKmh / 3.6 * 0.98;  // on the limiter
constexpr double kTopSpeed = 72.0;                       // m/s
constexpr double kBrakeDecel = 13.0;                     // m/s^2
constexpr double kDriveAccel = 5.5;                      // m/s^2
// Fractions of a lap, and the lane runs across the line: it begins at 4918 m, while the box at 62
// m and the exit at 258 m lie on the next lap. step_car's tests depend on that order.
constexpr double kPitInPct = 0.955, kPitBoxPct = 0.012, kPitOutPct = 0.05;
constexpr double kSteerMax = 9.42;  // 540 degrees

struct Corner {
  double pct;
  double kmh;
  double dir;  // +1 right hand, -1 left hand
};

// The order does not matter, as track() considers every corner at every metre. The number of
// entries is also published as the track's turn count.
constexpr Corner kCorners[] = {
    {0.060, 85, 1}, {0.100, 115, -1}, {0.170, 95, -1}, {0.230, 135, 1},  {0.330, 70, 1},
    {0.400, 150, -1}, {0.460, 180, -1}, {0.490, 170, 1}, {0.550, 115, 1}, {0.610, 135, -1},
    {0.700, 200, 1}, {0.860, 75, -1},  {0.875, 85, 1},  {0.940, 75, 1},
};

// One entry per metre of the lap, except time_at, which has one more so that its last entry is the
// full lap time.
struct TrackModel {
  std::vector<double> speed;     // reference speed at each metre, m/s
  std::vector<double> braking;   // 1 where the reference car brakes
  std::vector<double> steer;     // steering wheel angle, rad
  std::vector<double> time_at;   // reference time from the line to each metre
  double lap_time = 0;           // reference lap time
};

// fmod keeps the sign of its argument, so a lap is added and the remainder taken again: -100
// becomes 5050 and 5150 becomes 0.
double wrap_distance(double d) { return std::fmod(std::fmod(d, kTrackLength) + kTrackLength, kTrackLength); }

// Computed on first use and then shared. The speed at a metre is the lowest of three limits: the
// top speed, what still allows braking for the corners ahead, and what can have been regained
// since the corners behind.
const TrackModel& track() {
  static const TrackModel model = [] {
    TrackModel t;
    auto metres = static_cast<std::size_t>(kTrackLength);
    t.speed.resize(metres);
    t.braking.resize(metres);
    t.steer.resize(metres);
    t.time_at.resize(metres + 1);
    for (std::size_t m = 0; m < metres; ++m) {
      auto d = static_cast<double>(m);
      double brake_limit = kTopSpeed, drive_limit = kTopSpeed, steer = 0;
      for (const Corner& c : kCorners) {
        double at = c.pct * kTrackLength;
        double vc = c.kmh / 3.6;
        // Wrapped distances let a corner just after the line slow the car before it, and the other
        // way round.
        double ahead = wrap_distance(at - d), behind = wrap_distance(d - at);
        // Uses v² = vc² + 2ad. For a 70 km/h corner (19.4 m/s) 100 m ahead the car may do 54.6 m/s
        // and still slow down in time; the next line gives 38.4 m/s at 100 m past it.
        brake_limit = std::min(brake_limit, std::sqrt(vc * vc + 2 * kBrakeDecel * ahead));
        drive_limit = std::min(drive_limit, std::sqrt(vc * vc + 2 * kDriveAccel * behind));
        double near = std::min(ahead, behind);
        // Adds a bell-shaped bump around the corner, higher for slow corners: at 70 km/h it peaks
        // at 1.17 rad and falls to 37% of that 45 m away. Right-hand corners steer negative, a
        // sign player_step relies on for tyre load.
        steer -= c.dir * 1.6 * (1 - vc / kTopSpeed) * std::exp(-(near / 45) * (near / 45));
      }
      t.speed[m] = std::min({kTopSpeed, brake_limit, drive_limit});
      // The reference car brakes where the braking limit is the one that sets its speed, not where
      // it is accelerating or at top speed.
      t.braking[m] = brake_limit < drive_limit && brake_limit < kTopSpeed ? 1.0 : 0.0;
      t.steer[m] = steer;
    }
    // A running sum of the time for each metre, 1 m divided by the speed there. The corner speeds
    // keep the divisor above zero.
    for (std::size_t m = 0; m < metres; ++m) t.time_at[m + 1] = t.time_at[m] + 1.0 / t.speed[m];
    t.lap_time = t.time_at[metres];
    return t;
  }();
  return model;
}

// Limits the index to 0..5149, so a distance at or past either end still reads a valid entry of
// the per-metre vectors.
std::size_t metre(double d) {
  return std::min(static_cast<std::size_t>(std::max(d, 0.0)), track().speed.size() - 1);
}

// ---------------------------------------------------------------------------------------
// Deterministic numbers from the seed.

struct Rng {
  // The whole generator is this one number, and next() uses nothing but unsigned 64-bit
  // arithmetic. The same seed thus gives the same field anywhere, as long as the draws happen in
  // the same order.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them to 0 up to but not
  // including 1.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Gives 0..n-1. `n` must be above 0, since it is the divisor of the remainder.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// ---------------------------------------------------------------------------------------
// The field.

struct ClassSpec {
  std::int32_t id;
  const char* short_name;
  const char* car_name;
  const char* car_short;
  const char* car_path;
  std::int32_t car_id;
  std::uint32_t color;
  double pace;  // speed relative to the reference car
  int rel_speed;
};

// A field of K classes uses the first K rows. `pace` above 1 means faster than the reference car:
// the LMP2 row at 1.085 laps in 92% of the reference time.
constexpr ClassSpec kClasses[kMaxClasses] = {
    {4074, "GT3 Class", "Audi R8 LMS EVO II GT3", "Audi R8 GT3 EVO II", "audir8lmsevo2gt3", 176, 0xffda59, 1.0, 90},
    {4088, "GT4 Class", "Porsche 718 Cayman GT4 Clubsport MR", "Porsche 718 GT4", "porsche718gt4", 119, 0x33ceff,
     0.935, 80},
    {4090, "TCR", "Honda Civic Type R TCR", "Honda Civic TCR", "hondacivictyper", 153, 0xff5888, 0.905, 70},
    {4029, "LMP2", "Dallara P217", "Dallara P217", "dallarap217", 128, 0xae6bff, 1.085, 100},
};
constexpr ClassSpec kPaceCarClass = {11, "", "safety pcporsche911cup", "safety pcporsche911cup",
                                     "safety pcporsche911cup", 108, 0xffffff, 1.0, 0};

// build_field indexes these lists with fixed remainders of 16 and 17, so a change of length must
// be made there too. It also takes a name's first byte as its initial, so each has to start with a
// one-byte character.
constexpr const char* kFirstNames[16] = {"Jörg", "Marta", "Luca", "Sofía", "Tom", "Amélie", "Kenji", "Nora",
                                         "Pieter", "Ana", "Oskar", "Zoë", "Rafael", "Ingrid", "Mateo", "Chloé"};
constexpr const char* kLastNames[17] = {"Müller", "Rossi", "García", "Dubois", "Novak", "Jansen", "Silva",
                                        "Nakamura", "O'Brien", "Lindqvist", "Kowalczyk", "Ferreira", "Brown",
                                        "Moreau", "Schäfer", "Costa", "Hughes"};

struct Licence {
  char letter;
  std::int32_t level;
  std::uint32_t color;
};

// The thresholds are tested from the top down, so the first match wins: 2500 gives B and 2499
// gives C. Ratings under 1200 fall through to R.
Licence licence_for(std::int32_t rating) {
  if (rating >= 3500) return {'A', 20, 0x0153db};
  if (rating >= 2500) return {'B', 16, 0x00c702};
  if (rating >= 1800) return {'C', 12, 0xfeec04};
  if (rating >= 1200) return {'D', 8, 0xfc8a27};
  return {'R', 4, 0xfc0706};
}

// The fixed traits of a car, drawn once by build_field. What changes during a session is kept in
// CarState, so a session switch leaves the same drivers and habits in place.
struct CarSpec {
  int idx = 0;  // car index
  int class_index = 0;
  double pace = 1.0;       // speed factor: class pace / skill
  double sector_amp = 0;   // how much the car's speed varies around the lap
  double sector_waves = 2; // and how often
  double sector_phase = 0;
  double form_amp = 0;     // slow changes of form over minutes
  double form_period = 60;
  double form_phase = 0;
  double stop_time = 20;   // seconds in the pit box
  int pit_every = 7;       // laps between stops
  int first_pit = 4;
  DriverText text;
};

// A car goes through these in order and back to Track. A tow, or the start of practice or
// qualifying, puts it straight into Box, from where it leaves in the usual way.
enum class PitPhase { Track, LaneIn, Box, LaneOut };

// One car's progress in the current session, thrown away by start_session. Times of -1 mean "none
// yet", and a position of 0 means not ranked.
struct CarState {
  double dist = 0;  // metres from the line
  int lap = 0;      // laps started
  double lap_start = -1;  // session time the current lap started at the line; -1: not timed
  double last_lap = -1;
  double best_lap = -1;
  int best_lap_num = -1;
  double speed = 0;
  PitPhase pit = PitPhase::Track;
  double stop_left = 0;
  int stops = 0;
  int position = 0;
  int class_position = 0;
  int laps_timed = 0;
};

// The player's own car: inputs, tyres, fuel.
struct PlayerState {
  double fuel = 0;
  double wear[4] = {1, 1, 1, 1};     // LF RF LR RR
  double temp[4][3] = {};            // carcass L M R
  int gear = 1;
  // Seconds left of a gear change. While it runs, player_step shows the clutch mostly released.
  double shift_timer = 0;
  int incidents = 0;
  double throttle = 0, brake = 0, clutch = 1, steer = 0;
  bool abs = false;
};

constexpr int kRaceLaps = 20;
constexpr double kPracticeTime = 3600, kQualifyTime = 900;
constexpr double kFuelMax = 104.0, kFuelPerLap = 3.1, kPitFuel = 60.0;
constexpr double kRedline = 8500, kIdleRpm = 1250, kShiftRpm = 8050;
constexpr int kGears = 6;
constexpr double kColdFront = 165.5, kColdRear = 158.6;
constexpr std::uint32_t kFlagCheckered = 0x1, kFlagWhite = 0x2, kFlagGreen = 0x4, kFlagYellow = 0x8,
                        kFlagBlue = 0x20, kFlagYellowWaving = 0x100, kFlagServicible = 0x40000,
                        kFlagStartHidden = 0x10000000;
constexpr std::int32_t kPitSvAllTyresAndFuel = 0x1f;
constexpr std::int32_t kEngineWarningPitLimiter = 0x10;

}  // namespace

// The field, grid and player come from make_race and stay for the run. The session kind, states,
// player data and time are set anew by start_session, while the tick and any flags given by
// command carry over.
struct RaceState {
  RaceOptions options;
  std::vector<CarSpec> cars;
  std::vector<ClassText> classes;
  DriverText pace_car;
  std::vector<int> grid;  // car indices in qualifying order
  // Parallel to `grid`: the entry at a slot is the lap time of the car at that slot.
  std::vector<double> qualify_times;  // by grid slot
  int player = 0;         // car index

  SessionKind kind = SessionKind::Race;
  std::vector<CarState> state;  // by position in `cars`
  PlayerState me;
  double time = 0;               // session time
  std::int64_t tick = 0;         // never reset
  std::optional<std::uint32_t> flags_given;  // session flags set by a command, in place of the generated ones
  std::vector<std::uint8_t> row;
};

namespace {

int car_count(const RaceState& race) { return static_cast<int>(race.cars.size()); }
// A field with a free index gives 0 to the pace car and starts the racing cars at 1. A full field
// needs 0..63 for itself, so the pace car moves to kMaxCars, beyond the per-car arrays.
int pace_car_idx(int cars) { return cars < kMaxCars ? 0 : kMaxCars; }
int first_car_idx(int cars) { return cars < kMaxCars ? 1 : 0; }

// Returns null when no racing car has this index. The pace car is not in the list and gives null
// as well.
const CarSpec* car_by_idx(const RaceState& race, int idx) {
  for (const CarSpec& car : race.cars) {
    if (car.idx == idx) return &car;
  }
  return nullptr;
}

// Car indices run without gaps in the order of `cars`, so a subtraction is enough: with 22 cars,
// index 12 is slot 11. The index must be that of a racing car, otherwise the result lies outside
// the vectors.
std::size_t slot_of(const RaceState& race, int idx) {
  return static_cast<std::size_t>(idx - first_car_idx(car_count(race)));
}

// Expects checked options and an empty state. Every random choice comes from one generator in a
// fixed order, so adding, removing or moving a draw changes the rest of the field for an existing
// seed.
void build_field(RaceState& race) {
  const RaceOptions& o = race.options;
  Rng rng{o.seed};
  for (int c = 0; c < o.classes; ++c) {
    const ClassSpec& spec = kClasses[c];
    race.classes.push_back({spec.id, spec.short_name, spec.car_name, spec.car_short, spec.car_path, spec.car_id,
                            spec.color, track().lap_time / spec.pace, spec.rel_speed});
  }
  const ClassSpec& pc = kPaceCarClass;
  // Goes in after the racing classes, which gives it index o.classes. The pace car's text below
  // refers to it by that index.
  race.classes.push_back({pc.id, pc.short_name, pc.car_name, pc.car_short, pc.car_path, pc.car_id, pc.color,
                          track().lap_time, pc.rel_speed});

  std::vector<int> numbers(99);
  std::iota(numbers.begin(), numbers.end(), 1);
  // Shuffles 1..99 by swapping each entry with one at or before it. The cars then take numbers
  // from the front, so no two share one.
  for (std::size_t k = numbers.size() - 1; k > 0; --k) {
    std::swap(numbers[k], numbers[static_cast<std::size_t>(rng.below(static_cast<int>(k) + 1))]);
  }
  int first_offset = rng.below(16), last_offset = rng.below(17);
  for (int k = 0; k < o.cars; ++k) {
    CarSpec car;
    car.idx = first_car_idx(o.cars) + k;
    // Deals the classes out in turn. make_race insists on at least as many cars as classes, so
    // none stays empty.
    car.class_index = k % o.classes;
    std::int32_t rating = 800 + static_cast<std::int32_t>(rng.uniform() * 4200);
    // A divisor, so larger is slower. A rating of 800 gives 1.012 to 1.018, and one near 5000
    // gives about 1.000 to 1.006; the random part lets cars of close rating swap order.
    double skill = 1.0 + 0.012 * (1.0 - (rating - 800) / 4200.0) + 0.006 * rng.uniform();
    car.pace = kClasses[car.class_index].pace / skill;
    car.sector_amp = 0.03 + 0.02 * rng.uniform();
    // A whole number of waves, 2 to 4, makes the speed variation fit the lap, so the car's speed
    // does not jump at the line.
    car.sector_waves = 2 + rng.below(3);
    car.sector_phase = 2 * kPi * rng.uniform();
    car.form_amp = 0.008 + 0.01 * rng.uniform();
    car.form_period = 40 + 80 * rng.uniform();
    car.form_phase = 2 * kPi * rng.uniform();
    car.stop_time = 17 + 8 * rng.uniform();
    car.pit_every = 6 + rng.below(3);
    // Spreads the first race stops over laps 5 to 10, so the field does not come in together.
    car.first_pit = 5 + k % 6;

    DriverText& d = car.text;
    const char* first = kFirstNames[(k + first_offset) % 16];
    // Stepping by 7 through 17 last names while stepping by 1 through 16 first names repeats a
    // pair after 272 cars at the earliest, well beyond the largest field.
    const char* last = kLastNames[(7 * k + last_offset) % 17];
    d.car_idx = car.idx;
    d.user_name = std::string(first) + " " + last;
    d.abbrev = std::string(last) + ", " + std::string(first).substr(0, 1);
    d.initials = std::string(1, first[0]) + last[0];
    d.user_id = 300000 + static_cast<std::int32_t>(rng.next() % 600000);
    int number = numbers[static_cast<std::size_t>(k)];
    // Every third car gets a leading zero if its number is below 10, such as "07". The number is
    // therefore text, and turning it into an integer would lose the zero.
    d.car_number = (number < 10 && k % 3 == 0 ? "0" : "") + std::to_string(number);
    d.class_index = car.class_index;
    d.rating = rating;
    Licence lic = licence_for(rating);
    d.lic_class = lic.letter;
    d.lic_sub_level = 100 + rng.below(400);
    // Adds the hundreds of the sub-level to the class's base: a B licence (16) with sub-level 275
    // becomes level 18.
    d.lic_level = lic.level + d.lic_sub_level / 100;
    d.lic_color = lic.color;
    race.cars.push_back(std::move(car));
  }

  DriverText& p = race.pace_car;
  p.car_idx = pace_car_idx(o.cars);
  p.user_name = "Pace Car";
  p.car_number = "0";
  p.class_index = o.classes;  // the pace car's class follows the racing classes
  p.pace_car = true;
  p.user_id = -1;

  // Qualifying: the faster cars ahead, with a little luck; the overall order is the grid.
  std::vector<std::pair<double, int>> laps;
  for (const CarSpec& car : race.cars) {
    double time = track().lap_time / car.pace * (1.0 + 0.004 * rng.uniform());
    laps.emplace_back(time, car.idx);
  }
  // Sorting pairs orders equal times by car index, so the grid is the same for a given seed.
  std::sort(laps.begin(), laps.end());
  for (const auto& [time, idx] : laps) {
    race.grid.push_back(idx);
    race.qualify_times.push_back(time);
  }
}

// Scales the reference speed at this metre by the car's pace and two sine waves: one follows the
// place on the lap, up to 5%, the other follows session time, under 2%. Gaps between cars
// therefore open and close.
double car_speed(const CarSpec& car, const CarState& s, double time) {
  double pct = s.dist / kTrackLength;
  double factor = car.pace * (1 + car.sector_amp * std::sin(2 * kPi * pct * car.sector_waves + car.sector_phase)) *
                  (1 + car.form_amp * std::sin(2 * kPi * time / car.form_period + car.form_phase));
  return track().speed[metre(s.dist)] * factor;
}

// In a race, a first stop on lap 5 and an interval of 7 give laps 5, 12 and 19. In the other
// sessions the interval is halved and 2 added, so intervals of 6 to 8 become a stop each 5 or 6
// laps.
bool pits_this_lap(const RaceState& race, const CarSpec& car, const CarState& s) {
  if (race.kind != SessionKind::Race) return s.lap > 0 && s.lap % (car.pit_every / 2 + 2) == 0;
  return s.lap >= car.first_pit && (s.lap - car.first_pit) % car.pit_every == 0;
}

void on_line_crossed(RaceState& race, const CarSpec& car, CarState& s, double cross_time) {
  // The first crossing of a session has no start time to measure from. It just starts the clock,
  // so the run from the grid or the first lap out of the box is not a timed lap.
  if (s.lap_start >= 0) {
    s.last_lap = cross_time - s.lap_start;
    ++s.laps_timed;
    if (s.best_lap < 0 || s.last_lap < s.best_lap) {
      s.best_lap = s.last_lap;
      // Read before the increment below, so this is the number of the lap just completed.
      s.best_lap_num = s.lap;
    }
  }
  ++s.lap;
  s.lap_start = cross_time;
  // Gives the player a predictable incident count: starting lap 3 adds 1, lap 7 adds 2 and lap 11
  // adds 1, for totals of 1, 3 and 4.
  if (car.idx == race.player && s.lap % 4 == 3) race.me.incidents += 1 + (s.lap / 4) % 2;
}

// One step of one car: along the track or through the pit lane.
void step_car(RaceState& race, const CarSpec& car, CarState& s, double time) {
  // The phase decides the speed, then the common code at the end moves the car. A phase change
  // made here takes effect on the speed at the next step.
  double pct = s.dist / kTrackLength;
  switch (s.pit) {
    case PitPhase::Track:
      s.speed = car_speed(car, s, time);
      // True just as the car passes the entry: at 50 m/s it moves 0.83 m a step, so one step back
      // it was still before the point. Without this, a car already past the entry could turn in
      // further along.
      if (pct >= kPitInPct && pct - s.speed * kDt / kTrackLength < kPitInPct && pits_this_lap(race, car, s)) {
        s.pit = PitPhase::LaneIn;
      }
      break;
    case PitPhase::LaneIn:
      s.speed = kPitLimit;
      // The upper bound is needed because a car enters the lane at 0.955 or more, which is also
      // past 0.012. It has to cross the line first before the box can match.
      if (pct >= kPitBoxPct && pct < kPitOutPct) {
        s.pit = PitPhase::Box;
        s.stop_left = car.stop_time;
      }
      break;
    case PitPhase::Box:
      s.speed = 0;
      s.stop_left -= kDt;
      if (s.stop_left <= 0) {
        s.pit = PitPhase::LaneOut;
        ++s.stops;
        // Of all the cars, the player's alone has fuel and tyres to service. Adding 60 litres is
        // capped at the tank: 30 becomes 90, and 50 becomes 104. The stop that opens practice or
        // qualifying refuels too, from 35 to 95.
        if (car.idx == race.player) {
          race.me.fuel = std::min(kFuelMax, race.me.fuel + kPitFuel);
          std::fill(std::begin(race.me.wear), std::end(race.me.wear), 1.0);
        }
      }
      break;
    case PitPhase::LaneOut:
      s.speed = kPitLimit;
      if (pct >= kPitOutPct) s.pit = PitPhase::Track;
      break;
  }
  double next = s.dist + s.speed * kDt;
  if (next >= kTrackLength) {
    // Finds the moment of crossing inside the step, so lap times are not rounded to whole steps:
    // from 0.5 m before the line at 60 m/s it is 8.3 ms after the step began. The lower bound on
    // the speed guards the division.
    double cross_time = time + (kTrackLength - s.dist) / std::max(s.speed, 1e-6);
    next -= kTrackLength;
    on_line_crossed(race, car, s, cross_time);
  }
  s.dist = next;
}

// Laps started plus the fraction of the current one, so a car on lap 3 at 10% (3.1) is ahead of
// one on lap 2 at 90% (2.9).
double progress(const CarState& s) { return s.lap + s.dist / kTrackLength; }

// Stores overall and class positions for the row and the results text. A race is ordered by
// distance covered. The other sessions go by best lap, with cars that have none behind the rest
// and left at position 0.
void rank(RaceState& race) {
  std::vector<std::size_t> order(race.cars.size());
  std::iota(order.begin(), order.end(), 0);
  bool racing = race.kind == SessionKind::Race;
  // Must be a strict ordering for the sort. Comparing the car index last settles equal laps, and
  // in a race exact ties keep the order of `cars`.
  auto ahead = [&](std::size_t a, std::size_t b) {
    const CarState &x = race.state[a], &y = race.state[b];
    if (racing) return progress(x) > progress(y);
    if ((x.best_lap > 0) != (y.best_lap > 0)) return x.best_lap > 0;
    if (x.best_lap > 0 && x.best_lap != y.best_lap) return x.best_lap < y.best_lap;
    return race.cars[a].idx < race.cars[b].idx;
  };
  std::stable_sort(order.begin(), order.end(), ahead);
  std::vector<int> class_count(race.classes.size(), 0);
  int position = 0;
  for (std::size_t k : order) {
    CarState& s = race.state[k];
    bool placed = racing || s.best_lap > 0;
    s.position = placed ? ++position : 0;
    s.class_position = placed ? ++class_count[static_cast<std::size_t>(race.cars[k].class_index)] : 0;
  }
}

// Seconds for the timed sessions. A race gives 0 because it is limited by laps; callers handle
// that case separately.
double session_length(SessionKind kind) {
  return kind == SessionKind::Practice ? kPracticeTime : kind == SessionKind::Qualifying ? kQualifyTime : 0;
}

// Derives the player's pedals, gear, fuel and tyres from what step_car has just done with the car.
// The inputs are for show: they do not influence the car's speed, so they have to be computed
// after the movement.
void player_step(RaceState& race, const CarState& s) {
  PlayerState& me = race.me;
  const TrackModel& t = track();
  std::size_t m = metre(s.dist);
  double top = kTopSpeed * race.cars[slot_of(race, race.player)].pace;
  bool stopped = s.pit == PitPhase::Box;
  bool on_limiter = s.pit == PitPhase::LaneIn || s.pit == PitPhase::LaneOut;
  if (stopped) {
    me.throttle = 0;
    me.brake = 1;
  } else if (on_limiter) {
    me.throttle = 0.35;
    me.brake = 0;
  } else if (t.braking[m] > 0) {
    me.throttle = 0;
    // Grows with speed: full pressure at the player's top speed, 0.775 at half of it.
    me.brake = std::min(1.0, 0.55 + 0.45 * s.speed / top);
  } else {
    // If the reference speed 15 m further on is barely higher, the car is still in the corner and
    // gets part throttle; otherwise it is on the way out and gets full throttle.
    bool apex = t.speed[m] < kTopSpeed && t.speed[std::min(m + 15, t.speed.size() - 1)] <= t.speed[m] + 0.5;
    me.throttle = apex ? 0.45 : 1.0;
    me.brake = 0;
  }
  me.abs = me.brake > 0.9 && s.speed > 25;
  me.steer = stopped ? 0 : t.steer[m];

  int gear = stopped ? 0 : 1;
  // Takes the lowest gear whose upper speed is not exceeded. With a top speed of 72 m/s, second
  // ends at 27.4 and third at 38.7, so 30 m/s gives third. Above the last limit the loop ends in
  // top gear.
  for (int g = 1; g <= kGears && !stopped; ++g) {
    gear = g;
    if (s.speed <= top * std::pow(static_cast<double>(g) / kGears, 0.85) * 0.97) break;
  }
  // At 60 steps a second, 0.12 s keeps the clutch at 0.2 for seven steps, enough for the change to
  // show in several rows at normal speed.
  if (gear != me.gear) me.shift_timer = 0.12;
  me.gear = gear;
  me.shift_timer = std::max(0.0, me.shift_timer - kDt);
  me.clutch = stopped ? 0.0 : (me.shift_timer > 0 ? 0.2 : 1.0);

  // Fuel: more with the throttle open; tyres: warmer when fast and on the loaded side.
  double moved = s.speed * kDt;
  // Charged by distance, so a standing car uses nothing. A lap at full throttle would take 1.25
  // times kFuelPerLap, a lap off the throttle 0.35 times.
  me.fuel = std::max(0.0, me.fuel - kFuelPerLap / kTrackLength * moved * (0.35 + 0.9 * me.throttle));
  double load = me.steer / 1.6;  // > 0 in left-hand corners: the right side is loaded
  for (int w = 0; w < 4; ++w) {
    bool right = w == 1 || w == 3;
    double side = right ? load : -load;
    for (int z = 0; z < 3; ++z) {
      // Index 0 is the left edge and 2 the right one. The inner edge is the right one on a left
      // tyre, so the sign flips for the right tyres.
      double edge = (z == 0 ? -1 : z == 2 ? 1 : 0) * (right ? -1 : 1);  // inner edge runs hotter
      double target = 68 + 22 * s.speed / kTopSpeed + 18 * std::max(0.0, side) + 3 * edge + 6 * me.brake;
      // Moves a small part of the way to the target, with a time constant of 8 s: from 45 towards
      // 79 degrees the first step adds 0.07. Temperatures therefore trail changes of speed and
      // load.
      me.temp[w][z] += (target - me.temp[w][z]) * kDt / 8.0;
    }
    // A lap costs a front tyre 0.0043 and a rear one 0.0035, so a front is at 0.957 after ten laps
    // without a change.
    me.wear[w] = std::max(0.0, me.wear[w] - moved / kTrackLength * (0.0035 + (w < 2 ? 0.0008 : 0)));
  }
}

void step(RaceState& race) {
  // The cars move with the time at the start of the step, which on_line_crossed's interpolated
  // times rely on. The clock advances next, and the player's inputs follow from the new position.
  for (std::size_t k = 0; k < race.cars.size(); ++k) step_car(race, race.cars[k], race.state[k], race.time);
  race.time += kDt;
  player_step(race, race.state[slot_of(race, race.player)]);
}

// Starts `kind` and runs its first minutes, so the field is spread and has lap times.
void start_session(RaceState& race, SessionKind kind) {
  race.kind = kind;
  race.time = 0;
  // Fresh states drop laps, times and pit stops of the previous session. The vector must match
  // `cars` entry for entry, as slot_of is used for both.
  race.state.assign(race.cars.size(), CarState{});
  race.me = PlayerState{};
  race.me.fuel = kind == SessionKind::Race ? 70.0 : 35.0;
  for (auto& corner : race.me.temp) std::fill(std::begin(corner), std::end(corner), 45.0);
  for (std::size_t slot = 0; slot < race.grid.size(); ++slot) {
    CarState& s = race.state[slot_of(race, race.grid[slot])];
    if (kind == SessionKind::Race) {
      // Pole stands 12 m before the line at 5138 m, the next car at 5126 m, and so on. The lap
      // count stays 0, so crossing the line begins lap 1.
      s.dist = kTrackLength - 12.0 * static_cast<double>(slot + 1);  // the grid, behind the line
    } else {
      s.dist = kPitBoxPct * kTrackLength;  // in the pit box, leaving one after another
      s.pit = PitPhase::Box;
      // The cars leave in grid order, 7 s apart: after 4, 11 and 18 s, and the 22nd after 151 s.
      s.stop_left = 4.0 + 7.0 * static_cast<double>(slot);
      s.lap = 1;
    }
  }
  double warm_up = kind == SessionKind::Race ? 330 : kind == SessionKind::Qualifying ? 300 : 600;
  // Runs the whole warm-up at once, about 19800 steps for a race at 60 a second, without writing
  // rows. The ranking after it is needed because the session text can be written before the next
  // row.
  for (double t = 0; t < warm_up; t += kDt) step(race);
  rank(race);
}

std::uint32_t session_flags(const RaceState& race, const CarState& leader, const CarState& me) {
  std::uint32_t flags = kFlagServicible | kFlagStartHidden;
  double t = race.time;
  // A race is over once the leader starts lap 21, having completed 20; the other sessions end by
  // time. The checkered flag then replaces the cyclic ones.
  bool over = race.kind == SessionKind::Race ? leader.lap > kRaceLaps : t >= session_length(race.kind);
  if (over) return flags | kFlagCheckered;
  // Yellow and green follow a two-minute cycle, so a reader soon meets both: at 190 s the cycle is
  // at 70 and yellow shows, and from 192 s to 200 s it is green.
  double cycle = std::fmod(t, 120.0);
  if (cycle >= 60 && cycle < 72) flags |= kFlagYellow | kFlagYellowWaving;
  if (cycle >= 72 && cycle < 80) flags |= kFlagGreen;
  if (std::fmod(t, 45.0) >= 30 && std::fmod(t, 45.0) < 36 && me.pit == PitPhase::Track) flags |= kFlagBlue;
  if (race.kind == SessionKind::Race && leader.lap == kRaceLaps) flags |= kFlagWhite;
  return flags;
}

int track_surface(const CarState& s) {
  if (s.pit == PitPhase::Box) return 1;          // in pit stall
  if (s.pit != PitPhase::Track) return 2;        // approaching pits
  return 3;                                      // on track
}

// Spotter: cars within a car's length, on the side their car index puts them.
int car_left_right(const RaceState& race, const CarState& me) {
  // No neighbours are reported while the player is in the pits, and cars in the pits are passed
  // over below for the same reason.
  if (me.pit != PitPhase::Track) return 0;
  int left = 0, right = 0;
  for (std::size_t k = 0; k < race.cars.size(); ++k) {
    if (race.cars[k].idx == race.player || race.state[k].pit != PitPhase::Track) continue;
    // Brings the gap into plus or minus half a lap, so cars on either side of the line still count
    // as close: the player at 1 m and a car at 5147 m give -4 m.
    double gap = wrap_distance(race.state[k].dist - me.dist);
    if (gap > kTrackLength / 2) gap -= kTrackLength;
    if (std::abs(gap) > 5.0) continue;
    (race.cars[k].idx % 2 ? left : right) += 1;
  }
  // The codes are 1 for nobody near, 2 for one car on the left and 5 for more, 3 and 6 likewise on
  // the right, and 4 for both sides. Odd car indices count as left.
  if (left && right) return 4;
  if (left) return left > 1 ? 5 : 2;
  if (right) return right > 1 ? 6 : 3;
  return 1;
}

void write_row(RaceState& race) {
  const TrackModel& t = track();
  // Starts from zeros, so a variable that is not set below is published as 0 and nothing remains
  // of the previous row.
  race.row.assign(var_table().row_len, 0);
  RowWriter w{race.row};
  const CarState& me = race.state[slot_of(race, race.player)];
  const CarSpec& my_car = race.cars[slot_of(race, race.player)];
  // A fallback for practice and qualifying before a lap has been timed, when no car holds position
  // 1.
  const CarState* leader = &race.state[0];
  for (const CarState& s : race.state) {
    if (s.position == 1) leader = &s;
  }
  double total = session_length(race.kind);
  bool racing = race.kind == SessionKind::Race;
  // Flags from a command replace the generated ones entirely. The session state and the per-car
  // flags below follow from the result, so "flags 0x1" also switches the state to 5.
  std::uint32_t flags = race.flags_given ? *race.flags_given : session_flags(race, *leader, me);

  w.set("SessionTime", race.time);
  w.set("SessionTick", static_cast<double>(race.tick));
  w.set("SessionNum", static_cast<int>(race.kind));
  w.set("SessionState", flags & kFlagCheckered ? 5 : 4);
  w.set("SessionUniqueID", static_cast<int>(race.kind) + 1);
  w.set("SessionFlags", flags);
  w.set("SessionTimeRemain", racing ? 604800.0 : std::max(0.0, total - race.time));
  // Counts laps the leader has yet to complete: 20 on lap 1, 1 on lap 20 and 0 from lap 21. The
  // inner limit keeps it at 20 before the line is first crossed.
  int laps_left = racing ? std::max(0, kRaceLaps - std::max(leader->lap - 1, 0)) : 32767;
  w.set("SessionLapsRemain", laps_left);
  w.set("SessionLapsRemainEx", laps_left);
  w.set("SessionTimeTotal", racing ? 604800.0 : total);
  w.set("SessionLapsTotal", racing ? kRaceLaps : 32767);
  w.set("SessionTimeOfDay", 14 * 3600.0 + race.time);
  w.set("DisplayUnits", 1);
  w.set("IsOnTrack", me.pit == PitPhase::Box ? 0 : 1);
  w.set("IsDiskLoggingEnabled", 1);
  w.set("FrameRate", 144.0 + 3 * std::sin(race.time));
  w.set("PlayerCarPosition", me.position);
  w.set("PlayerCarClassPosition", me.class_position);
  w.set("PlayerCarClass", race.classes[static_cast<std::size_t>(my_car.class_index)].id);
  w.set("PlayerTrackSurface", track_surface(me));
  w.set("PlayerCarIdx", race.player);
  w.set("PlayerCarTeamIncidentCount", race.me.incidents);
  w.set("PlayerCarMyIncidentCount", race.me.incidents);
  w.set("PlayerCarDriverIncidentCount", race.me.incidents);
  w.set("PlayerCarInPitStall", me.pit == PitPhase::Box);
  w.set("PlayerCarPitSvStatus", me.pit == PitPhase::Box ? 1 : 0);
  w.set("PlayerTireCompound", 0);
  w.set("PlayerFastRepairsUsed", 0);

  // Marks the indices no car uses with -1. The per-car variables missing here, such as positions
  // and gaps, stay 0 for them.
  for (int idx = 0; idx < kArray; ++idx) {
    w.set("CarIdxLap", -1, idx);
    w.set("CarIdxLapCompleted", -1, idx);
    w.set("CarIdxLapDistPct", -1, idx);
    w.set("CarIdxTrackSurface", -1, idx);
    w.set("CarIdxClass", -1, idx);
    w.set("CarIdxLastLapTime", -1, idx);
    w.set("CarIdxBestLapTime", -1, idx);
    w.set("CarIdxBestLapNum", -1, idx);
    w.set("CarIdxTireCompound", -1, idx);
    w.set("CarIdxRPM", -1, idx);
    w.set("CarIdxGear", -1, idx);
  }
  int pace_idx = pace_car_idx(car_count(race));
  // With a full field the pace car's index is past the arrays, and writing it would make RowWriter
  // abort the program.
  if (pace_idx < kArray) {  // parked at the pit exit
    w.set("CarIdxLap", 0, pace_idx);
    w.set("CarIdxLapCompleted", 0, pace_idx);
    w.set("CarIdxLapDistPct", kPitOutPct - 0.01, pace_idx);
    w.set("CarIdxTrackSurface", 1, pace_idx);
    w.set("CarIdxOnPitRoad", 1, pace_idx);
    w.set("CarIdxClass", kPaceCarClass.id, pace_idx);
    w.set("CarIdxRPM", 900, pace_idx);
    w.set("CarIdxGear", 0, pace_idx);
  }
  for (std::size_t k = 0; k < race.cars.size(); ++k) {
    const CarSpec& car = race.cars[k];
    const CarState& s = race.state[k];
    const ClassText& cls = race.classes[static_cast<std::size_t>(car.class_index)];
    int idx = car.idx;
    double pct = s.dist / kTrackLength;
    w.set("CarIdxLap", s.lap, idx);
    w.set("CarIdxLapCompleted", std::max(s.lap - 1, 0), idx);
    w.set("CarIdxLapDistPct", pct, idx);
    w.set("CarIdxTrackSurface", track_surface(s), idx);
    w.set("CarIdxOnPitRoad", s.pit != PitPhase::Track, idx);
    w.set("CarIdxPosition", s.position, idx);
    w.set("CarIdxClassPosition", s.class_position, idx);
    w.set("CarIdxClass", cls.id, idx);
    // Takes the share of the reference lap time needed to reach this metre and scales it to the
    // class's lap time. It thus follows the slow and fast parts of the track, not plain distance.
    double est = t.time_at[metre(s.dist)] / t.lap_time * cls.est_lap_time_s;
    w.set("CarIdxEstTime", est, idx);
    // In a race, the gap in laps times the class lap time: 0.1 lap at 120 s is 12 s. Otherwise it
    // is the best lap, or 0 when there is none.
    double f2 = racing ? (progress(*leader) - progress(s)) * cls.est_lap_time_s : std::max(s.best_lap, 0.0);
    w.set("CarIdxF2Time", f2, idx);
    w.set("CarIdxLastLapTime", s.last_lap, idx);
    w.set("CarIdxBestLapTime", s.best_lap, idx);
    w.set("CarIdxBestLapNum", s.best_lap_num, idx);
    w.set("CarIdxTireCompound", 0, idx);
    w.set("CarIdxSessionFlags", flags & (kFlagYellow | kFlagGreen | kFlagCheckered), idx);
    w.set("CarIdxSteer", s.pit == PitPhase::Box ? 0 : t.steer[metre(s.dist)], idx);
    // A rough model for the field, with six equal speed bands. At 30 m/s the value is 2.5, so
    // third gear, and the fraction 0.5 gives 6000 rpm on the next line.
    int gear = s.speed < 0.1 ? 0 : std::clamp(1 + static_cast<int>(s.speed / kTopSpeed * kGears), 1, kGears);
    double rpm = gear == 0 ? kIdleRpm : std::min(kRedline, 3500 + 5000 * std::fmod(s.speed / kTopSpeed * kGears, 1.0));
    w.set("CarIdxRPM", rpm, idx);
    w.set("CarIdxGear", gear, idx);
  }
  w.set("PaceMode", 4);
  w.set("OnPitRoad", me.pit != PitPhase::Track);

  const PlayerState& p = race.me;
  double top = kTopSpeed * my_car.pace;
  // Uses the same gear curve as player_step, which changes up at 97% of a gear's limit, so the
  // engine reaches 8245 rpm before a change. The lower limit is 2750 rpm with a gear engaged.
  double rpm = p.gear == 0 ? kIdleRpm
                           : std::clamp(kRedline * me.speed / (top * std::pow(p.gear / double(kGears), 0.85)),
                                        kIdleRpm + 1500, kRedline);
  w.set("SteeringWheelAngle", p.steer);
  w.set("Throttle", p.throttle);
  w.set("Brake", p.brake);
  w.set("Clutch", p.clutch);
  w.set("Gear", p.gear);
  w.set("RPM", rpm);
  w.set("PlayerCarSLFirstRPM", 7300);
  w.set("PlayerCarSLShiftRPM", kShiftRpm);
  w.set("PlayerCarSLLastRPM", 8100);
  w.set("PlayerCarSLBlinkRPM", 8300);
  w.set("Lap", me.lap);
  w.set("LapCompleted", std::max(me.lap - 1, 0));
  w.set("LapDist", me.dist);
  w.set("LapDistPct", me.dist / kTrackLength);
  w.set("RaceLaps", racing ? std::max(me.lap - 1, 0) : 0);
  // CarState uses -1 for "no lap yet", while the player's variables show 0 in that case. The
  // per-car arrays above keep the -1.
  w.set("LapBestLap", std::max(me.best_lap_num, 0));
  w.set("LapBestLapTime", std::max(me.best_lap, 0.0));
  w.set("LapLastLapTime", std::max(me.last_lap, 0.0));
  double current = me.lap_start >= 0 ? race.time - me.lap_start : 0.0;
  w.set("LapCurrentLapTime", current);
  bool delta_ok = me.best_lap > 0 && me.lap_start >= 0;
  // Compares the current lap with the best lap scaled to this point of the track. With a best of
  // 120 s and 40% of the reference time behind the car, 48 s is expected, so 49 s gives +1.
  double delta = delta_ok ? current - me.best_lap * t.time_at[metre(me.dist)] / t.lap_time : 0.0;
  w.set("LapDeltaToBestLap", delta);
  w.set("LapDeltaToBestLap_DD", delta_ok ? 0.02 * std::sin(race.time) : 0.0);
  w.set("LapDeltaToBestLap_OK", delta_ok);
  w.set("Speed", me.speed);
  // Adding two full turns keeps the argument positive, as fmod would otherwise return a negative
  // angle. The next line folds the result to between -pi and pi, while YawNorth uses the unfolded
  // one.
  double yaw = std::fmod(2 * kPi * me.dist / kTrackLength + 0.2 * p.steer + 4 * kPi, 2 * kPi);
  w.set("Yaw", yaw > kPi ? yaw - 2 * kPi : yaw);
  w.set("YawNorth", std::fmod(yaw + 5.8076, 2 * kPi));
  w.set("Pitch", -0.004 * p.brake + 0.002 * p.throttle);
  w.set("Roll", -0.01 * p.steer);

  double track_temp = 31.5 + 1.5 * std::sin(race.time / 900.0);
  w.set("TrackTemp", track_temp);
  w.set("TrackTempCrew", track_temp);
  w.set("AirTemp", 21.4 + 0.6 * std::sin(race.time / 1200.0));
  w.set("TrackWetness", 1);
  w.set("Skies", 1);
  w.set("AirDensity", 1.19);
  w.set("AirPressure", 99800.0);
  w.set("WindVel", 2.8 + 0.7 * std::sin(race.time / 37.0));
  w.set("WindDir", std::fmod(1.2 + 0.3 * std::sin(race.time / 90.0) + 2 * kPi, 2 * kPi));
  w.set("RelativeHumidity", 0.55);
  w.set("FogLevel", 0);
  w.set("Precipitation", 0);
  w.set("WeatherDeclaredWet", 0);
  w.set("CarLeftRight", car_left_right(race, me));
  w.set("PitsOpen", 1);
  w.set("PitRepairLeft", 0);
  w.set("PitOptRepairLeft", 0);
  w.set("PitstopActive", me.pit == PitPhase::Box);
  w.set("FastRepairUsed", 0);
  w.set("FastRepairAvailable", 1);
  w.set("IsOnTrackCar", 1);
  w.set("IsInGarage", 0);
  w.set("SteeringWheelAngleMax", kSteerMax);
  w.set("ThrottleRaw", p.throttle);
  w.set("BrakeRaw", p.brake);
  w.set("ClutchRaw", p.clutch);
  w.set("HandbrakeRaw", 0);
  w.set("BrakeABSactive", p.abs);
  w.set("EngineWarnings", me.pit == PitPhase::LaneIn || me.pit == PitPhase::LaneOut ? kEngineWarningPitLimiter : 0);
  w.set("FuelLevelPct", p.fuel / kFuelMax);
  w.set("PitSvFlags", kPitSvAllTyresAndFuel);
  w.set("PitSvLFP", kColdFront);
  w.set("PitSvRFP", kColdFront);
  w.set("PitSvLRP", kColdRear);
  w.set("PitSvRRP", kColdRear);
  w.set("PitSvFuel", kPitFuel);
  w.set("PitSvTireCompound", 0);
  // Fills the six samples within one row, a sixth of a step apart. The torque ripple differs
  // between them; the accelerations repeat one value.
  for (int k = 0; k < 6; ++k) {
    double sub = race.time + k * kDt / 6;
    w.set("SteeringWheelTorque_ST", 9.0 * p.steer + 0.3 * std::sin(sub * 40), k);
    w.set("LatAccel_ST", -9.81 * p.steer / 1.6 * 1.4, k);
    w.set("LongAccel_ST", 9.81 * (0.5 * p.throttle - 1.4 * p.brake), k);
  }
  static constexpr const char* kCorner[4] = {"LF", "RF", "LR", "RR"};
  // The order LF, RF, LR, RR matches the wear and temperature arrays in PlayerState. The names are
  // put together from the code and a suffix, so they have to match kVars exactly or RowWriter
  // aborts.
  for (int c = 0; c < 4; ++c) {
    std::string code = kCorner[c];
    double cold = c < 2 ? kColdFront : kColdRear;
    double mean = (p.temp[c][0] + p.temp[c][1] + p.temp[c][2]) / 3;
    w.set(code + "coldPressure", cold);
    // Rises by 0.35 kPa for each degree above 25: a front tyre averaging 80 degrees shows 184.75.
    w.set(code + "pressure", cold + 0.35 * std::max(0.0, mean - 25.0));
    w.set(code + "tempCL", p.temp[c][0]);
    w.set(code + "tempCM", p.temp[c][1]);
    w.set(code + "tempCR", p.temp[c][2]);
    // The inner edge shows slightly more wear: the left edge on right-hand tyres, the right edge
    // on left-hand ones two lines below.
    w.set(code + "wearL", p.wear[c] - 0.01 * (c % 2));
    w.set(code + "wearM", p.wear[c]);
    w.set(code + "wearR", p.wear[c] - 0.01 * ((c + 1) % 2));
  }
  w.set("FuelUsePerHour", 10 + 70 * p.throttle);
  w.set("Voltage", 13.9);
  w.set("WaterTemp", 86 + 4 * me.speed / kTopSpeed);
  w.set("FuelPress", 4.2);
  w.set("OilTemp", 98 + 5 * me.speed / kTopSpeed);
  w.set("OilPress", 1.5 + 3.5 * rpm / kRedline);
  w.set("ManifoldPress", 0.4 + 1.2 * p.throttle);
  w.set("FuelLevel", p.fuel);
}

std::vector<ResultText> standings(const RaceState& race) {
  std::vector<ResultText> results;
  for (std::size_t k = 0; k < race.cars.size(); ++k) {
    const CarState& s = race.state[k];
    // Cars without a ranking are left out, so early in practice the list can be empty. A race
    // ranks the whole field.
    if (s.position == 0) continue;
    ResultText r;
    r.position = s.position;
    // Class positions count from 0 in the results, while the overall position counts from 1.
    r.class_position = s.class_position - 1;
    r.car_idx = race.cars[k].idx;
    r.laps_complete = std::max(s.lap - 1, 0);
    r.fastest_lap = std::max(s.best_lap_num, 0);
    r.fastest_time = s.best_lap;
    r.last_time = s.last_lap;
    r.time = s.best_lap > 0 ? s.best_lap : 0;
    r.incidents = race.cars[k].idx == race.player ? race.me.incidents : 0;
    results.push_back(r);
  }
  std::sort(results.begin(), results.end(), [](const ResultText& a, const ResultText& b) { return a.position < b.position; });
  return results;
}

// Results of a finished session before the current one: the grid order for qualifying.
std::vector<ResultText> qualifying_results(const RaceState& race, bool zero_based) {
  // Built from the grid rather than from driven laps, so it is available although no qualifying
  // session was simulated. `zero_based` sets whether overall positions start at 0 or 1; class
  // positions start at 0 either way.
  std::vector<ResultText> results;
  std::vector<int> class_count(race.classes.size(), 0);
  for (std::size_t slot = 0; slot < race.grid.size(); ++slot) {
    // Cannot be null, since build_field fills the grid from the racing cars.
    const CarSpec* car = car_by_idx(race, race.grid[slot]);
    ResultText r;
    r.position = static_cast<std::int32_t>(slot) + (zero_based ? 0 : 1);
    r.class_position = class_count[static_cast<std::size_t>(car->class_index)]++;
    r.car_idx = car->idx;
    r.laps_complete = 5;
    r.fastest_lap = 2 + static_cast<std::int32_t>(slot % 3);
    r.fastest_time = race.qualify_times[slot];
    r.last_time = race.qualify_times[slot] + 0.8;
    r.time = r.fastest_time;
    results.push_back(r);
  }
  return results;
}

SessionTextInput session_text_input(const RaceState& race) {
  SessionTextInput in;
  TrackText& t = in.track;
  t.name = "nurburgring gp";
  t.display_name = "Nürburgring Grand-Prix-Strecke";
  t.short_name = "GP-Strecke";
  t.config_name = "Grand Prix";
  t.city = "Nürburg";
  t.country = "Germany";
  t.length_km = kTrackLengthKm;
  t.pit_limit_kmh = kPitLimitKmh;
  t.turns = static_cast<int>(std::size(kCorners));
  t.air_temp_c = 21.4;
  t.surface_temp_c = 31.5;
  t.sector_starts = {0.0, 0.33, 0.66};
  in.incident_limit = 17;
  in.fast_repairs_limit = 1;
  in.num_classes = race.options.classes;

  // Converts between SessionKind and the session number in both directions, so the enumerators
  // must be 0, 1 and 2 in the order of these two arrays.
  int current = static_cast<int>(race.kind);
  const char* types[3] = {"Practice", "Open Qualify", "Race"};
  const char* names[3] = {"PRACTICE", "QUALIFY", "RACE"};
  for (int n = 0; n < 3; ++n) {
    SessionText s;
    s.number = n;
    s.type = types[n];
    s.name = names[n];
    s.time_s = session_length(static_cast<SessionKind>(n));
    s.laps = n == 2 ? kRaceLaps : 0;
    if (n == current) s.results = standings(race);
    // The session being run lists its live standings. During a race, qualifying shows the result
    // that formed the grid, while other sessions have no results.
    if (n == 1 && current == 2) s.results = qualifying_results(race, false);
    in.sessions.push_back(std::move(s));
  }
  in.has_qualify_results = race.kind == SessionKind::Race;
  if (in.has_qualify_results) in.qualify_results = qualifying_results(race, true);

  in.driver_car_idx = race.player;
  in.pace_car_idx = race.pace_car.car_idx;
  in.redline_rpm = kRedline;
  in.idle_rpm = kIdleRpm;
  in.shift_rpm = kShiftRpm;
  in.first_rpm = 7300;
  in.last_rpm = 8100;
  in.blink_rpm = 8300;
  in.fuel_max_l = kFuelMax;
  in.forward_gears = kGears;
  const CarSpec* me = car_by_idx(race, race.player);
  in.est_lap_time_s = race.classes[static_cast<std::size_t>(me->class_index)].est_lap_time_s;
  in.pit_track_pct = kPitBoxPct;
  in.tire_compounds = {"Hard", "Wet"};
  in.classes = race.classes;
  in.drivers.push_back(race.pace_car);
  for (const CarSpec& car : race.cars) in.drivers.push_back(car.text);
  // Keeps the drivers in order of car index. The pace car is added first, which is right for index
  // 0; with a full field it has the highest index and moves to the end.
  if (race.pace_car.car_idx == kMaxCars) std::rotate(in.drivers.begin(), in.drivers.begin() + 1, in.drivers.end());
  return in;
}

void publish_text(SharedBlock& block, RaceState& race) {
  // The inner call builds the text and the outer one puts it into the block. The counter is raised
  // afterwards, so a reader that notices the new value finds the new text.
  write_session_text(block, write_session_text(session_text_input(race)));
  raise_session_info_update(block);
}

}  // namespace

std::optional<SessionKind> session_kind_from_name(std::string_view name) {
  if (name == "practice") return SessionKind::Practice;
  if (name == "qualifying") return SessionKind::Qualifying;
  if (name == "race") return SessionKind::Race;
  return std::nullopt;
}

// Returns a failure naming the first option out of range, or a source that is ready to be laid
// out. Checking comes first because build_field indexes the class table and deals out car indices
// without checks of its own.
platform::Result<RaceSource> make_race(const RaceOptions& options) {
  if (options.cars < 1 || options.cars > kMaxCars) {
    return platform::Failure{"--cars must be 1.." + std::to_string(kMaxCars) + ", not " + std::to_string(options.cars)};
  }
  if (options.classes < 1 || options.classes > kMaxClasses) {
    return platform::Failure{"--classes must be 1.." + std::to_string(kMaxClasses) + ", not " +
                             std::to_string(options.classes)};
  }
  if (options.time_scale < 1 || options.time_scale > kMaxTimeScale) {
    return platform::Failure{"--time-scale must be 1.." + std::to_string(kMaxTimeScale) + ", not " +
                             std::to_string(options.time_scale)};
  }
  if (options.classes > options.cars) {
    return platform::Failure{"--classes " + std::to_string(options.classes) + " needs at least as many cars"};
  }
  auto race = std::make_shared<RaceState>();
  race->options = options;
  build_field(*race);
  // The valid indices depend on the field's size: 1..22 for 22 cars, but 0..63 for a full field.
  int first = first_car_idx(options.cars), last = first + options.cars - 1;
  if (options.player_idx) {
    if (*options.player_idx < first || *options.player_idx > last) {
      return platform::Failure{"--player-idx must be a car of the field (" + std::to_string(first) + ".." +
                               std::to_string(last) + "), not " + std::to_string(*options.player_idx)};
    }
    race->player = *options.player_idx;
  } else {
    // For 22 cars this is grid slot 11, the twelfth on the grid, so the player has traffic both
    // ahead and behind.
    race->player = race->grid[race->grid.size() / 2];
  }
  race->row.assign(var_table().row_len, 0);
  // The player must be chosen by now, since the warm-up already updates that car's fuel, tyres and
  // incidents.
  start_session(*race, options.session);
  return RaceSource{options, race};
}

int race_player_idx(const RaceSource& source) { return source.state->player; }

void lay_out_race(SharedBlock& block, RaceSource& source) {
  const auto num_vars = static_cast<std::int32_t>(std::size(kVars));
  LiveLayout layout = *plan_live_layout(num_vars, static_cast<std::int32_t>(var_table().row_len));
  // Clears everything behind the header, so variable records or text of an earlier run cannot
  // remain beyond the new ones.
  std::memset(block.data + irsdk::kHeaderSize, 0, block.size - irsdk::kHeaderSize);
  write_header(block, header_for(layout, kRaceTickRate));
  for (std::int32_t k = 0; k < num_vars; ++k) {
    const VarSpec& spec = kVars[k];
    // The records follow the order of kVars, with offsets from the same table RowWriter uses, so
    // what a reader decodes matches what write_row stored.
    write_var_record(block.data + layout.var_offset + static_cast<std::size_t>(k) * irsdk::kVarHeaderSize, spec.type,
                     static_cast<std::int32_t>(var_table().slots.at(spec.name).offset), spec.count, spec.name, spec.desc,
                     spec.unit, spec.count == 6);
  }
  // Does not touch the change counter. Main sets it after the layout, taking the block's previous
  // value into account.
  write_session_text(block, race_session_text(source));
}

void advance_race(SharedBlock& block, RaceSource& source) {
  RaceState& race = *source.state;
  // A time scale of 5 simulates five steps and publishes one row, so readers get the usual row
  // rate with the race running faster. Ranking once at the end is enough, as steps do not use
  // positions.
  for (int k = 0; k < source.options.time_scale; ++k) step(race);
  rank(race);
  // Goes from the largest 32-bit value to 1, so the published tick stays positive. It must advance
  // before write_row, which stores it in SessionTick, and the same number goes to publish_row.
  race.tick = race.tick == std::numeric_limits<std::int32_t>::max() ? 1 : race.tick + 1;
  write_row(race);
  publish_row(block, race.row, static_cast<std::int32_t>(race.tick));
}

void switch_race_session(SharedBlock& block, RaceSource& source, SessionKind kind) {
  // Starts the session afresh, warm-up included, and then publishes the text with the new
  // standings. The field, the player and any flags given by command stay.
  start_session(*source.state, kind);
  publish_text(block, *source.state);
}

void publish_race_session(SharedBlock& block, RaceSource& source) { publish_text(block, *source.state); }

// Stores the choice without writing anything; it shows in the next row. An empty value returns to
// generated flags.
void set_race_flags(RaceSource& source, std::optional<std::uint32_t> flags) { source.state->flags_given = flags; }

void tow_player_to_pits(RaceSource& source) {
  RaceState& race = *source.state;
  std::size_t slot = slot_of(race, race.player);
  CarState& s = race.state[slot];
  // Moves the car to the box within its current lap without crossing the line. Its lap count and
  // running lap time continue, while in a race it can lose places because its distance shrinks.
  s.dist = kPitBoxPct * kTrackLength;
  s.speed = 0;
  s.pit = PitPhase::Box;
  // Gives the full stop time, even if the car was already in its box. From here step_car does the
  // rest: fuel, tyres and the drive out along the lane.
  s.stop_left = race.cars[slot].stop_time;
}

// Builds the text from the current state without writing to a block or raising the counter, so it
// suits the first layout.
std::string race_session_text(const RaceSource& source) {
  return write_session_text(session_text_input(*source.state));
}

}  // namespace hc::sim
