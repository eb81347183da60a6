// The simulator stand-in, run as a program and read back through our own reader: each mode
// gives a live block with rising ticks and whole rows, the file modes carry the files' own
// rows, the generated race covers every variable the frame reads and its session text
// parses into the field; the commands and signals do what they say.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "irsdk/frame.h"
#include "irsdk/reader.h"
#include "irsdk/session_info.h"
#include "platform/shared_memory.h"
#include "support/shm_object.h"
#include "support/sim_process.h"

namespace hc::test {
namespace {

using namespace std::chrono_literals;
using irsdk::Header;
using irsdk::View;

const std::string kTestData = HC_TESTDATA_DIR "/irsdk/";
const std::string kMonza = kTestData + "monza_live_memory.bin";
const std::string kRecording = kTestData + "spielberg_gt4_recording.ibt";
constexpr std::size_t kBlockSize = 2 * 1024 * 1024;

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool shm_exists(const std::string& name) {
  int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A running stand-in under a name of its own, with the block mapped; removes the object.
struct LiveSim {
  std::string name;
  SimProcess process;
  platform::BlockView view;
  bool ready = false;

  LiveSim(const std::string& tag, std::vector<std::string> args) : name(unique_shm_name(tag)) {
    args.insert(args.begin(), {"--shm-name", name});
    if (!start_sim(process, args)) return;
    auto line = read_line(process, 20s);
    if (!line || *line != "ready " + name + " " + std::to_string(kBlockSize)) {
      ADD_FAILURE() << "no ready line: " << line.value_or("(none)") << " " << read_stderr(process);
      return;
    }
    auto mapped = platform::map_named_block_readonly(name).view;
    if (!mapped) return;
    view = *mapped;
    ready = true;
  }
  ~LiveSim() {
    stop_sim(process, SIGTERM, 5s);
    shm_unlink(name.c_str());
  }

  View bytes() const { return view.bytes(); }
  Header header() const { return irsdk::read_header(bytes()); }
  bool connected() const { return (header().status & irsdk::kStatusConnected) != 0; }
  std::int32_t newest_tick() const {
    Header h = header();
    return h.buffers[static_cast<std::size_t>(irsdk::newest_slot(h))].tickCount;
  }
  std::string session_text() const {
    Header h = header();
    return irsdk::extract_session_text(bytes(), h, irsdk::read_bound(bytes(), h));
  }
  // The command done, as the stand-in confirms it.
  void command(const std::string& line) {
    ASSERT_TRUE(send_line(process, line));
    EXPECT_EQ(read_line(process, 10s).value_or("(none)"), "ok " + line);
  }
};

struct Copy {
  std::vector<std::uint8_t> row;
  irsdk::VarMap vars;
  irsdk::Snapshot snapshot() const { return {row, &vars}; }
};

std::optional<Copy> copy_row(const LiveSim& sim) {
  Header h = sim.header();
  std::uint64_t bound = irsdk::read_bound(sim.bytes(), h);
  Copy copy;
  copy.vars = irsdk::build_var_map(sim.bytes(), h, bound);
  auto row = irsdk::copy_newest_row(sim.bytes(), bound);
  if (!row) return std::nullopt;
  copy.row = std::move(*row);
  return copy;
}

// Every variable the frame reads.
const std::vector<std::string>& frame_variables() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {
        "SessionNum", "SessionTimeRemain", "SessionTimeOfDay", "AirTemp", "TrackTempCrew", "TrackTemp",
        "RelativeHumidity", "Precipitation", "TrackWetness", "PlayerCarMyIncidentCount", "SessionFlags",
        "PlayerCarIdx", "Speed", "RPM", "Throttle", "Brake", "FuelLevel", "LapDistPct", "LapCurrentLapTime",
        "LapDeltaToBestLap", "YawNorth", "WindDir", "WindVel", "SteeringWheelAngle", "SteeringWheelAngleMax",
        "ClutchRaw", "ThrottleRaw", "PitSvFuel", "PitRepairLeft", "PitOptRepairLeft", "Gear", "Lap",
        "LapLastLapTime", "LapBestLapTime", "LapDeltaToBestLap_OK", "CarLeftRight", "BrakeABSactive", "IsInGarage",
        "EngineWarnings", "PitSvFlags", "FastRepairUsed", "OnPitRoad", "CarIdxPosition", "CarIdxClassPosition",
        "CarIdxLap", "CarIdxLapDistPct", "CarIdxLastLapTime", "CarIdxBestLapTime", "CarIdxOnPitRoad",
        "CarIdxF2Time", "CarIdxEstTime", "CarIdxTireCompound"};
    for (const char* corner : {"LF", "RF", "LR", "RR"}) {
      for (const char* part : {"tempCL", "tempCM", "tempCR", "wearL", "wearM", "wearR", "pressure", "coldPressure"}) {
        n.push_back(std::string(corner) + part);
      }
    }
    return n;
  }();
  return names;
}

// Waits until `done` holds, up to `timeout`.
template <typename Test>
bool eventually(Test done, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Each mode: connected, ticks rising at the tick rate, whole rows copied again and again.
TEST(SimBlock, EveryModeServesALiveBlock) {
  struct Case {
    const char* tag;
    std::vector<std::string> args;
    std::int32_t num_vars;  // 0: not checked
  };
  const Case cases[] = {
      {"block", {"--block", kMonza}, 323},
      {"ibt", {"--ibt", kRecording}, 267},
      {"race", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    LiveSim sim(c.tag, c.args);
    ASSERT_TRUE(sim.ready);
    Header h = sim.header();
    EXPECT_TRUE(sim.connected());
    EXPECT_EQ(h.tickRate, 60);
    if (c.num_vars) {
      EXPECT_EQ(h.numVars, c.num_vars);
    }
    EXPECT_LE(irsdk::extent(h), sim.view.size);
    auto vars = irsdk::build_var_map(sim.bytes(), h, irsdk::read_bound(sim.bytes(), h));
    EXPECT_EQ(vars.size(), static_cast<std::size_t>(h.numVars));

    std::int32_t first = sim.newest_tick();
    EXPECT_TRUE(eventually([&] { return sim.newest_tick() >= first + 6; })) << "ticks stay at " << first;

    // A reader copying as fast as it can gets a good row every time, and the rows' own
    // SessionTick never goes back.
    double last_tick = -1;
    auto until = std::chrono::steady_clock::now() + 300ms;
    int copies = 0;
    while (std::chrono::steady_clock::now() < until) {
      auto copy = copy_row(sim);
      ASSERT_TRUE(copy) << "no whole row after " << copies << " copies";
      auto tick = irsdk::get_var(copy->snapshot(), "SessionTick");
      ASSERT_TRUE(tick);
      EXPECT_GE(*tick, last_tick);
      last_tick = *tick;
      ++copies;
    }
  }
}

TEST(SimBlock, RawBlockRowsAreTheFilesNewestRow) {
  auto file = file_bytes(kMonza);
  ASSERT_GE(file.size(), irsdk::kHeaderSize);
  Header fh = irsdk::read_header(View(file));
  const auto& newest = fh.buffers[static_cast<std::size_t>(irsdk::newest_slot(fh))];
  std::vector<std::uint8_t> expected(file.begin() + newest.bufOffset, file.begin() + newest.bufOffset + fh.bufLen);

  LiveSim sim("raw", {"--block", kMonza});
  ASSERT_TRUE(sim.ready);
  EXPECT_GT(sim.newest_tick(), newest.tickCount);
  auto copy = copy_row(sim);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->row, expected);
  // The variable table and the session text are the file's.
  Header h = sim.header();
  EXPECT_EQ(h.varHeaderOffset, fh.varHeaderOffset);
  EXPECT_EQ(sim.session_text(), irsdk::extract_session_text(View(file), fh, irsdk::extent(fh)));
  auto session = irsdk::parse_session_info(sim.session_text());
  EXPECT_EQ(session.track_name, "Autodromo Nazionale Monza");

  // The generated race's commands are refused; the file's rows go on unchanged.
  for (const char* line : {"flags 0x8", "tow", "session race"}) ASSERT_TRUE(send_line(sim.process, line));
  sim.command("connect");
  std::string refused = read_stderr(sim.process);
  for (const char* name : {"\"flags\"", "\"tow\"", "\"session\""}) {
    EXPECT_NE(refused.find(std::string(name) + " needs the generated race"), std::string::npos) << name;
  }
  auto later = copy_row(sim);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->row, expected);
}

TEST(SimBlock, RecordingRowsCarryTheRecordingsValues) {
  auto file = file_bytes(kRecording);
  Header fh = irsdk::read_header(View(file));
  auto file_vars = irsdk::build_var_map(View(file), fh, file.size());
  auto rows_at = static_cast<std::size_t>(fh.buffers[0].bufOffset);
  auto row_len = static_cast<std::size_t>(fh.bufLen);
  auto file_row = [&](std::size_t k) {
    return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(rows_at + k * row_len),
                                     file.begin() + static_cast<std::ptrdiff_t>(rows_at + (k + 1) * row_len));
  };
  std::vector<std::uint8_t> first_row = file_row(0);
  double first_tick = *irsdk::get_var({first_row, &file_vars}, "SessionTick");

