// A generated race: N cars (1..64) in 1..4 classes on one track, with a pace car, a
// session list of practice, qualifying and race (one of them current), positions that
// change as cars battle, pit stops, lap times, flags, tyres, fuel, inputs and weather,
// and a session text that lists drivers, sessions and qualifying results: every variable
// the frame reads is in the table.
//
// Deterministic: the field, every value and every row follow from the options and the tick
// number alone (the simulation steps 1/60 s, `time_scale` steps per tick; no clock, no
// outside randomness).
// Car indices: the racing cars are 1..N and the pace car is 0, as the simulator numbers
// them; a field of 64 fills indices 0..63 and the pace car is listed as car 64, which no
// telemetry array holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "block_writer.h"

namespace hc::sim {

enum class SessionKind { Practice = 0, Qualifying = 1, Race = 2 };

std::optional<SessionKind> session_kind_from_name(std::string_view name);  // practice|qualifying|race

inline constexpr int kMaxCars = 64;
inline constexpr int kMaxClasses = 4;
inline constexpr std::uint64_t kDefaultSeed = 7369;
inline constexpr std::int32_t kRaceTickRate = 60;
inline constexpr int kMaxTimeScale = 20;

struct RaceOptions {
  int cars = 22;
  int classes = 1;
  SessionKind session = SessionKind::Race;
  std::uint64_t seed = kDefaultSeed;
  std::optional<int> player_idx;  // default: the car that starts in the middle of the grid
  int time_scale = 1;             // simulation steps of 1/60 s per row written (1..kMaxTimeScale)
};

struct RaceState;  // the simulation, inside race_mode.cpp

struct RaceSource {
  RaceOptions options;
  std::shared_ptr<RaceState> state;
};

// The race at its start, or which option is out of range.
platform::Result<RaceSource> make_race(const RaceOptions& options);

// The player's car index.
int race_player_idx(const RaceSource& source);

// Header (status clear), variable records and the session text of the current session.
void lay_out_race(SharedBlock& block, RaceSource& source);

// One tick: `time_scale` steps of the simulation, written as one row.
void advance_race(SharedBlock& block, RaceSource& source);

// Starts `kind` as the current session (its first minutes already run) and publishes its
// session text, raising sessionInfoUpdate.
void switch_race_session(SharedBlock& block, RaceSource& source, SessionKind kind);

// Writes the session text anew from the current standings, raising sessionInfoUpdate.
void publish_race_session(SharedBlock& block, RaceSource& source);

// From the next row on, "SessionFlags" (and each car's flags) hold `flags` in place of the
// generated flags; nothing gives the generated flags back.
void set_race_flags(RaceSource& source, std::optional<std::uint32_t> flags);

// The player's car is towed to its pit box on the lap it is on: it stands there for its
// service, then drives out along the pit lane on the limiter, as after a stop of its own.
void tow_player_to_pits(RaceSource& source);

// The session text as it would be published now.
std::string race_session_text(const RaceSource& source);

}  // namespace hc::sim
