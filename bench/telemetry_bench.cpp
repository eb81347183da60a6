// The telemetry thread's work, measured in one run:
//   - build_frame_json at 0, 22 and 64 cars, on a block laid out like the simulator's (every
//     variable the frame reads, the per-car arrays with 64 elements, padded to the live
//     block's 323 variables and 8,154-byte rows) and a session text with that many drivers;
//   - building the variable map of the real Monza block;
//   - one full connected pass at 64 cars, exactly as the loop runs it on a real shared-memory
//     object (the check that the name still names the mapped object at its size, header
//     reads, the row copy with its torn-copy check, the frame, the parse back, the emit,
//     which here writes the pages' sorted-key text as the host does, and the publish),
//     sleep a no-op;
//   - the baseline a C++ programmer reaches for first: nlohmann::json parse + dump of the
//     same 64-car frame text;
//   - the full pass again with glibc keeping freed heap memory (see BM_FullPass64KeptHeap).
// At the end it prints the ratio full pass / baseline (goal: at most 1/3).
//
// `telemetry_bench --count=pass|kept-pass|baseline [N]` runs one unit N times outside the
// benchmark library, for counting instructions under callgrind and page faults and system
// time under /usr/bin/time (see bench/README.md).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "irsdk/frame.h"
#include "irsdk/reader.h"
#include "irsdk/session_info.h"
#include "irsdk/telemetry_loop.h"
#include "text/json.h"
#include "stream/stream_state.h"
#include "support/block_builder.h"
#include "support/shm_object.h"

