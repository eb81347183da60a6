#include "irsdk/telemetry_loop.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "irsdk/frame.h"
#include "stream/stream_state.h"
#include "support/block_builder.h"
#include "support/shm_object.h"
#include "support/sim_process.h"

namespace hc::irsdk {
namespace {

using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

// Drives passes of the loop with a fake clock that only sleeping moves, and records what
// went to the pages and to the stream.
struct Rig {
  test::Block block;
  bool block_exists = true;
  std::string refused;  // what mapping says while there is no block
  int map_calls = 0;
  Clock::time_point clock{std::chrono::hours(1)};
  std::vector<nanoseconds> sleeps;
  std::vector<std::string> emitted;    // the pages' copy (sorted re-serialisation)
  std::vector<std::string> published;  // the stream's copy
  std::vector<std::string> reports;    // lines for standard error
  std::shared_ptr<stream::StreamState> stream = std::make_shared<stream::StreamState>();
  stream::SlotReader reader;
  LoopIo io;
  LoopState state;

  Rig() {
    io.map_block = [this]() -> platform::BlockMapping {
      ++map_calls;
      if (!block_exists) return {std::nullopt, refused};
      return {platform::BlockView{block.bytes.data(), block.bytes.size()}, {}};
    };
    io.block_size = [this](const platform::BlockView&) -> std::optional<std::size_t> {
      if (!block_exists) return std::nullopt;
      return block.bytes.size();
    };
    io.unmap_block = [](const platform::BlockView&) {};
    io.now = [this] { return clock; };
    io.sleep = [this](nanoseconds pause) {
      sleeps.push_back(pause);
      clock += pause;
    };
    io.emit = [this](const text::json::Value& value) {
      std::string text;
      text::json::write_sorted(value, text);
      emitted.push_back(text);
    };
    io.publish = [this](std::string frame) { stream::publish_frame(*stream, std::move(frame)); };
    io.report = [this](const std::string& line) { reports.push_back(line); };
    state = make_loop_state(clock);
  }

