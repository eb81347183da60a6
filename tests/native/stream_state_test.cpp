/*
 * Checks how StreamState hands the newest text from a writer to readers. A write raises its slot's
 * version counter by one, and a SlotReader keeps its own position, so a read reports true once
 * after a change and skips texts that were overwritten in between.
 */
#include "stream/stream_state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace hc::stream {
namespace {

TEST(StreamState, ReaderSeesNothingBeforeTheFirstWriteButMovedCounterAfter) {
  StreamState state;
  SlotReader reader;
  std::string out = "stale";
  // First look: the counter (0) differs from the reader's start value, the text is empty.
  EXPECT_TRUE(read_frame_if_changed(state, reader, out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(read_frame_if_changed(state, reader, out));

  publish_frame(state, "a");
  publish_frame(state, "b");
  EXPECT_EQ(state.telemetry_version.load(), 2u);
  EXPECT_TRUE(read_frame_if_changed(state, reader, out));
  EXPECT_EQ(out, "b");  // the newest only
  EXPECT_FALSE(read_frame_if_changed(state, reader, out));

  publish_frame(state, "b");  // the same text again still counts as a write
  EXPECT_TRUE(read_frame_if_changed(state, reader, out));
  EXPECT_EQ(out, "b");
}

TEST(StreamState, SlotsAreIndependent) {
  StreamState state;
  SlotReader frames, settings;
  std::string out;
  store_settings(state, "{\"a\":1}");
  EXPECT_EQ(state.settings_version.load(), 1u);
  EXPECT_EQ(state.telemetry_version.load(), 0u);
  EXPECT_TRUE(read_settings_if_changed(state, settings, out));
  EXPECT_EQ(out, "{\"a\":1}");
  EXPECT_TRUE(read_frame_if_changed(state, frames, out));
  EXPECT_EQ(out, "");
}

TEST(StreamState, FinalValueIsNeverLostUnderConcurrentWrites) {
  StreamState state;
  constexpr int kWrites = 20000;
  std::thread writer([&] {
    for (int i = 1; i <= kWrites; ++i) publish_frame(state, std::to_string(i));
  });
  SlotReader reader;
  std::string out;
  std::string last;
  while (state.telemetry_version.load() < kWrites) {
    // An empty text comes from a first look made before the writer's first publish; std::stoi
    // would throw on it.
    if (read_frame_if_changed(state, reader, out) && !out.empty()) {
      // Texts only move forward.
      if (!last.empty()) {
        EXPECT_GE(std::stoi(out), std::stoi(last));
      }
      last = out;
    }
  }
  writer.join();
  // The counter can reach kWrites after the loop's last read, so the final text may still be
  // waiting. The result is ignored because the loop may already have taken it, and `out` then
  // still holds it.
  read_frame_if_changed(state, reader, out);
  EXPECT_EQ(out, std::to_string(kWrites));
}

}  // namespace
}  // namespace hc::stream