namespace {

using hc::irsdk::VarType;

constexpr int kCarSlots = 64;
constexpr int kPlayerIdx = 10;
constexpr std::size_t kLiveVarCount = 323;     // the live Monza block's table
constexpr std::int32_t kLiveRowLength = 8154;  // and its row length

// ---- The fixture block ---------------------------------------------------------------------

struct Var {
  const char* name;
  VarType type;
  int count;
};

// Every variable build_frame_json reads, with the simulator's types.
constexpr Var kFrameVars[] = {
    {"SessionNum", VarType::Int, 1},
    {"SessionTimeRemain", VarType::Double, 1},
    {"SessionTimeOfDay", VarType::Float, 1},
    {"SessionFlags", VarType::BitField, 1},
    {"AirTemp", VarType::Float, 1},
    {"TrackTemp", VarType::Float, 1},
    {"TrackTempCrew", VarType::Float, 1},
    {"RelativeHumidity", VarType::Float, 1},
    {"Precipitation", VarType::Float, 1},
    {"TrackWetness", VarType::Int, 1},
    {"PlayerCarMyIncidentCount", VarType::Int, 1},
    {"PlayerCarIdx", VarType::Int, 1},
    {"Speed", VarType::Float, 1},
    {"RPM", VarType::Float, 1},
    {"Throttle", VarType::Float, 1},
    {"Brake", VarType::Float, 1},
    {"FuelLevel", VarType::Float, 1},
    {"LapDistPct", VarType::Float, 1},
    {"LapCurrentLapTime", VarType::Float, 1},
    {"LapDeltaToBestLap", VarType::Float, 1},
    {"LapDeltaToBestLap_OK", VarType::Bool, 1},
    {"YawNorth", VarType::Float, 1},
    {"WindDir", VarType::Float, 1},
    {"WindVel", VarType::Float, 1},
    {"SteeringWheelAngle", VarType::Float, 1},
    {"SteeringWheelAngleMax", VarType::Float, 1},
    {"ClutchRaw", VarType::Float, 1},
    {"ThrottleRaw", VarType::Float, 1},
    {"PitSvFuel", VarType::Float, 1},
    {"PitRepairLeft", VarType::Float, 1},
    {"PitOptRepairLeft", VarType::Float, 1},
    {"Gear", VarType::Int, 1},
    {"Lap", VarType::Int, 1},
    {"LapBestLapTime", VarType::Float, 1},
    {"LapLastLapTime", VarType::Float, 1},
    {"CarLeftRight", VarType::Int, 1},
    {"BrakeABSactive", VarType::Bool, 1},
    {"IsInGarage", VarType::Bool, 1},
    {"EngineWarnings", VarType::BitField, 1},
    {"PitSvFlags", VarType::BitField, 1},
    {"FastRepairUsed", VarType::Int, 1},
    {"OnPitRoad", VarType::Bool, 1},
    {"CarIdxPosition", VarType::Int, kCarSlots},
    {"CarIdxClassPosition", VarType::Int, kCarSlots},
    {"CarIdxLap", VarType::Int, kCarSlots},
    {"CarIdxLapDistPct", VarType::Float, kCarSlots},
    {"CarIdxLastLapTime", VarType::Float, kCarSlots},
    {"CarIdxBestLapTime", VarType::Float, kCarSlots},
    {"CarIdxOnPitRoad", VarType::Bool, kCarSlots},
    {"CarIdxF2Time", VarType::Float, kCarSlots},
    {"CarIdxEstTime", VarType::Float, kCarSlots},
    {"CarIdxTireCompound", VarType::Int, kCarSlots},
};

constexpr const char* kCorners[] = {"LF", "RF", "LR", "RR"};

// Per-car arrays the live block holds and the frame does not read.
constexpr Var kOtherCarVars[] = {
    {"CarIdxRPM", VarType::Float, kCarSlots},      {"CarIdxGear", VarType::Int, kCarSlots},
    {"CarIdxSteer", VarType::Float, kCarSlots},    {"CarIdxTrackSurface", VarType::Int, kCarSlots},
    {"CarIdxP2P_Count", VarType::Int, kCarSlots},  {"CarIdxFastRepairsUsed", VarType::Int, kCarSlots},
};

hc::test::BlockLayout fixture_layout() {
  hc::test::BlockLayout layout;
  layout.num_buf = 3;
  for (const Var& v : kFrameVars) hc::test::add_var(layout, v.name, v.type, v.count);
  for (const char* corner : kCorners) {
    std::string c = corner;
    for (const char* part : {"tempCL", "tempCM", "tempCR", "wearL", "wearM", "wearR", "pressure", "coldPressure"}) {
      hc::test::add_var(layout, c + part, VarType::Float);
    }
  }
  for (const Var& v : kOtherCarVars) hc::test::add_var(layout, v.name, v.type, v.count);
  // Padding up to the live block's table and row: sub-sampled values of six elements, then
  // scalars, then one byte array for the rest of the row.
  int pad = 0;
  while (layout.vars.size() < kLiveVarCount - 1) {
    char name[32];
    std::snprintf(name, sizeof name, "Channel%03d", pad);
    bool wide = layout.row_len + 24 < kLiveRowLength - 4 * static_cast<std::int32_t>(kLiveVarCount);
    hc::test::add_var(layout, name, VarType::Float, wide && pad % 3 == 0 ? 6 : 1);
    ++pad;
  }
  if (layout.row_len < kLiveRowLength) {
    hc::test::add_var(layout, "ChannelBytes", VarType::Char, kLiveRowLength - layout.row_len);
  }
  return layout;
}

// A session text as the simulator writes it (one-space indentation, list items at two),
// with `cars` drivers, the player at car index 10 when the field reaches it.
std::string session_text(int cars) {
  std::string t =
      "---\nWeekendInfo:\n TrackName: spa up\n TrackID: 163\n TrackLength: 6.93 km\n"
      " TrackDisplayName: Circuit de Spa-Francorchamps\n TrackDisplayShortName: Spa\n"
      " TrackPitSpeedLimit: 80.00 kph\n TrackSurfaceTemp: 39.73 C\n TrackAirTemp: 25.48 C\n"
      " WeekendOptions:\n  NumStarters: 60\n  IncidentLimit: 17\n  FastRepairsLimit: 1\n"
      "\nSessionInfo:\n Sessions:\n";
  const char* types[] = {"Practice", "Lone Qualify", "Race"};
  for (int s = 0; s < 3; ++s) {
    t += "  - SessionNum: " + std::to_string(s) + "\n   SessionLaps: " + (s == 2 ? "25" : "unlimited") +
         "\n   SessionTime: " + (s == 2 ? "unlimited" : "3600.0000 sec") + "\n   SessionType: " + types[s] +
         "\n   SessionName: " + types[s] + "\n";
  }
  t += "\nQualifyResultsInfo:\n Results:\n";
  for (int i = 0; i < cars; ++i) {
    int idx = (i * 7) % cars;
    t += "  - Position: " + std::to_string(i) + "\n   ClassPosition: " + std::to_string(i) +
         "\n   CarIdx: " + std::to_string(idx) + "\n   FastestLap: 3\n   FastestTime: 139.3070\n";
  }
  t += "\nDriverInfo:\n DriverCarIdx: " + std::to_string(kPlayerIdx) +
       "\n DriverCarRedLine: 8500.000\n DriverCarFuelMaxLtr: 104.000\n DriverCarGearNumForward: 6\n"
       " DriverCarSLShiftRPM: 8050.000\n DriverCarEstLapTime: 135.7679\n DriverTires:\n"
       "  - TireIndex: 0\n   TireCompoundType: \"Hard\"\n  - TireIndex: 1\n   TireCompoundType: \"Wet\"\n"
       " Drivers:\n";
  for (int i = 0; i < cars; ++i) {
    std::string n = std::to_string(i);
    t += "  - CarIdx: " + n + "\n   UserName: " + (i == 0 ? std::string("Pace Car") : "J\xe9r\xf4me Van Der Berg-" + n) +
         "\n   AbbrevName: Berg, J\n   Initials: JB\n   UserID: " + std::to_string(250000 + i) +
         "\n   TeamID: 0\n   TeamName: Team " + n + "\n   CarNumber: \"" + std::to_string(100 + i) +
         "\"\n   CarNumberRaw: " + std::to_string(100 + i) +
         "\n   CarPath: mercedesamgevogt3\n   CarClassID: 2708\n   CarID: 156\n   CarIsPaceCar: " +
         (i == 0 ? "1" : "0") +
         "\n   CarIsAI: 0\n   CarScreenName: Mercedes-AMG GT3 2020\n   CarScreenNameShort: Mercedes GT3\n"
         "   CarClassShortName: GT3 Class\n   CarClassRelSpeed: 100\n   CarClassColor: 0xffda59\n"
         "   CarClassEstLapTime: 136.3635\n   IRating: " +
         std::to_string(1200 + 37 * i) +
         "\n   LicLevel: 20\n   LicSubLevel: 499\n   LicString: A 4.99\n   LicColor: 0x0153db\n"
         "   IsSpectator: 0\n   CarDesignStr: 10,ed2129,0000ff,00ff00\n   ClubName: Canada\n"
         "   CurDriverIncidentCount: 2\n   TeamIncidentCount: 2\n";
  }
  t += "\nSplitTimeInfo:\n Sectors:\n  - SectorNum: 0\n   SectorStartPct: 0.000000\n";
  return t;
}

// Realistic values in every slot the frame reads, the newest buffer (slot 2) included.
void fill_values(hc::test::Block& block, int cars) {
  for (int slot = 0; slot < 3; ++slot) {
    auto set = [&](const char* name, double v, std::uint32_t i = 0) { block.set(slot, name, v, i); };
    set("SessionNum", 2);
    set("SessionTimeRemain", 1834.216729);
    set("SessionTimeOfDay", 52234.5);
    set("SessionFlags", 268697600);
    set("AirTemp", 25.480123);
    set("TrackTemp", 39.731234);
    set("TrackTempCrew", 39.512345);
    set("RelativeHumidity", 0.451234);
    set("Precipitation", 0);
    set("TrackWetness", 1);
    set("PlayerCarMyIncidentCount", 2);
    set("PlayerCarIdx", kPlayerIdx);
    set("Speed", 61.234567);
    set("RPM", 7421.55273);
    set("Throttle", 0.981234);
    set("Brake", 0.012345);
    set("FuelLevel", 48.123456);
    set("LapDistPct", 0.432198);
    set("LapCurrentLapTime", 61.016723);
    set("LapDeltaToBestLap", -0.234512);
    set("LapDeltaToBestLap_OK", 1);
    set("YawNorth", 2.123456);
    set("WindDir", 6.283123);
    set("WindVel", 0.894212);
    set("SteeringWheelAngle", -0.123456);
    set("SteeringWheelAngleMax", 7.853981);
    set("ClutchRaw", 1);
    set("ThrottleRaw", 0.981234);
    set("Gear", 4);
    set("Lap", 7);
    set("LapBestLapTime", 138.772234);
    set("LapLastLapTime", 139.064712);
    set("CarLeftRight", 1);
    set("FastRepairUsed", 0);
    for (int c = 0; c < 4; ++c) {
      std::string corner = kCorners[c];
      set((corner + "tempCL").c_str(), 81.123456 + c);
      set((corner + "tempCM").c_str(), 83.567891 + c);
      set((corner + "tempCR").c_str(), 85.901234 + c);
      set((corner + "wearL").c_str(), 0.987612 - 0.01 * c);
      set((corner + "wearM").c_str(), 0.976543 - 0.01 * c);
      set((corner + "wearR").c_str(), 0.965432 - 0.01 * c);
      set((corner + "pressure").c_str(), 172.345678 + c);
      set((corner + "coldPressure").c_str(), 165.474512);
    }
    for (std::uint32_t i = 0; i < kCarSlots; ++i) {
      bool in = static_cast<int>(i) < cars;
      set("CarIdxPosition", in ? i + 1 : 0, i);
      set("CarIdxClassPosition", in ? i + 1 : 0, i);
      set("CarIdxLap", in ? 7 : -1, i);
      set("CarIdxLapDistPct", in ? 0.01234567 * i + 0.04561234 : -1, i);
      set("CarIdxLastLapTime", in ? 139.0647 + i * 0.11731234 : -1, i);
      set("CarIdxBestLapTime", in ? 138.7722 + i * 0.09171234 : -1, i);
      set("CarIdxOnPitRoad", in && i % 9 == 4 ? 1 : 0, i);
      set("CarIdxF2Time", in ? i * 1.23456789 + 0.00012345 : 0, i);
      set("CarIdxEstTime", in ? 60.43217 + i * 0.012345 : 0, i);
      set("CarIdxTireCompound", in ? 0 : -1, i);
    }
  }
}

struct Fixture {
  hc::test::Block block;
  hc::irsdk::VarMap vars;
  hc::irsdk::SessionData session;
  hc::irsdk::Snapshot snapshot;
  std::string frame;  // build_frame_json of the fixture
};

const Fixture& fixture(int cars) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  auto& slot = made[cars];
  if (!slot) {
    hc::test::BlockLayout layout = fixture_layout();
    layout.session_text = session_text(cars);
    slot = std::make_unique<Fixture>();
    slot->block = hc::test::build_block(layout);
    fill_values(slot->block, cars);
    hc::irsdk::View view = slot->block.view();
    std::uint64_t bound = hc::irsdk::read_bound(view, slot->block.header);
    slot->vars = hc::irsdk::build_var_map(view, slot->block.header, bound);
    slot->session = hc::irsdk::parse_session_info(hc::irsdk::extract_session_text(view, slot->block.header, bound));
    slot->snapshot = hc::irsdk::Snapshot{hc::irsdk::copy_newest_row(view, bound).value(), &slot->vars};
    slot->frame = hc::irsdk::build_frame_json(slot->snapshot, slot->session);
  }
  return *slot;
}