  // One pass; collects a text published during it.
  void pass() {
    telemetry_pass(state, io);
    std::string text;
    if (stream::read_frame_if_changed(*stream, reader, text) && !text.empty()) published.push_back(text);
  }
};

test::BlockLayout race_layout() {
  test::BlockLayout layout;
  test::add_var(layout, "PlayerCarIdx", VarType::Int);
  test::add_var(layout, "Speed", VarType::Float);
  test::add_var(layout, "SessionNum", VarType::Int);
  test::add_var(layout, "CarIdxPosition", VarType::Int, 64);
  layout.num_buf = 3;
  layout.session_text =
      "WeekendInfo:\n TrackDisplayName: Spa\nSessionInfo:\n Sessions:\n - SessionNum: 0\n   SessionType: Race\n"
      "DriverInfo:\n DriverCarIdx: 2\n Drivers:\n - CarIdx: 2\n   UserName: Ana\n";
  return layout;
}

std::string disconnected() { return std::string(kDisconnectedFrame); }

TEST(TelemetryLoop, WithoutTheSimulatorTheDisconnectedFrameGoesOutAtMostOnceASecond) {
  Rig rig;
  rig.block_exists = false;
  rig.pass();  // the 5 s head start: out at once
  ASSERT_EQ(rig.published, std::vector<std::string>{disconnected()});
  ASSERT_EQ(rig.emitted.size(), 1u);
  EXPECT_EQ(rig.sleeps.back(), kIdlePause);

  // Three more idle passes bring the clock to exactly 1 s after the frame: nothing yet.
  for (int i = 0; i < 3; ++i) rig.pass();
  EXPECT_EQ(rig.published.size(), 1u);
  rig.clock += nanoseconds(1);  // now strictly more than a second
  rig.pass();
  EXPECT_EQ(rig.published.size(), 2u);
  EXPECT_EQ(rig.emitted.size(), 2u);
  EXPECT_EQ(rig.map_calls, 5);  // every pass tries the name anew while there is no block
}

TEST(TelemetryLoop, AConnectedPassPublishesTheBuildersTextAndEmitsItSorted) {
  Rig rig;
  rig.block = test::build_block(race_layout());
  rig.block.set(2, "PlayerCarIdx", 2);  // slot 2 holds the newest row
  rig.block.set(2, "Speed", 41.5);
  rig.block.set(2, "CarIdxPosition", 3, 2);
  rig.pass();
  ASSERT_EQ(rig.published.size(), 1u);
  ASSERT_EQ(rig.emitted.size(), 1u);
  EXPECT_EQ(rig.sleeps.back(), kPassPause);

  // The stream gets the builder's text byte for byte...
  VarMap vars = build_var_map(rig.block.view(), rig.block.header, extent(rig.block.header));
  Snapshot snapshot{*copy_newest_row(rig.block.view(), extent(rig.block.header)), &vars};
  SessionData session = parse_session_info(
      extract_session_text(rig.block.view(), rig.block.header, extent(rig.block.header)));
  EXPECT_EQ(rig.published[0], build_frame_json(snapshot, session));
  EXPECT_NE(rig.published[0].find("\"trackName\":\"Spa\""), std::string::npos);

  // ...and the pages the same value with sorted keys.
  const std::string& sorted = rig.emitted[0];
  EXPECT_EQ(sorted.rfind("{\"airTemp\":", 0), 0u) << sorted;
  EXPECT_NE(sorted.find("\"speed\":41.5"), std::string::npos);
  text::json::Document a, b;
  ASSERT_TRUE(text::json::parse(sorted, a));
  ASSERT_TRUE(text::json::parse(rig.published[0], b));
  EXPECT_TRUE(a == b);
}

TEST(TelemetryLoop, DisconnectedSimulatorKeepsTheViewAndSendsOnlyTheIdleFrame) {
  Rig rig;
  test::BlockLayout layout = race_layout();
  layout.status = 0;
  rig.block = test::build_block(layout);
  for (int i = 0; i < 6; ++i) rig.pass();  // 1.5 s of idle passes
  EXPECT_EQ(rig.map_calls, 1);
  EXPECT_EQ(rig.published, (std::vector<std::string>{disconnected(), disconnected()}));

  rig.block.header.status = kStatusConnected;  // connects: frames from the next pass on
  rig.block.write_header();
  rig.pass();
  ASSERT_EQ(rig.published.size(), 3u);
  EXPECT_EQ(rig.published[2].rfind("{\"connected\":true", 0), 0u);
}

TEST(TelemetryLoop, SessionTextIsReadAgainOnlyWhenItsCounterMoves) {
  Rig rig;
  rig.block = test::build_block(race_layout());
  rig.pass();
  ASSERT_NE(rig.published.back().find("\"trackName\":\"Spa\""), std::string::npos);

  // A new text without a new counter is not read.
  auto at = static_cast<std::size_t>(rig.block.header.sessionInfoOffset);
  std::string text(reinterpret_cast<const char*>(rig.block.bytes.data()) + at);
  text.replace(text.find("Spa"), 3, "Zol");
  test::put_bytes(rig.block.bytes, at, text);
  rig.pass();
  EXPECT_NE(rig.published.back().find("\"trackName\":\"Spa\""), std::string::npos);

  rig.block.header.sessionInfoUpdate += 1;
  rig.block.write_header();
  rig.pass();
  EXPECT_NE(rig.published.back().find("\"trackName\":\"Zol\""), std::string::npos);
}

TEST(TelemetryLoop, ARowOutsideTheBlockTakesTheIdlePathThenRecovers) {
  Rig rig;
  rig.block = test::build_block(race_layout());
  rig.pass();
  ASSERT_EQ(rig.published.size(), 1u);

  // The newest slot now points past the end of the view: no row, one idle frame (due,
  // since none went out for the 5 s head start).
  int slot = newest_slot(rig.block.header);
  std::int32_t good_offset = rig.block.header.buffers[static_cast<std::size_t>(slot)].bufOffset;
  rig.block.header.buffers[static_cast<std::size_t>(slot)].bufOffset = 1 << 30;
  rig.block.write_header();
  rig.pass();
  rig.pass();
  EXPECT_EQ(rig.published.size(), 2u);
  EXPECT_EQ(rig.published[1], disconnected());
  EXPECT_EQ(rig.sleeps.back(), kIdlePause);

  rig.block.header.buffers[static_cast<std::size_t>(slot)].bufOffset = good_offset;
  rig.block.write_header();
  rig.pass();
  EXPECT_EQ(rig.published.back().rfind("{\"connected\":true", 0), 0u);
}

// A simulator that was killed leaves its block behind with the status bit set: a newest tick
// count that stands for kStaleTickAfter counts as disconnected, and the first tick that moves
// brings frames back.
TEST(TelemetryLoop, ABlockWhoseTickStandsIsDisconnectedUntilItMovesAgain) {
  Rig rig;
  rig.block = test::build_block(race_layout());
  auto newest = [&]() -> std::int32_t& {
    return rig.block.header.buffers[static_cast<std::size_t>(newest_slot(rig.block.header))].tickCount;
  };
  auto tick = [&] {
    newest() += 1;
    rig.block.write_header();
  };
  // One pass; what it published (empty when nothing) and when.
  struct Sent {
    std::string frame;
    Clock::time_point at;
  };
  auto pass = [&] {
    Clock::time_point at = rig.clock;
    std::size_t before = rig.published.size();
    rig.pass();
    return Sent{rig.published.size() > before ? rig.published.back() : std::string(), at};
  };
  auto live = [](const Sent& sent) { return sent.frame.rfind("{\"connected\":true", 0) == 0; };

  // A tick that moves keeps the race live past kStaleTickAfter.
  const Clock::time_point start = rig.clock;
  while (rig.clock - start < 3 * kStaleTickAfter) {
    Sent sent = pass();
    ASSERT_TRUE(live(sent)) << sent.frame;
    tick();
  }

  // The tick stands: live frames until kStaleTickAfter after it was first seen, then the
  // disconnected frame at once.
  Sent first = pass();
  ASSERT_TRUE(live(first));
  Sent sent = first;
  while (live(sent)) {
    ASSERT_LT(sent.at - first.at, kStaleTickAfter);
    sent = pass();
  }
  EXPECT_EQ(sent.frame, disconnected());
  EXPECT_GE(sent.at - first.at, kStaleTickAfter);
  EXPECT_LT(sent.at - first.at, kStaleTickAfter + kPassPause + kPassPause);

  // While it stands: only the disconnected frame, at most once a second.
  std::vector<Sent> idle{sent};
  while (rig.clock - first.at < 3 * kStaleTickAfter) {
    Sent next = pass();
    EXPECT_FALSE(live(next)) << "a live frame of the standing block";
    if (next.frame.empty()) continue;
    EXPECT_EQ(next.frame, disconnected());
    EXPECT_GT(next.at - idle.back().at, kIdleFrameInterval);
    idle.push_back(next);
  }
  EXPECT_GE(idle.size(), 3u);
  EXPECT_EQ(rig.sleeps.back(), kIdlePause);

  // The tick moves: live from the very next pass.
  tick();
  EXPECT_TRUE(live(pass()));
  EXPECT_EQ(rig.sleeps.back(), kPassPause);
}

// An object at the name that is not to be trusted is said once for each problem, not once a
// pass; the passes send disconnected frames as without a block.
TEST(TelemetryLoop, ARefusedObjectIsSaidOncePerProblem) {
  Rig rig;
  rig.block = test::build_block(race_layout());
  const std::string prefix = "not reading the simulator's block: ";
  struct Step {
    const char* what;
    bool exists;
    const char* refused;
    std::vector<std::string> reports;  // all of them so far
  };
  const Step steps[] = {
      {"another user's object", false, "A belongs to user nobody", {prefix + "A belongs to user nobody"}},
      {"a symbolic link in its place", false, "A is a symbolic link", {prefix + "A belongs to user nobody", prefix + "A is a symbolic link"}},
      {"gone", false, "", {prefix + "A belongs to user nobody", prefix + "A is a symbolic link"}},
      {"the same link again", false, "A is a symbolic link", {prefix + "A belongs to user nobody", prefix + "A is a symbolic link"}},
      {"this user's block", true, "", {prefix + "A belongs to user nobody", prefix + "A is a symbolic link"}},
      {"the link once more, after a block", false, "A is a symbolic link",
       {prefix + "A belongs to user nobody", prefix + "A is a symbolic link", prefix + "A is a symbolic link"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    rig.block_exists = step.exists;
    rig.refused = step.refused;
    std::size_t published = rig.published.size();
    for (int i = 0; i < 8; ++i) rig.pass();  // 2 s of idle passes
    EXPECT_EQ(rig.reports, step.reports);
    ASSERT_GT(rig.published.size(), published);
    EXPECT_EQ(rig.published.back() == disconnected(), !step.exists) << rig.published.back();
  }
}

TEST(TelemetryLoop, ABlockSmallerThanTheHeaderCountsAsNoBlock) {
  Rig rig;
  rig.block.bytes.assign(40, 0xFF);
  rig.pass();
  rig.pass();
  EXPECT_EQ(rig.map_calls, 2);
  EXPECT_EQ(rig.published, std::vector<std::string>{disconnected()});
}

// ---- A real shared-memory object that changes under the loop -------------------------------

// The race layout with a row large enough that the rows lie pages past the block's first
// page, so a block cut to one page loses them.
test::Block paged_block(float speed) {
  test::BlockLayout layout = race_layout();
  test::add_var(layout, "Pad", VarType::Float, 4096);
  test::Block block = test::build_block(layout);
  for (int slot = 0; slot < layout.num_buf; ++slot) block.set(slot, "Speed", speed);
  return block;
}

bool connected_with_speed(const std::string& frame, const std::string& speed) {
  const std::string key = "\"speed\":" + speed;
  std::size_t at = frame.find(key);
  return frame.rfind("{\"connected\":true", 0) == 0 && at != std::string::npos &&
         std::string_view(",}").find(frame[at + key.size()]) != std::string_view::npos;
}

TEST(TelemetryLoopNamedBlock, AnObjectThatChangesUnderTheLoopIsMappedAnewAndNothingElseStaysMapped) {
  struct Case {
    const char* what;
    // What happens to the object after a connected pass: shrunk to one page, removed, or
    // removed and created again with another speed.
    enum { shrunk, removed, replaced } change;
    bool disconnected;  // the next pass sends DISCONNECTED_FRAME
  };
  const Case cases[] = {
      {"shrunk to one page", Case::shrunk, true},
      {"removed", Case::removed, true},
      {"removed and created again", Case::replaced, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ShmObject object;
    ASSERT_TRUE(object.create(paged_block(12.5f).bytes));
    ASSERT_GT(paged_block(12.5f).bytes.size(), 3u * 4096);
    Rig rig;
    use_named_block(rig.io, object.name());
    rig.pass();
    ASSERT_EQ(rig.published.size(), 1u);
    ASSERT_TRUE(connected_with_speed(rig.published.back(), "12.5")) << rig.published.back();
    ASSERT_EQ(test::mappings_of(object.name()), 1);

    switch (c.change) {
      case Case::shrunk:
        ASSERT_TRUE(object.resize(4096));
        break;
      case Case::removed:
        object.remove();
        break;
      case Case::replaced:
        ASSERT_TRUE(object.replace(paged_block(30.25f).bytes));
        break;
    }
    rig.pass();
    ASSERT_EQ(rig.published.size(), 2u) << "the pass after the change sent nothing";
    if (c.disconnected) {
      EXPECT_EQ(rig.published.back(), disconnected());
    } else {
      EXPECT_TRUE(connected_with_speed(rig.published.back(), "30.25")) << rig.published.back();
    }
    EXPECT_EQ(test::mappings_of(object.name()), c.change == Case::removed ? 0 : 1)
        << "only the object the name names now stays mapped";

    // The simulator comes back under the same name: frames again, from the new object.
    if (c.change != Case::replaced) {
      ASSERT_TRUE(object.create(paged_block(41.5f).bytes));
      rig.pass();
      EXPECT_TRUE(connected_with_speed(rig.published.back(), "41.5")) << rig.published.back();
      EXPECT_EQ(test::mappings_of(object.name()), 1);
    }
  }
}

TEST(TelemetryLoopNamedBlock, AnObjectTooSmallAtStartIsNotKeptMapped) {
  test::ShmObject object;
  ASSERT_TRUE(object.create(std::vector<std::uint8_t>(40, 0xFF)));
  Rig rig;
  use_named_block(rig.io, object.name());
  for (int pass = 0; pass < 8; ++pass) {
    rig.pass();
    ASSERT_EQ(test::mappings_of(object.name()), 0) << "after pass " << pass;
  }
  EXPECT_EQ(rig.published, (std::vector<std::string>{disconnected(), disconnected()}));

  // The simulator fills it in: it is kept from then on.
  ASSERT_TRUE(object.create(paged_block(12.5f).bytes));
  rig.pass();
  EXPECT_TRUE(connected_with_speed(rig.published.back(), "12.5")) << rig.published.back();
  EXPECT_EQ(test::mappings_of(object.name()), 1);
}

TEST(TelemetryLoopNamedBlock, AnotherUsersBlockIsNotReadAndIsSaidOnce) {
  if (!test::can_act_as_another_user()) GTEST_SKIP() << "acting as another user takes root";
  test::ShmObject object;
  const std::vector<std::uint8_t> bytes = paged_block(12.5f).bytes;
  // Made first by another user, mode 0666 so that they can fake the race in it.
  ASSERT_TRUE(test::as_user(test::kNobody, [&] { return object.create(bytes) && object.set_mode(0666); }));
  Rig rig;
  use_named_block(rig.io, object.name());
  for (int pass = 0; pass < 12; ++pass) rig.pass();  // 3 s
  EXPECT_EQ(rig.published, (std::vector<std::string>{disconnected(), disconnected(), disconnected()}));
  ASSERT_EQ(rig.reports.size(), 1u);
  EXPECT_EQ(rig.reports[0], "not reading the simulator's block: " + platform::shared_memory_path(object.name()) +
                                " belongs to user nobody (uid 65534), not to this user");
  EXPECT_EQ(test::mappings_of(object.name()), 0);

  // Gone, and made again by this user: read.
  ASSERT_TRUE(object.replace(bytes));
  rig.pass();
  EXPECT_TRUE(connected_with_speed(rig.published.back(), "12.5")) << rig.published.back();
  EXPECT_EQ(rig.reports.size(), 1u);
}

// The stand-in killed mid-race (SIGKILL: no chance to clear the status bit) on the real
// clock: the loop goes over to the disconnected frame once the tick has stood for
// kStaleTickAfter, and a stand-in started again on the same name is live at once.
TEST(TelemetryLoopNamedBlock, AStandInKilledMidRaceIsDisconnectedOnceItsTickStands) {
  using namespace std::chrono_literals;
  const std::string name = test::unique_shm_name("killed");
  Rig rig;
  use_named_block(rig.io, name);
  rig.io.now = [] { return Clock::now(); };
  rig.io.sleep = [](nanoseconds pause) { std::this_thread::sleep_for(pause); };
  rig.state = make_loop_state(Clock::now());
  Clock::time_point published_at;  // of the latest frame (the pass sleeps after it)
  rig.io.publish = [&published_at, publish = rig.io.publish](std::string frame) {
    published_at = Clock::now();
    publish(std::move(frame));
  };
  auto live = [&] { return !rig.published.empty() && rig.published.back().rfind("{\"connected\":true", 0) == 0; };
  // Passes until `done`, at most `limit` long; whether it came.
  auto passes_until = [&](auto done, std::chrono::seconds limit) {
    for (Clock::time_point end = Clock::now() + limit; Clock::now() < end;) {
      rig.pass();
      if (done()) return true;
    }
    return false;
  };
  auto start = [&](test::SimProcess& sim) {
    ASSERT_TRUE(test::start_sim(sim, {"--shm-name", name, "--cars", "4"}));
    ASSERT_EQ(test::read_line(sim, 20s).value_or("").rfind("ready " + name, 0), 0u);
  };

  test::SimProcess first;
  start(first);
  ASSERT_TRUE(passes_until(live, 10s));
  ::kill(first.pid, SIGKILL);
  Clock::time_point killed = Clock::now();
  ASSERT_TRUE(test::stop_sim(first, 0, 5s));
  ASSERT_TRUE(passes_until([&] { return rig.published.back() == disconnected(); }, 10s));
  auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(published_at - killed);
  EXPECT_GE(published_at - rig.state.tick_seen_at, kStaleTickAfter) << "the last tick was seen then";
  RecordProperty("kill_to_disconnected_ms", static_cast<int>(taken.count()));
  std::printf("# from SIGKILL to the disconnected frame: %lld ms\n", static_cast<long long>(taken.count()));

  test::SimProcess second;
  start(second);
  std::size_t sent = rig.published.size();
  rig.pass();
  rig.pass();  // the first pass may still see the tick the new run wrote first, alone
  EXPECT_GT(rig.published.size(), sent);
  EXPECT_TRUE(live()) << rig.published.back();
  test::stop_sim(second, SIGTERM, 5s);
  ::shm_unlink(name.c_str());
}

}  // namespace
}  // namespace hc::irsdk
