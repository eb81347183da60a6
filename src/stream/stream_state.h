// The meeting point between the threads that produce texts for the livestream server and
// the threads that send them: two latest-value slots, each a text under its own lock with a
// change counter read without the lock. No queues: a writer overwrites, a reader sends the
// newest text when it looks.
//
// Writers: replace the text under its lock, release the lock, then raise the counter by one.
// Readers: load the counter without the lock; when it moved, copy the text under the lock
// and remember the counter value loaded before the copy. Duplicates are possible, a lost
// final value is not. No code holds both locks at once. Neither text holds a line feed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace hc::stream {

struct StreamState {
  std::mutex telemetry_lock;
  std::string telemetry_json;  // newest frame text as the builder wrote it
  std::mutex settings_lock;
  std::string settings_json;   // newest settings record, line breaks already blanks
  std::atomic<std::uint64_t> telemetry_version{0};
  std::atomic<std::uint64_t> settings_version{0};
};

// Takes the text over (no copy) and raises telemetry_version.
void publish_frame(StreamState& state, std::string&& text);

// Takes the text over as it is and raises settings_version. The caller has already replaced
// the line breaks (the page command push_settings does).
void store_settings(StreamState& state, std::string&& text);

// One reader's view of one slot: `copy_if_changed` loads the counter, and when it differs
// from the last value seen copies the text into `out`, remembers the loaded value and
// returns true (the text may be empty: an empty text is never sent).
struct SlotReader {
  std::uint64_t last_seen = UINT64_MAX;
};
bool read_frame_if_changed(StreamState& state, SlotReader& reader, std::string& out);
bool read_settings_if_changed(StreamState& state, SlotReader& reader, std::string& out);

}  // namespace hc::stream