// ---- The full pass -------------------------------------------------------------------------

// A loop over the 64-car fixture block as the real thread runs it, minus the sleeping. The
// emit writes the pages' sorted-key text into a fresh string, as the host does.
struct PassRig {
  hc::test::ShmObject object;  // the block as a real shared-memory object, as the simulator's
  hc::irsdk::LoopIo io;
  hc::irsdk::LoopState state;
  std::size_t emitted = 0;
  std::size_t emitted_bytes = 0;

  explicit PassRig(const Fixture& f) {
    auto start = std::chrono::steady_clock::now();
    if (!object.create(f.block.bytes)) std::abort();
    hc::irsdk::use_named_block(io, object.name());
    io.now = [start] { return start; };
    io.sleep = [](std::chrono::nanoseconds) {};
    io.emit = [this](const hc::text::json::Value& value) {
      std::string text;
      hc::text::json::write_sorted(value, text);
      benchmark::DoNotOptimize(text.data());
      ++emitted;
      emitted_bytes = text.size();
    };
    io.publish = [stream = std::make_shared<hc::stream::StreamState>()](std::string frame) {
      hc::stream::publish_frame(*stream, std::move(frame));
    };
    state = hc::irsdk::make_loop_state(start);
    hc::irsdk::telemetry_pass(state, io);  // maps the block and builds the maps once
  }
};

