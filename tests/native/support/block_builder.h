// Builds small simulator blocks in memory for tests: a header, variable header records, up
// to four rotating data buffers with their rows, and a session-information text, laid out as
// the reader reads them. Every field can be overwritten afterwards to make a lying block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "irsdk/block_layout.h"
#include "irsdk/reader.h"

namespace hc::test {

// One variable header record as written. `name` is written byte for byte (up to 32 bytes,
// NUL-padded), so it may hold invalid UTF-8 or fill all 32 bytes.
struct VarRecord {
  std::string name;
  std::int32_t type = static_cast<std::int32_t>(irsdk::VarType::Float);
  std::int32_t offset = 0;
  std::int32_t count = 1;
};

// What build_block lays out: header at 0, var records from 112, `num_buf` buffers of
// `row_len` bytes after them, then `session_text` (NUL-terminated).
struct BlockLayout {
  std::vector<VarRecord> vars;
  std::int32_t row_len = 0;
  int num_buf = 1;  // buffers laid out, 1..4; numBuf says the same
  std::string session_text;
  std::int32_t status = irsdk::kStatusConnected;
  std::int32_t session_info_update = 1;
};

// Appends a variable to the layout at the end of the row (growing row_len) and returns it.
VarRecord& add_var(BlockLayout& layout, std::string name, irsdk::VarType type, std::int32_t count = 1);

struct Block {
  std::vector<std::uint8_t> bytes;
  irsdk::Header header;          // as last written
  std::vector<VarRecord> vars;   // as written

  irsdk::View view() const { return {bytes.data(), bytes.size()}; }
  // Writes `header` into the bytes again after a test changed it.
  void write_header();
  // Writes the value of variable `name` (a record of the layout) at `index` in the row of
  // `slot`, encoded as the record's type says.
  void set(int slot, std::string_view name, double value, std::uint32_t index = 0);
  void set_tick(int slot, std::int32_t tick);
};

Block build_block(const BlockLayout& layout);

// Little-endian writes into a buffer; the buffer grows when the write ends past it.
void put_i32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value);
void put_bytes(std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view data);
void write_header(std::vector<std::uint8_t>& bytes, const irsdk::Header& header);
void write_var_record(std::vector<std::uint8_t>& bytes, std::size_t offset, const VarRecord& record);

}  // namespace hc::test
