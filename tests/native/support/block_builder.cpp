/*
 * Assembles a simulator block as plain bytes and keeps a decoded copy of its header and variable
 * records beside them. add_var grows a layout, build_block turns it into a Block, and the Block's
 * setters then patch single values in place. The put and write functions work on a bare byte
 * vector and grow it on demand, so they also serve to place deliberately wrong data.
 */
#include "support/block_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hc::test {

namespace {

// A type code outside the known ones counts as 4 bytes wide, so a lying record still gets
// room in the row.
std::int32_t element_size(std::int32_t type) {
  std::uint32_t size = irsdk::var_type_size(static_cast<irsdk::VarType>(type));
  return size == 0 ? 4 : static_cast<std::int32_t>(size);
}

// Only ever grows the vector; the gap up to `end` reads as zero.
void ensure(std::vector<std::uint8_t>& bytes, std::size_t end) {
  if (bytes.size() < end) bytes.resize(end, 0);
}

}  // namespace

VarRecord& add_var(BlockLayout& layout, std::string name, irsdk::VarType type, std::int32_t count) {
  VarRecord record;
  record.name = std::move(name);
  record.type = static_cast<std::int32_t>(type);
  // The current row length is the next free byte, so variables are packed with no alignment
  // padding: a Float with count 3 at offset 0 puts the next variable at 12.
  record.offset = layout.row_len;
  record.count = count;
  // A count of 0 or below still takes the room of one element, so row_len never shrinks and later
  // offsets do not overlap.
  layout.row_len += element_size(record.type) * std::max(count, 1);
  layout.vars.push_back(record);
  // The reference points into layout.vars, so the next add_var may invalidate it by reallocating.
  return layout.vars.back();
}

void put_i32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
  ensure(bytes, offset + 4);
  auto u = static_cast<std::uint32_t>(value);
  // Shifting the unsigned value fixes the byte order whatever the host uses: 258 is written as 02
  // 01 00 00.
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

void put_bytes(std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view data) {
  ensure(bytes, offset + data.size());
  std::memcpy(bytes.data() + offset, data.data(), data.size());
}

void write_header(std::vector<std::uint8_t>& bytes, const irsdk::Header& h) {
  ensure(bytes, irsdk::kHeaderSize);
  put_i32(bytes, irsdk::kVerAt, h.ver);
  put_i32(bytes, irsdk::kStatusAt, h.status);
  put_i32(bytes, irsdk::kTickRateAt, h.tickRate);
  put_i32(bytes, irsdk::kSessionInfoUpdateAt, h.sessionInfoUpdate);
  put_i32(bytes, irsdk::kSessionInfoLenAt, h.sessionInfoLen);
  put_i32(bytes, irsdk::kSessionInfoOffsetAt, h.sessionInfoOffset);
  put_i32(bytes, irsdk::kNumVarsAt, h.numVars);
  put_i32(bytes, irsdk::kVarHeaderOffsetAt, h.varHeaderOffset);
  put_i32(bytes, irsdk::kNumBufAt, h.numBuf);
  put_i32(bytes, irsdk::kBufLenAt, h.bufLen);
  // Writes all kMaxBuffers descriptors, whatever numBuf says, so descriptors of slots not in use
  // also match the struct.
  for (int slot = 0; slot < irsdk::kMaxBuffers; ++slot) {
    const irsdk::BufferDescriptor& buffer = h.buffers[static_cast<std::size_t>(slot)];
    put_i32(bytes, irsdk::buffer_descriptor_at(slot) + irsdk::kTickCountAt, buffer.tickCount);
    put_i32(bytes, irsdk::buffer_descriptor_at(slot) + irsdk::kBufOffsetAt, buffer.bufOffset);
  }
}

void write_var_record(std::vector<std::uint8_t>& bytes, std::size_t offset, const VarRecord& record) {
  // Exactly 32 bytes is allowed; such a name fills the field and has no NUL after it.
  if (record.name.size() > irsdk::kVarNameSize) throw std::invalid_argument("variable name over 32 bytes");
  ensure(bytes, offset + irsdk::kVarHeaderSize);
  // Clears the whole record first, so a shorter name written over a longer one leaves no old tail
  // and is NUL-padded.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + irsdk::kVarHeaderSize), std::uint8_t{0});
  put_i32(bytes, offset + irsdk::kVarTypeAt, record.type);
  put_i32(bytes, offset + irsdk::kVarOffsetAt, record.offset);
  put_i32(bytes, offset + irsdk::kVarCountAt, record.count);
  put_bytes(bytes, offset + irsdk::kVarNameAt, record.name);
}