// The two measured units of work, kept out of line so callgrind can count each alone.
[[gnu::noinline]] void measured_full_pass(PassRig& rig) { hc::irsdk::telemetry_pass(rig.state, rig.io); }

[[gnu::noinline]] void measured_baseline(const std::string& frame) {
  std::string out = nlohmann::json::parse(frame).dump();
  benchmark::DoNotOptimize(out.data());
}

// ---- Benchmarks ----------------------------------------------------------------------------

void BM_BuildFrameJson(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string frame = hc::irsdk::build_frame_json(f.snapshot, f.session);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["frame_bytes"] = static_cast<double>(f.frame.size());
}
BENCHMARK(BM_BuildFrameJson)->Arg(0)->Arg(22)->Arg(64)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_BuildVarMapMonza(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = read_file(HC_TESTDATA_DIR "/irsdk/monza_live_memory.bin");
  hc::irsdk::View view{bytes.data(), bytes.size()};
  hc::irsdk::Header header = hc::irsdk::read_header(view);
  std::uint64_t bound = hc::irsdk::read_bound(view, header);
  std::size_t count = 0;
  for (auto _ : state) {
    hc::irsdk::VarMap vars = hc::irsdk::build_var_map(view, header, bound);
    count = vars.size();
    benchmark::DoNotOptimize(vars);
  }
  state.counters["vars"] = static_cast<double>(count);
  if (count != 323) state.SkipWithError("the Monza block did not give 323 variables");
}
BENCHMARK(BM_BuildVarMapMonza)->Unit(benchmark::kMicrosecond);