  LiveSim sim("replay", {"--ibt", kRecording});
  ASSERT_TRUE(sim.ready);
  EXPECT_EQ(irsdk::parse_session_info(sim.session_text()).track_name, "Red Bull Ring");
  for (int sample = 0; sample < 3; ++sample) {
    std::this_thread::sleep_for(50ms);
    // The stand-in writes on while the row is copied: a copy counts when no row was written
    // during it, so the block's newest tick is the copied row's.
    std::optional<Copy> copy;
    std::int32_t before = 0;
    std::int32_t after = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
      before = sim.newest_tick();
      copy = copy_row(sim);
      after = sim.newest_tick();
      if (before == after) break;
    }
    ASSERT_TRUE(copy);
    ASSERT_EQ(before, after) << "the stand-in wrote a row during every copy";
    double tick = *irsdk::get_var(copy->snapshot(), "SessionTick");
    ASSERT_GE(tick, first_tick);
    // In the first loop the row with SessionTick t is row t - first of the file, unchanged.
    std::vector<std::uint8_t> expected = file_row(static_cast<std::size_t>(tick - first_tick));
    EXPECT_EQ(copy->row, expected);
    for (const char* name : {"Speed", "RPM", "Throttle", "LapDistPct"}) {
      EXPECT_EQ(irsdk::get_var(copy->snapshot(), name), irsdk::get_var({expected, &file_vars}, name)) << name;
    }
    EXPECT_EQ(after, static_cast<std::int32_t>(tick));
  }
}

