/*
 * Keeps the newest frame and settings texts for reader threads to pick up. Both slots share two
 * helpers with mirrored orders: the writer swaps the text, then raises the counter; the reader
 * loads the counter, then copies the text. Changing either order could lose a final text.
 */
#include "stream/stream_state.h"

#include <utility>

namespace hc::stream {

namespace {

// Between the swap and the raise, a reader that is up to date still sees the old count and skips;
// its next look finds the text.
void replace_then_raise(std::mutex& lock, std::string& slot, std::string&& text,
                        std::atomic<std::uint64_t>& version) {
  std::string previous;
  {
    std::lock_guard guard(lock);
    previous = std::exchange(slot, std::move(text));
  }
  // Released after the lock is dropped, so the old text's memory is freed outside it.
  version.fetch_add(1, std::memory_order_acq_rel);
}

bool copy_if_changed(std::mutex& lock, const std::string& slot,
                     const std::atomic<std::uint64_t>& version, SlotReader& reader, std::string& out) {
  // If a writer moves the counter from 5 to 6 after this load, the copy may already hold text 6
  // while 5 is remembered, so the next call copies it again.
  std::uint64_t seen = version.load(std::memory_order_acquire);
  // A new reader starts at UINT64_MAX, so its first call copies even at version 0.
  if (seen == reader.last_seen) return false;
  {
    std::lock_guard guard(lock);
    out = slot;
  }
  reader.last_seen = seen;
  return true;
}

}  // namespace

void publish_frame(StreamState& state, std::string&& text) {
  replace_then_raise(state.telemetry_lock, state.telemetry_json, std::move(text), state.telemetry_version);
}

void store_settings(StreamState& state, std::string&& text) {
  replace_then_raise(state.settings_lock, state.settings_json, std::move(text), state.settings_version);
}

bool read_frame_if_changed(StreamState& state, SlotReader& reader, std::string& out) {
  return copy_if_changed(state.telemetry_lock, state.telemetry_json, state.telemetry_version, reader, out);
}

bool read_settings_if_changed(StreamState& state, SlotReader& reader, std::string& out) {
  return copy_if_changed(state.settings_lock, state.settings_json, state.settings_version, reader, out);
}

}  // namespace hc::stream