constexpr const char* kFullPassName = "BM_FullPass64";
constexpr const char* kBaselineName = "BM_BaselineNlohmannParseDump64";
constexpr const char* kKeptHeapName = "BM_FullPass64KeptHeap";

void BM_FullPass64(benchmark::State& state) {
  PassRig rig(fixture(64));
  std::size_t before = rig.emitted;
  for (auto _ : state) measured_full_pass(rig);
  if (rig.emitted - before != static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("a pass took the idle path");
  }
  state.counters["frame_bytes"] = static_cast<double>(fixture(64).frame.size());
  state.counters["sorted_bytes"] = static_cast<double>(rig.emitted_bytes);
}
BENCHMARK(BM_FullPass64)->Unit(benchmark::kMicrosecond);

void BM_BaselineNlohmannParseDump64(benchmark::State& state) {
  const std::string& frame = fixture(64).frame;
  for (auto _ : state) measured_baseline(frame);
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_BaselineNlohmannParseDump64)->Unit(benchmark::kMicrosecond);

// The same pass as the real telemetry thread runs it, with freed heap memory kept
// (keep_freed_heap). Registered last: the setting holds for the rest of the process.
void BM_FullPass64KeptHeap(benchmark::State& state) {
  static const bool kept = hc::irsdk::keep_freed_heap();
  if (!kept) {
    state.SkipWithError("mallopt refused");
    return;
  }
  PassRig rig(fixture(64));
  std::size_t before = rig.emitted;
  for (auto _ : state) measured_full_pass(rig);
  if (rig.emitted - before != static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("a pass took the idle path");
  }
}
BENCHMARK(BM_FullPass64KeptHeap)->Unit(benchmark::kMicrosecond);