// The generated race for fields of several sizes: its variables cover the frame, its session
// text parses into the field with the pace car, and the frame holds the player's car.
TEST(SimBlock, GeneratedRaceCoversTheFrame) {
  struct Case {
    int cars;
    int classes;
    const char* session;
    int session_num;
    int pace_idx;
  };
  const Case cases[] = {
      {22, 1, "race", 2, 0},
      {64, 4, "practice", 0, 64},
      {1, 1, "qualifying", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cars) + " cars, " + c.session);
    LiveSim sim("field", {"--race", "--cars", std::to_string(c.cars), "--classes", std::to_string(c.classes),
                          "--session", c.session});
    ASSERT_TRUE(sim.ready);
    auto copy = copy_row(sim);
    ASSERT_TRUE(copy);
    for (const std::string& name : frame_variables()) {
      EXPECT_TRUE(copy->vars.count(name)) << "missing " << name;
    }
    EXPECT_EQ(copy->vars.at("CarLeftRight").type, irsdk::VarType::Int);
    EXPECT_EQ(copy->vars.at("CarIdxPosition").count, 64u);

    irsdk::SessionData session = irsdk::parse_session_info(sim.session_text());
    EXPECT_EQ(session.track_name, "Nürburgring Grand-Prix-Strecke");  // ISO-8859-1 in the block
    EXPECT_DOUBLE_EQ(session.track_length_m, 5150);
    EXPECT_DOUBLE_EQ(session.pit_speed_limit_kmh, 60);
    EXPECT_EQ(session.incident_limit, 17);
    EXPECT_EQ(session.fast_repairs_limit, 1);
    ASSERT_EQ(session.sessions.size(), 3u);
    EXPECT_EQ(session.sessions[0].type, "Practice");
    EXPECT_EQ(session.sessions[2].laps, 20);
    EXPECT_EQ(session.tyre_compounds, (std::vector<std::string>{"Hard", "Wet"}));
    EXPECT_GT(session.forward_gears, 0);
    EXPECT_GT(session.redline_rpm, 0);
    EXPECT_GT(session.est_lap_time_s, 0);
    ASSERT_EQ(session.drivers.size(), static_cast<std::size_t>(c.cars + 1));
    std::set<std::int32_t> indices, classes;
    std::set<std::string> numbers;
    int pace_cars = 0;
    for (const auto& d : session.drivers) {
      indices.insert(d.car_idx);
      if (d.pace_car) {
        ++pace_cars;
        EXPECT_EQ(d.car_idx, c.pace_idx);
        continue;
      }
      classes.insert(d.class_id);
      numbers.insert(d.car_number);
      EXPECT_EQ(d.class_color.size(), 7u);
      EXPECT_FALSE(d.licence.empty());
      EXPECT_GT(d.rating, 0);
    }
    EXPECT_EQ(pace_cars, 1);
    EXPECT_EQ(indices.size(), session.drivers.size());
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(c.cars));
    EXPECT_EQ(classes.size(), static_cast<std::size_t>(c.classes));
    // Qualifying results only once qualifying is over.
    EXPECT_EQ(session.start_positions.size(), c.session_num == 2 ? static_cast<std::size_t>(c.cars) : 0u);

    auto snapshot = copy->snapshot();
    EXPECT_EQ(irsdk::get_var(snapshot, "SessionNum"), c.session_num);
    EXPECT_EQ(irsdk::get_var(snapshot, "PlayerCarIdx"), session.driver_car_idx);
    std::string frame = irsdk::build_frame_json(snapshot, session);
    EXPECT_NE(frame.find("\"isPlayer\":true"), std::string::npos);
    // The pace car waits in the pit lane, so it is written whenever its index fits the arrays.
    EXPECT_EQ(frame.find("\"isPaceCar\":true") != std::string::npos, c.pace_idx < 64);
  }
}

