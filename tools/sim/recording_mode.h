// Replaying a telemetry recording file (.ibt) as a live block, in a loop.
//
// A recording has the block's header and variable-header layout plus the disk sub-header
// (irsdk/block_layout.h); its variable records, its session text and then its rows, back to
// back from buffer 0's offset.
// The live block gets the recording's variable records and session text and one row per
// tick at the recording's tick rate. Tick counts come from each row's SessionTick, moved on
// by the recording's span at each new loop, so they keep rising.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "block_writer.h"

namespace hc::sim {

inline constexpr std::size_t kMaxRecordingSize = std::size_t{1} << 31;

struct RecordingSource {
  irsdk::Header header;                   // the file's header
  std::vector<std::uint8_t> var_records;  // numVars records of 144 bytes
  std::string session_text;               // cut at its first NUL
  std::vector<std::uint8_t> rows;         // row_count rows of bufLen bytes
  std::size_t row_count = 0;
  std::vector<std::int64_t> row_ticks;    // SessionTick of each row (the row number without it)
  std::size_t next_row = 0;
  std::int64_t loop_offset = 0;           // added to row_ticks in the current loop
  std::int32_t tick = 0;                  // the last tick published
};

// The recording, or why not: the file cannot be read, is not a recording, or its parts do
// not fit the live block.
platform::Result<RecordingSource> load_recording(const std::string& path);

// The live layout: header (status clear), variable records, session text, empty buffers.
void lay_out_recording(SharedBlock& block, RecordingSource& source);

// One tick: the next row of the recording, from the first again after the last.
void advance_recording(SharedBlock& block, RecordingSource& source);

}  // namespace hc::sim
