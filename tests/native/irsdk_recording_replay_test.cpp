// A telemetry recording replayed through the simulator stand-in reaches the telemetry loop:
// the loop maps the stand-in's real shared-memory object, runs its passes on the real clock
// and sleep, and every frame it publishes (the stream's text and the pages' sorted copy)
// carries the values of one row of the recording, read here straight off the file.
#include <signal.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "irsdk/telemetry_loop.h"
#include "platform/shared_memory.h"
#include "stream/stream_state.h"
#include "support/raw_file.h"
#include "support/sim_process.h"

namespace hc::irsdk {
namespace {

using namespace std::chrono_literals;

const std::string kRecording = HC_TESTDATA_DIR "/irsdk/spielberg_gt4_recording.ibt";

// The stand-in replaying the recording under a name of its own; removes the object.
struct Replay {
  std::string name = test::unique_shm_name("replay-loop");
  test::SimProcess process;
  bool ready = false;

  Replay() {
    if (!test::start_sim(process, {"--shm-name", name, "--ibt", kRecording})) return;
    auto line = test::read_line(process, 20s);
    ready = line && line->starts_with("ready " + name + " ");
    if (!ready) ADD_FAILURE() << "no ready line: " << line.value_or("(none)") << " " << test::read_stderr(process);
  }
  ~Replay() {
    test::stop_sim(process, SIGTERM, 5s);
    shm_unlink(name.c_str());
  }
};

// A frame value against the file's value: frames carry four decimals.
bool same(const nlohmann::json& frame_value, double file_value) {
  return frame_value.is_number() && std::fabs(frame_value.get<double>() - file_value) <= 6e-5;
}

TEST(RecordingReplay, PublishedFramesCarryTheRecordingsRows) {
  const test::RawFile file = test::read_raw_file(kRecording);
  ASSERT_GT(file.buf_len(), 0);
  const auto row_len = static_cast<std::size_t>(file.buf_len());
  const std::size_t rows_at = file.buffer(0);
  ASSERT_GT(file.bytes.size(), rows_at);
  const std::size_t row_count = (file.bytes.size() - rows_at) / row_len;
  ASSERT_EQ(row_count, 3371u);

  // The row of the file that a frame shows: every number below must match.
  struct Field {
    const char* var;
    std::vector<const char*> path;
  };
  const Field fields[] = {
      {"Speed", {"player", "speed"}},          {"RPM", {"player", "rpm"}},
      {"Throttle", {"player", "throttle"}},    {"Brake", {"player", "brake"}},
      {"FuelLevel", {"player", "fuelLevel"}},  {"LapDistPct", {"player", "lapDistPct"}},
      {"Gear", {"player", "gear"}},            {"SteeringWheelAngle", {"player", "steer"}},
      {"LapCurrentLapTime", {"player", "lapCurrent"}}, {"SessionTimeOfDay", {"sessionTimeOfDay"}},
      {"LFpressure", {"player", "tyres", "lf", "p"}},
  };
  auto row_of = [&](const nlohmann::json& frame) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < row_count; ++k) {
      bool all = true;
      for (const Field& f : fields) {
        const nlohmann::json* v = &frame;
        for (const char* key : f.path) v = &(*v)[key];
        if (!same(*v, file.value(rows_at + k * row_len, f.var))) {
          all = false;
          break;
        }
      }
      if (all) return k;
    }
    return std::nullopt;
  };

  Replay replay;
  ASSERT_TRUE(replay.ready);

  std::vector<std::string> emitted;
  LoopIo io;
  use_named_block(io, replay.name);
  io.now = [] { return std::chrono::steady_clock::now(); };
  io.sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); };
  io.emit = [&](const text::json::Value& value) {
    std::string text;
    text::json::write_sorted(value, text);
    emitted.push_back(std::move(text));
  };
  auto stream_state = std::make_shared<stream::StreamState>();
  io.publish = [stream_state](std::string frame) { stream::publish_frame(*stream_state, std::move(frame)); };
  LoopState state = make_loop_state(io.now());
  stream::SlotReader reader;

  // Passes until 30 connected frames went out (a pass whose three copies were all torn may
  // send one disconnected frame; that is the loop's rule, not a fault).
  std::vector<std::string> published;
  int connected = 0;
  for (int pass = 0; pass < 300 && connected < 30; ++pass) {
    telemetry_pass(state, io);
    std::string text;
    if (stream::read_frame_if_changed(*stream_state, reader, text) && !text.empty()) {
      published.push_back(text);
      if (text.starts_with(R"({"connected":true)")) ++connected;
    }
  }
  ASSERT_EQ(connected, 30);
  ASSERT_EQ(emitted.size(), published.size()) << "each frame went to the pages and to the stream";

  const std::string track = file.session_value("TrackDisplayName");
  ASSERT_EQ(track, "Red Bull Ring");
  const int player_idx = std::stoi(file.session_value("DriverCarIdx"));
  std::set<std::size_t> rows;
  std::size_t last_row = 0;
  for (std::size_t i = 0; i < published.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const nlohmann::json frame = nlohmann::json::parse(published[i]);
    EXPECT_EQ(nlohmann::json::parse(emitted[i]), frame) << "the pages' copy holds the same frame";
    if (frame["connected"] != true) continue;
    EXPECT_EQ(frame["trackName"], track);
    EXPECT_EQ(frame["player"]["carIdx"], player_idx);
    ASSERT_EQ(frame["cars"].size(), 1u);
    EXPECT_EQ(frame["cars"][0]["name"], file.session_value("UserName"));
    EXPECT_EQ(frame["cars"][0]["isPlayer"], true);
    auto row = row_of(frame);
    ASSERT_TRUE(row) << "no row of the recording has the values of " << published[i];
    EXPECT_GE(*row, last_row) << "the replay goes forward (one loop of 56 s is longer than this test)";
    last_row = *row;
    rows.insert(*row);
  }
  EXPECT_GE(rows.size(), 10u) << "the frames follow the replay from row to row";
}

}  // namespace
}  // namespace hc::irsdk