Block build_block(const BlockLayout& layout) {
  if (layout.num_buf < 1 || layout.num_buf > irsdk::kMaxBuffers) throw std::invalid_argument("num_buf");
  Block block;
  block.vars = layout.vars;
  irsdk::Header& h = block.header;
  h.ver = 2;
  h.status = layout.status;
  h.tickRate = 60;
  h.sessionInfoUpdate = layout.session_info_update;
  h.numVars = static_cast<std::int32_t>(layout.vars.size());
  h.varHeaderOffset = static_cast<std::int32_t>(irsdk::kHeaderSize);
  h.numBuf = layout.num_buf;
  h.bufLen = layout.row_len;
  // `at` is the running end of the layout. With 3 buffers and a row_len of 8, the rows start at
  // at, at + 8 and at + 16, and the session text at at + 24.
  std::size_t at = irsdk::kHeaderSize + irsdk::kVarHeaderSize * layout.vars.size();
  for (int slot = 0; slot < layout.num_buf; ++slot) {
    h.buffers[static_cast<std::size_t>(slot)].bufOffset = static_cast<std::int32_t>(at);
    h.buffers[static_cast<std::size_t>(slot)].tickCount = slot + 1;  // the last slot is the newest
    at += static_cast<std::size_t>(layout.row_len);
  }
  h.sessionInfoOffset = static_cast<std::int32_t>(at);
  // The extra byte is the terminating NUL, which the zero fill below provides: "abc" gives a
  // length of 4.
  h.sessionInfoLen = static_cast<std::int32_t>(layout.session_text.size() + 1);
  block.bytes.assign(at + layout.session_text.size() + 1, 0);
  put_bytes(block.bytes, at, layout.session_text);
  for (std::size_t i = 0; i < layout.vars.size(); ++i) {
    write_var_record(block.bytes, irsdk::kHeaderSize + irsdk::kVarHeaderSize * i, layout.vars[i]);
  }
  // Has to come after the assign above, which replaces the whole contents.
  block.write_header();
  return block;
}

// The qualified name is needed because the member function hides the free function of the same
// name.
void Block::write_header() { hc::test::write_header(bytes, header); }

void Block::set_tick(int slot, std::int32_t tick) {
  // The checked at() throws on a slot outside the array before any byte changes; a negative slot
  // turns into a huge index and throws too.
  header.buffers.at(static_cast<std::size_t>(slot)).tickCount = tick;
  put_i32(bytes, irsdk::buffer_descriptor_at(slot) + irsdk::kTickCountAt, tick);
}

void Block::set(int slot, std::string_view name, double value, std::uint32_t index) {
  // Searches from the back, so with duplicate names the record added last is the one written, the
  // same one that read_raw_file keeps.
  auto record = std::find_if(vars.rbegin(), vars.rend(), [&](const VarRecord& r) { return r.name == name; });
  if (record == vars.rend()) throw std::invalid_argument("no such variable in the block");
  // The position comes from the `header` and `vars` members, not from the bytes, so a test that
  // changes those members also moves where later values land.
  std::size_t at = static_cast<std::size_t>(header.buffers.at(static_cast<std::size_t>(slot)).bufOffset) +
                   static_cast<std::size_t>(record->offset) +
                   static_cast<std::size_t>(element_size(record->type)) * index;
  switch (static_cast<irsdk::VarType>(record->type)) {
    case irsdk::VarType::Char:
    case irsdk::VarType::Bool:
      ensure(bytes, at + 1);
      bytes[at] = static_cast<std::uint8_t>(value);
      break;
    case irsdk::VarType::Int:
    case irsdk::VarType::BitField:
      // Goes through 64 bits so that a bit field with its top bit set keeps its pattern:
      // 2147483648 becomes 00 00 00 80, while a direct cast from double to int32 would be out of
      // range.
      put_i32(bytes, at, static_cast<std::int32_t>(static_cast<std::int64_t>(value)));
      break;
    case irsdk::VarType::Float: {
      auto f = static_cast<float>(value);
      put_bytes(bytes, at, std::string_view(reinterpret_cast<const char*>(&f), sizeof f));
      break;
    }
    default:
      put_bytes(bytes, at, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
      break;
  }
}

}  // namespace hc::test