TEST(SimBlock, GeneratedRaceFollowsTheSeed) {
  LiveSim a("seed-a", {"--seed", "11"});
  LiveSim b("seed-b", {"--seed", "11"});
  LiveSim other("seed-c", {"--seed", "12"});
  ASSERT_TRUE(a.ready && b.ready && other.ready);
  EXPECT_EQ(a.session_text(), b.session_text());
  EXPECT_NE(a.session_text(), other.session_text());
  // The default player starts mid-grid: a standings window around it has cars on both sides.
  auto session = irsdk::parse_session_info(a.session_text());
  auto start = session.start_positions.at(session.driver_car_idx);
  EXPECT_GT(start, 5);
  EXPECT_LT(start, 18);
  LiveSim chosen("seed-player", {"--player-idx", "3"});
  ASSERT_TRUE(chosen.ready);
  EXPECT_EQ(irsdk::parse_session_info(chosen.session_text()).driver_car_idx, 3);
}

TEST(SimBlock, TimeScaleRunsTheRaceFaster) {
  // SessionTime per SessionTick: 1/60 s normally, K/60 s with --time-scale K.
  for (int scale : {1, 10}) {
    SCOPED_TRACE(scale);
    LiveSim sim("scale-" + std::to_string(scale), {"--time-scale", std::to_string(scale)});
    ASSERT_TRUE(sim.ready);
    auto first = copy_row(sim);
    ASSERT_TRUE(first);
    std::optional<Copy> later;
    ASSERT_TRUE(eventually([&] {
      later = copy_row(sim);
      return later && *irsdk::get_var(later->snapshot(), "SessionTick") >= *irsdk::get_var(first->snapshot(), "SessionTick") + 6;
    }));
    double ticks = *irsdk::get_var(later->snapshot(), "SessionTick") - *irsdk::get_var(first->snapshot(), "SessionTick");
    double seconds = *irsdk::get_var(later->snapshot(), "SessionTime") - *irsdk::get_var(first->snapshot(), "SessionTime");
    EXPECT_NEAR(seconds / ticks, scale / 60.0, 1e-9);
  }
}

