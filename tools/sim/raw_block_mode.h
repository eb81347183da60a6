// Serving a raw copy of the simulator's block (such as a saved live block): the file goes
// into the shared block unchanged, then its newest row is written again and again into the
// oldest buffer with rising tick counts, so a reader sees a live simulator whose every row
// is the file's newest row, byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_writer.h"

namespace hc::sim {

struct RawBlockSource {
  std::vector<std::uint8_t> block;  // the file
  std::vector<std::uint8_t> row;    // its newest row
  irsdk::Header header;             // the file's header
  std::int32_t tick = 0;            // the last tick published
};

// The file checked: a header whose parts and buffers lie inside it, at most kBlockSize bytes;
// or why it is not such a file.
platform::Result<RawBlockSource> load_raw_block(const std::string& path);

// Copies the file into the block (status left clear) and zeroes the rest of the block.
void lay_out_raw_block(SharedBlock& block, RawBlockSource& source);

// One tick: the newest row again, with the next tick count.
void advance_raw_block(SharedBlock& block, RawBlockSource& source);

}  // namespace hc::sim
