/*
 * Turns a recording file into a source held in memory, then plays its rows into the shared block
 * one per tick. The loader does all the checking and works out a tick for each row; the layout and
 * the advance rely on those results and check nothing again. The layout rewinds the source to its
 * first row, while the advance moves next_row, loop_offset and tick, which carry the playback from
 * one call to the next.
 */
#include "recording_mode.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "input_file.h"

namespace hc::sim {

namespace {

// The row offset of the integer variable `name`, when the records hold one.
std::optional<std::size_t> int_var_offset(const RecordingSource& source, std::string_view name) {
  // Reads source.var_records and source.header, so both must be filled before the call. The first
  // record with the name decides: if it is not an Int, the result is empty and no later record is
  // tried.
  for (std::size_t at = 0; at + irsdk::kVarHeaderSize <= source.var_records.size(); at += irsdk::kVarHeaderSize) {
    std::span<const std::uint8_t> record(source.var_records.data() + at, irsdk::kVarHeaderSize);
    const char* text = reinterpret_cast<const char*>(record.data() + irsdk::kVarNameAt);
    // A name that fills its whole field has no terminating NUL, hence the bounded length.
    std::string_view record_name(text, strnlen(text, irsdk::kVarNameSize));
    if (record_name != name) continue;
    std::int32_t offset = read_word(record, irsdk::kVarOffsetAt);
    if (read_word(record, irsdk::kVarTypeAt) != static_cast<std::int32_t>(irsdk::VarType::Int) || offset < 0 ||
        offset + 4 > source.header.bufLen) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(offset);
  }
  return std::nullopt;
}

// Narrows a 64-bit tick to the positive 32-bit range: 0 and below become 1.
std::int32_t clamp_tick(std::int64_t tick) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, 1, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

platform::Result<RecordingSource> load_recording(const std::string& path) {
  platform::Result<std::vector<std::uint8_t>> bytes = read_input_file(path, kMaxRecordingSize);
  if (!bytes) return bytes.failure();
  if (bytes->size() < irsdk::kDiskHeaderAt + irsdk::kDiskHeaderSize) {
    return platform::Failure{path + ": " + std::to_string(bytes->size()) + " bytes is too short for a recording"};
  }
  RecordingSource source;
  source.header = header_from_bytes(*bytes);
  const irsdk::Header& header = source.header;
  if (platform::Result<> sound = check_file_header(header, bytes->size(), false); !sound) {
    return platform::Failure{path + ": " + sound.error()};
  }
  // The disk sub-header sits between the header and everything else.
  auto parts_start = static_cast<std::int32_t>(irsdk::kDiskHeaderAt + irsdk::kDiskHeaderSize);
  if (header.varHeaderOffset < parts_start || header.sessionInfoOffset < parts_start) {
    return platform::Failure{path + ": not a recording (the variable table or session text overlaps the disk header)"};
  }
  std::int32_t rows_offset = header.buffers[0].bufOffset;
  // The sign is tested before the cast, since a negative offset would turn into a huge unsigned
  // one.
  if (rows_offset < parts_start ||
      static_cast<std::size_t>(rows_offset) > bytes->size()) {
    return platform::Failure{path + ": the rows start outside the file"};
  }
  auto row_len = static_cast<std::size_t>(header.bufLen);
  // Integer division drops a partial last row: 2500 bytes of 1000-byte rows count as 2.
  std::size_t whole_rows = (bytes->size() - static_cast<std::size_t>(rows_offset)) / row_len;
  std::int32_t record_count = read_word(*bytes, irsdk::kDiskHeaderAt + irsdk::kDiskRecordCountAt);
  // The header's count can only lower the number of rows: with 1000 whole rows, a count of 900
  // gives 900, while 0, a negative count or 5000 gives 1000.
  source.row_count = record_count > 0 ? std::min(whole_rows, static_cast<std::size_t>(record_count)) : whole_rows;
  if (source.row_count == 0) return platform::Failure{path + ": the recording holds no rows"};
  // lay_out_recording dereferences the same plan without a test, so a recording that has no plan
  // must be refused here.
  if (!plan_live_layout(header.numVars, header.bufLen)) {
    return platform::Failure{path + ": " + std::to_string(header.numVars) + " variables of rows of " +
                             std::to_string(header.bufLen) + " bytes do not fit the block"};
  }
  auto vars_begin = bytes->begin() + header.varHeaderOffset;
  source.var_records.assign(vars_begin, vars_begin + static_cast<std::ptrdiff_t>(irsdk::kVarHeaderSize) * header.numVars);
  const char* text = reinterpret_cast<const char*>(bytes->data() + header.sessionInfoOffset);
  source.session_text.assign(text, strnlen(text, static_cast<std::size_t>(header.sessionInfoLen)));
  // The extra byte is for the terminating NUL.
  if (source.session_text.size() + 1 > kSessionAreaSize) {
    return platform::Failure{path + ": the session text of " + std::to_string(source.session_text.size()) +
                             " bytes does not fit the block"};
  }
  auto rows_begin = bytes->begin() + rows_offset;
  source.rows.assign(rows_begin, rows_begin + static_cast<std::ptrdiff_t>(source.row_count * row_len));

  std::optional<std::size_t> tick_at = int_var_offset(source, "SessionTick");
  source.row_ticks.resize(source.row_count);
  for (std::size_t row = 0; row < source.row_count; ++row) {
    // Without a usable SessionTick the row number stands in, which gives the first row tick 0.
    source.row_ticks[row] = tick_at ? read_word(source.rows, row * row_len + *tick_at) : static_cast<std::int64_t>(row);
  }
  return source;
}

void lay_out_recording(SharedBlock& block, RecordingSource& source) {
  LiveLayout layout = *plan_live_layout(source.header.numVars, source.header.bufLen);
  std::memset(block.data + irsdk::kHeaderSize, 0, block.size - irsdk::kHeaderSize);
  irsdk::Header header = header_for(layout, source.header.tickRate);
  header.ver = source.header.ver;
  write_header(block, header);
  std::memcpy(block.data + layout.var_offset, source.var_records.data(), source.var_records.size());
  write_session_text(block, source.session_text);
  // source.tick is not reset, so after a second layout the counts still go on from the last one
  // published.
  source.next_row = 0;
  source.loop_offset = 0;
}

void advance_recording(SharedBlock& block, RecordingSource& source) {
  if (source.next_row == source.row_count) {
    // A new loop continues the ticks after the recording's last one.
    std::int64_t span = source.row_ticks.back() - source.row_ticks.front() + 1;
    // Ticks 5000 to 5099 span 100, so the next loop starts at 5100. If the last tick is below the
    // first, the span is zero or negative and 1 is used, so the offset still grows.
    source.loop_offset += std::max<std::int64_t>(span, 1);
    source.next_row = 0;
  }
  std::size_t row = source.next_row++;
  // A recording whose ticks do not rise is still served with rising tick counts.
  std::int64_t tick = std::max<std::int64_t>(source.row_ticks[row] + source.loop_offset, std::int64_t{source.tick} + 1);
  // With row numbers as ticks, row 0 gives 0 and is lifted to 1, then row 1 is lifted to 2.
  source.tick = clamp_tick(tick);
  auto row_len = static_cast<std::size_t>(source.header.bufLen);
  publish_row(block, std::span<const std::uint8_t>(source.rows).subspan(row * row_len, row_len), source.tick);
}

}  // namespace hc::sim