TEST(SimBlock, CommandsAndSignals) {
  LiveSim sim("commands", {"--cars", "8"});
  ASSERT_TRUE(sim.ready);
  std::int32_t update = sim.header().sessionInfoUpdate;

  sim.command("disconnect");
  EXPECT_FALSE(sim.connected());
  sim.command("connect");
  EXPECT_TRUE(sim.connected());

  sim.command("publish-session");
  EXPECT_EQ(sim.header().sessionInfoUpdate, update + 1);

  sim.command("session qualifying");
  EXPECT_EQ(sim.header().sessionInfoUpdate, update + 2);
  EXPECT_TRUE(eventually([&] {
    auto copy = copy_row(sim);
    return copy && irsdk::get_var(copy->snapshot(), "SessionNum") == 1.0;
  }));
  auto session = irsdk::parse_session_info(sim.session_text());
  EXPECT_TRUE(session.start_positions.empty());
  EXPECT_EQ(session.drivers.size(), 9u);

  // A rejected command changes nothing and the stand-in keeps serving.
  ASSERT_TRUE(send_line(sim.process, "session warmup"));
  sim.command("connect");
  EXPECT_NE(read_stderr(sim.process).find("practice, qualifying or race"), std::string::npos);

  auto status = stop_sim(sim.process, SIGTERM, 5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(sim.connected());
  EXPECT_TRUE(shm_exists(sim.name)) << "the block is left for readers that hold it";
}

// The race's own commands: flags given in place of the generated ones and back, and a tow
// that puts the player's car in its pit box, from where it drives out on the limiter.
TEST(SimBlock, RaceCommandsGiveFlagsAndTowThePlayer) {
  LiveSim sim("race-commands", {"--cars", "6"});
  ASSERT_TRUE(sim.ready);
  auto var = [&](const char* name) {
    auto copy = copy_row(sim);
    return copy ? irsdk::get_var(copy->snapshot(), name) : std::nullopt;
  };
  // The flags' bits, as the reader gives the bit field (a signed 32-bit value).
  auto flags = [&]() -> std::optional<std::uint32_t> {
    auto v = var("SessionFlags");
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(*v));
  };
  constexpr std::uint32_t kServicible = 0x40000;  // always among the generated flags

  sim.command("flags 0x10008");
  EXPECT_TRUE(eventually([&] { return flags() == 0x10008u; }));
  sim.command("flags 4294967295");
  EXPECT_TRUE(eventually([&] { return flags() == 0xFFFFFFFFu; }));
  sim.command("flags 0");
  EXPECT_TRUE(eventually([&] { return flags() == 0u; }));
  sim.command("flags auto");
  EXPECT_TRUE(eventually([&] { return flags() && (*flags() & kServicible); }));
  for (const char* bad : {"flags 0x", "flags 4294967296", "flags -1", "flags yellow"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(send_line(sim.process, bad));
  }
  sim.command("connect");  // the rejected lines were answered before this one
  EXPECT_NE(read_stderr(sim.process).find("\"flags\" takes auto or a number"), std::string::npos);

  sim.command("tow");
  EXPECT_TRUE(eventually([&] { return var("PlayerCarInPitStall") == 1.0; }));
  EXPECT_EQ(var("OnPitRoad"), 1.0);
  EXPECT_EQ(var("Speed"), 0.0);
  EXPECT_EQ(var("EngineWarnings"), 0.0) << "no limiter while standing";
  // Out of the box (the stop lasts at most 25 s of the race's time) along the pit lane on the
  // limiter. The stand-in drops the ticks it is too late for, so on a busy machine the race's
  // time runs slower than the clock: the waits leave room for that.
  EXPECT_TRUE(eventually([&] { return var("PlayerCarInPitStall") == 0.0 && var("Speed") > 15.0; }, 120s));
  EXPECT_EQ(var("OnPitRoad"), 1.0);
  EXPECT_EQ(var("EngineWarnings"), 16.0);
  EXPECT_TRUE(eventually([&] { return var("OnPitRoad") == 0.0; }, 60s));
}

// Standard input that is no command stream (a line that never ends) is given up with a
// message; the stand-in keeps serving and still ends on a signal.
TEST(SimBlock, EndlessInputIsGivenUpAndSignalsStillEnd) {
  LiveSim sim("endless", {"--cars", "4"});
  ASSERT_TRUE(sim.ready);
  ASSERT_TRUE(send_line(sim.process, std::string(80 * 1024, 'x')));
  EXPECT_TRUE(eventually([&] { return read_stderr(sim.process).find("over 64 KiB") != std::string::npos; }));
  std::int32_t tick = sim.newest_tick();
  EXPECT_TRUE(eventually([&] { return sim.newest_tick() > tick; }));

  auto status = stop_sim(sim.process, SIGTERM, 5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(sim.connected());
}

// A restart reuses the object: the view a reader holds stays valid, and the change counter
// moves so that the reader reads the new variable table.
TEST(SimBlock, RestartReusesTheBlock) {
  LiveSim first("restart", {"--block", kMonza});
  ASSERT_TRUE(first.ready);
  std::int32_t update = first.header().sessionInfoUpdate;
  ASSERT_TRUE(send_line(first.process, "quit"));
  auto status = stop_sim(first.process, 0, 5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(first.connected());

  SimProcess second;
  ASSERT_TRUE(start_sim(second, {"--shm-name", first.name, "--cars", "5"}));
  ASSERT_EQ(read_line(second, 20s).value_or(""), "ready " + first.name + " " + std::to_string(kBlockSize));
  Header h = first.header();  // through the first run's view
  EXPECT_TRUE(h.status & irsdk::kStatusConnected);
  EXPECT_NE(h.sessionInfoUpdate, update);
  EXPECT_EQ(irsdk::parse_session_info(first.session_text()).drivers.size(), 6u);
  struct stat info {};
  int fd = shm_open(first.name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  fstat(fd, &info);
  close(fd);
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), kBlockSize);
  stop_sim(second, SIGINT, 5s);
  EXPECT_FALSE(first.connected());
}

// The block is the user's alone: mode 0600 whatever the umask or an earlier run left, and a
// name that another user took first (their object, or a symbolic link of theirs) is refused
// with what is wrong, the object left as it was.
TEST(SimBlock, TheBlockIsTheUsersAlone) {
  if (!can_act_as_another_user()) GTEST_SKIP() << "acting as another user takes root";
  struct Case {
    const char* what;
    mode_t umask;
    enum { none, own_0644, others_0666, others_link } before;
    const char* refused;  // part of the message, or nullptr when it serves
  };
  const Case cases[] = {
      {"a new name, umask 022", 022, Case::none, nullptr},
      {"a new name, umask 0277", 0277, Case::none, nullptr},
      {"this user's object of an earlier run, mode 0644", 022, Case::own_0644, nullptr},
      {"another user's object, mode 0666", 022, Case::others_0666, "belongs to user nobody (uid 65534), not to this user"},
      {"another user's symbolic link to this user's file", 022, Case::others_link, "is a symbolic link, made by user nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShmObject object;
    ShmObject target;  // a file of this user's that a link points at
    const std::string path = platform::shared_memory_path(object.name());
    switch (c.before) {
      case Case::none:
        break;
      case Case::own_0644:
        ASSERT_TRUE(object.create(std::vector<std::uint8_t>(4096, 1)));
        ASSERT_TRUE(object.set_mode(0644));
        break;
      case Case::others_0666:
        ASSERT_TRUE(as_user(kNobody, [&] { return object.create({}) && object.set_mode(0666); }));
        break;
      case Case::others_link:
        ASSERT_TRUE(target.create(std::vector<std::uint8_t>(4096, 1)));
        ASSERT_TRUE(as_user(kNobody, [&] {
          return ::symlink(platform::shared_memory_path(target.name()).c_str(), path.c_str()) == 0;
        }));
        break;
    }
    mode_t umask_before = ::umask(c.umask);
    SimProcess sim;
    bool started = start_sim(sim, {"--shm-name", object.name(), "--cars", "4"});
    ::umask(umask_before);
    ASSERT_TRUE(started);
    auto line = read_line(sim, 20s);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    if (c.refused == nullptr) {
      EXPECT_EQ(line.value_or("(none)"), "ready " + object.name() + " " + std::to_string(kBlockSize));
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      EXPECT_EQ(info.st_uid, geteuid());
      stop_sim(sim, SIGTERM, 5s);
      continue;
    }
    auto status = stop_sim(sim, 0, 10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    std::string err = read_stderr(sim);
    EXPECT_NE(err.find("cannot use " + path + " "), std::string::npos) << err;
    EXPECT_NE(err.find(c.refused), std::string::npos) << err;
    EXPECT_FALSE(line) << "it served anyway";
    EXPECT_EQ(info.st_uid, kNobody);
    struct stat target_info {};
    if (c.before == Case::others_0666) {
      EXPECT_EQ(info.st_size, 0) << "their object was written";
    }
    if (c.before == Case::others_link) {
      ASSERT_EQ(::stat(path.c_str(), &target_info), 0);
      EXPECT_EQ(target_info.st_size, 4096) << "the file the link points at was written";
    }
  }
}

TEST(SimBlock, BadArgumentsAndFilesFailClearly) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // part of the error text
  };
  const Case cases[] = {
      {{"--cars", "65"}, "--cars must be 1..64"},
      {{"--cars", "ten"}, "whole number"},
      {{"--classes", "0"}, "--classes must be 1..4"},
      {{"--cars", "2", "--classes", "3"}, "at least as many cars"},
      {{"--session", "warmup"}, "practice, qualifying or race"},
      {{"--player-idx", "40"}, "--player-idx must be a car of the field (1..22)"},
      {{"--time-scale", "0"}, "--time-scale must be 1..20"},
      {{"--time-scale", "21"}, "--time-scale must be 1..20"},
      {{"--ibt", kRecording, "--time-scale", "2"}, "belong to the generated race"},
      {{"--block", kMonza, "--ibt", kRecording}, "one mode"},
      {{"--block", kMonza, "--cars", "4"}, "belong to the generated race"},
      {{"--block", "/nonexistent/block.bin"}, "cannot open"},
      {{"--block", kRecording}, "larger than"},
      {{"--ibt", kMonza}, "not a recording"},
      {{"--ibt", HC_TESTDATA_DIR "/README.md"}, "tick rate"},
      {{"--frobnicate"}, "unknown argument"},
      {{"--shm-name", "no-slash"}, "shared-memory name"},
  };
  for (const Case& c : cases) {
    std::string name = unique_shm_name("bad");
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--shm-name", name});
    if (c.args[0] == "--shm-name") args = c.args;
    SimRun run = run_sim(args, 10s);
    EXPECT_NE(run.exit_code, 0) << c.message;
    EXPECT_NE(run.exit_code, -1) << c.message << ": did not end";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(shm_exists(name)) << c.message << ": made the object anyway";
    shm_unlink(name.c_str());
  }
  SimRun help = run_sim({"--help"}, 10s);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: halcyra-sim"), std::string::npos);

  // --unlink removes the object, and says so when there is none.
  std::string name = unique_shm_name("unlink");
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(run_sim({"--shm-name", name, "--unlink"}, 10s).exit_code, 0);
  EXPECT_FALSE(shm_exists(name));
  SimRun again = run_sim({"--shm-name", name, "--unlink"}, 10s);
  EXPECT_NE(again.exit_code, 0);
  EXPECT_NE(again.err.find("cannot remove"), std::string::npos);
}

}  // namespace
}  // namespace hc::test
