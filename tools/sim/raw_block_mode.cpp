/*
 * Loads a saved block whole, keeps a separate copy of its newest row and publishes that copy again
 * on each tick. A source must load without failure before it is laid out, and be laid out before
 * it is advanced.
 */
#include "raw_block_mode.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "input_file.h"

namespace hc::sim {

platform::Result<RawBlockSource> load_raw_block(const std::string& path) {
  platform::Result<std::vector<std::uint8_t>> bytes = read_input_file(path, kBlockSize);
  if (!bytes) return bytes.failure();
  if (bytes->size() < irsdk::kHeaderSize) {
    return platform::Failure{path + ": " + std::to_string(bytes->size()) + " bytes is too short for the block header"};
  }
  RawBlockSource source;
  source.header = header_from_bytes(*bytes);
  if (platform::Result<> sound = check_file_header(source.header, bytes->size(), true); !sound) {
    return platform::Failure{path + ": " + sound.error()};
  }
  int newest = 0;
  for (int slot = 1; slot < source.header.numBuf; ++slot) {
    // On equal tick counts the later slot wins: ticks 7, 9, 9 pick slot 2.
    if (source.header.buffers[slot].tickCount >= source.header.buffers[newest].tickCount) newest = slot;
  }
  auto start = bytes->begin() + source.header.buffers[newest].bufOffset;
  source.row.assign(start, start + source.header.bufLen);
  source.tick = source.header.buffers[newest].tickCount;
  source.block = std::move(*bytes);
  return source;
}

void lay_out_raw_block(SharedBlock& block, RawBlockSource& source) {
  // The body first, then the header with the connected bit still clear.
  std::size_t header_size = irsdk::kHeaderSize;
  // The loader refuses a file shorter than the header, so this length cannot wrap below zero.
  std::memcpy(block.data + header_size, source.block.data() + header_size, source.block.size() - header_size);
  std::memset(block.data + source.block.size(), 0, block.size - source.block.size());
  irsdk::Header header = source.header;
  // Cleared in a local copy, so source.header stays as read.
  header.status &= ~irsdk::kStatusConnected;
  write_header(block, header);
}

void advance_raw_block(SharedBlock& block, RawBlockSource& source) {
  // Counting goes on from the file's newest tick, so 900 is followed by 901; the largest value is
  // followed by 1, as signed overflow is undefined.
  source.tick = source.tick == std::numeric_limits<std::int32_t>::max() ? 1 : source.tick + 1;
  publish_row(block, source.row, source.tick);
}

}  // namespace hc::sim
