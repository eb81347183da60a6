// The simulator's files (a live-block copy, a telemetry recording) read byte by byte at the
// offsets of their published layout (irsdk/block_layout.h), without any of our reader's
// code: what tests check our reader, parser, frames and stand-in against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "irsdk/block_layout.h"

namespace hc::test {

struct RawVar {
  std::int32_t type = 0;
  std::int32_t offset = 0;
  std::int32_t count = 0;
};

struct RawFile {
  std::vector<std::uint8_t> bytes;
  std::map<std::string, RawVar> vars;  // by name, as the records give them
  std::string session;                 // the session text up to its NUL, bytes as they are

  std::int32_t i32(std::size_t at) const;  // little-endian, at a byte offset of the file
  std::int32_t num_vars() const { return i32(irsdk::kNumVarsAt); }
  std::int32_t num_buf() const { return i32(irsdk::kNumBufAt); }
  std::int32_t buf_len() const { return i32(irsdk::kBufLenAt); }
  std::int32_t tick(int slot) const { return i32(irsdk::buffer_descriptor_at(slot) + irsdk::kTickCountAt); }
  std::size_t buffer(int slot) const {
    return static_cast<std::size_t>(i32(irsdk::buffer_descriptor_at(slot) + irsdk::kBufOffsetAt));
  }
  // The buffer with the highest tick of the first numBuf slots (a tie to the higher slot).
  std::size_t newest_buffer() const;

  // Element `index` of variable `name` in the row that starts at byte `row`.
  double value(std::size_t row, const std::string& name, std::uint32_t index = 0) const;
  // The value of the first line "<indent><key>: <value>" of the session text; empty if none.
  std::string session_value(const std::string& key) const;
};

// Reads the file; an unreadable file gives empty bytes (a test's size check then fails).
RawFile read_raw_file(const std::string& path);

}  // namespace hc::test