// The console report, plus the full pass / baseline ratio once both have run: the lowest
// time of each over the repetitions (the least disturbed run on a loaded machine), or the
// median when only aggregates are reported.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.function_name;
      for (Best* best : {&pass_, &baseline_, &kept_}) {
        if (name != best->name) continue;
        double cpu = run.GetAdjustedCPUTime(), real = run.GetAdjustedRealTime();
        if (best->cpu == 0 || cpu < best->cpu) best->cpu = cpu;
        if (best->real == 0 || real < best->real) best->real = real;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio() const {
    if (pass_.cpu == 0 || baseline_.cpu == 0) return;
    std::printf("\nfull pass at 64 cars / nlohmann parse + dump: %.3f of CPU time (%.2f us / %.2f us), "
                "%.3f of real time; goal at most 0.333\n",
                pass_.cpu / baseline_.cpu, pass_.cpu, baseline_.cpu, pass_.real / baseline_.real);
    if (kept_.cpu == 0) return;
    std::printf("the same with freed heap kept (no trimming):  %.3f of CPU time (%.2f us), %.3f of real time\n",
                kept_.cpu / baseline_.cpu, kept_.cpu, kept_.real / baseline_.real);
  }

 private:
  struct Best {
    const char* name;
    double cpu = 0;
    double real = 0;
  };
  Best pass_{kFullPassName};
  Best baseline_{kBaselineName};
  Best kept_{kKeptHeapName};
};

// --count=pass|kept-pass|baseline [N]: N runs of one unit (default 1000), nothing else
// measured; kept-pass is the pass with freed heap kept (see BM_FullPass64KeptHeap).
int count_mode(std::string_view which, int runs) {
  const Fixture& f = fixture(64);
  if (which == "kept-pass") {
    if (!hc::irsdk::keep_freed_heap()) return 1;
    which = "pass";
  }
  if (which == "pass") {
    PassRig rig(f);
    for (int i = 0; i < runs; ++i) measured_full_pass(rig);
    std::printf("%d full passes, %zu frames emitted\n", runs, rig.emitted - 1);
    return rig.emitted - 1 == static_cast<std::size_t>(runs) ? 0 : 1;
  }
  if (which == "baseline") {
    for (int i = 0; i < runs; ++i) measured_baseline(f.frame);
    std::printf("%d baseline parse + dump runs\n", runs);
    return 0;
  }
  std::fprintf(stderr, "telemetry_bench: --count takes pass, kept-pass or baseline\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]).starts_with("--count=")) {
    int runs = argc >= 3 ? std::atoi(argv[2]) : 1000;
    return count_mode(std::string_view(argv[1]).substr(8), runs > 0 ? runs : 1000);
  }
  for (int cars : {0, 22, 64}) {
    const Fixture& f = fixture(cars);
    std::printf("fixture at %d cars: %zu variables, row %zu bytes, frame %zu bytes\n", cars, f.vars.size(),
                f.snapshot.row.size(), f.frame.size());
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
