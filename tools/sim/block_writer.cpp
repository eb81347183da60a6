/*
 * Lays out the simulator's shared-memory block and keeps it up to date while other processes read
 * it. A layout is planned from the variable count and row length, turned into a header and written
 * with plain stores; the header in the block then tells the session text and row writers where
 * their bytes go. Words that change while readers look on, such as ticks, status and the session
 * counter, go through atomic stores with release order. The read-then-store steps assume a single
 * writer.
 */
#include "block_writer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace hc::sim {

namespace {

using irsdk::Header;

// Every field the writer touches is a 4-byte aligned word of a page-aligned mapping.
std::atomic_ref<std::int32_t> word(SharedBlock& block, std::size_t offset) {
  // The offset must be a multiple of 4 inside the block, because atomic_ref requires an aligned
  // object; nothing here checks it.
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(block.data + offset));
}

// The acquire load pairs with the release stores below: whoever sees a new value also sees the
// bytes written before it.
std::int32_t load_word(const SharedBlock& block, std::size_t offset) {
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(block.data + offset))
      .load(std::memory_order_acquire);
}

// Plain copy with no ordering towards other processes; it also works at unaligned addresses.
void put_word(std::uint8_t* at, std::int32_t value) { std::memcpy(at, &value, sizeof value); }

std::size_t descriptor(int slot, std::size_t field) { return irsdk::buffer_descriptor_at(slot) + field; }

// The count comes from shared memory, so it is clamped before it serves as a loop bound: 0 still
// gives slot 0, and a value too high cannot run past the descriptors.
std::int32_t used_buffers(const SharedBlock& block) {
  return std::clamp(load_word(block, irsdk::kNumBufAt), 1, irsdk::kMaxBuffers);
}

// Rounds up to a multiple of `to`, which must not be 0: with 4096, 4097 gives 8192 and 4096 stays
// 4096.
std::size_t align_up(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

}  // namespace

std::optional<LiveLayout> plan_live_layout(std::int32_t num_vars, std::int32_t buf_len) {
  if (num_vars < 0 || buf_len <= 0) return std::nullopt;
  LiveLayout layout;
  layout.session_offset = static_cast<std::int32_t>(irsdk::kHeaderSize);
  layout.session_len = static_cast<std::int32_t>(kSessionAreaSize);
  layout.var_offset = layout.session_offset + layout.session_len;
  layout.num_vars = num_vars;
  layout.buf_len = buf_len;
  layout.num_buf = kLiveBufferCount;
  // Computed in size_t, since the record size times a large num_vars could overflow 32 bits.
  std::size_t vars_end = static_cast<std::size_t>(layout.var_offset) +
                         irsdk::kVarHeaderSize * static_cast<std::size_t>(num_vars);
  // Each buffer starts on its own 4 KiB boundary: a row of 5000 bytes takes a stride of 8192, so
  // three buffers need 24576 bytes.
  std::size_t stride = align_up(static_cast<std::size_t>(buf_len), 4096);
  std::size_t at = align_up(vars_end, 4096);
  // This check also makes the narrowing casts below valid, as each offset that passes lies below
  // kBlockSize.
  if (at + stride * kLiveBufferCount > kBlockSize) return std::nullopt;
  for (int slot = 0; slot < kLiveBufferCount; ++slot) {
    layout.buf_offsets[slot] = static_cast<std::int32_t>(at);
    at += stride;
  }
  return layout;
}

void write_var_record(std::uint8_t* record, irsdk::VarType type, std::int32_t offset, std::int32_t count,
                      std::string_view name, std::string_view desc, std::string_view unit,
                      bool per_tick_samples) {
  // Clearing first pads the texts with NULs and supplies the terminator that the shortened copies
  // below rely on.
  std::memset(record, 0, irsdk::kVarHeaderSize);
  put_word(record + irsdk::kVarTypeAt, static_cast<std::int32_t>(type));
  put_word(record + irsdk::kVarOffsetAt, offset);
  put_word(record + irsdk::kVarCountAt, count);
  record[irsdk::kVarCountAsTimeAt] = per_tick_samples ? 1 : 0;
  // Unlike the other two texts, a name may fill its whole field and then has no NUL, so a reader
  // must bound it by kVarNameSize.
  std::memcpy(record + irsdk::kVarNameAt, name.data(), std::min(name.size(), irsdk::kVarNameSize));
  // Description and unit keep a terminating NUL, as the simulator writes them.
  std::memcpy(record + irsdk::kVarDescAt, desc.data(), std::min(desc.size(), irsdk::kVarDescSize - 1));
  std::memcpy(record + irsdk::kVarUnitAt, unit.data(), std::min(unit.size(), irsdk::kVarUnitSize - 1));
}

irsdk::Header header_for(const LiveLayout& layout, std::int32_t tick_rate) {
  Header header;
  header.ver = kBlockVersion;
  header.status = 0;
  header.tickRate = tick_rate;
  header.sessionInfoLen = layout.session_len;
  header.sessionInfoOffset = layout.session_offset;
  header.numVars = layout.num_vars;
  header.varHeaderOffset = layout.var_offset;
  header.numBuf = layout.num_buf;
  header.bufLen = layout.buf_len;
  // Slots beyond num_buf are filled too, with the layout's default offset 0.
  for (int slot = 0; slot < irsdk::kMaxBuffers; ++slot) header.buffers[slot] = {0, layout.buf_offsets[slot]};
  return header;
}

// Copies each word out with memcpy, so `bytes` needs no alignment. Its length is not checked here;
// the caller must supply a whole header.
irsdk::Header header_from_bytes(std::span<const std::uint8_t> bytes) {
  auto at = [&](std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  };
  Header header;
  header.ver = at(irsdk::kVerAt);
  header.status = at(irsdk::kStatusAt);
  header.tickRate = at(irsdk::kTickRateAt);
  header.sessionInfoUpdate = at(irsdk::kSessionInfoUpdateAt);
  header.sessionInfoLen = at(irsdk::kSessionInfoLenAt);
  header.sessionInfoOffset = at(irsdk::kSessionInfoOffsetAt);
  header.numVars = at(irsdk::kNumVarsAt);
  header.varHeaderOffset = at(irsdk::kVarHeaderOffsetAt);
  header.numBuf = at(irsdk::kNumBufAt);
  header.bufLen = at(irsdk::kBufLenAt);
  for (int slot = 0; slot < irsdk::kMaxBuffers; ++slot) {
    header.buffers[slot] = {at(descriptor(slot, irsdk::kTickCountAt)), at(descriptor(slot, irsdk::kBufOffsetAt))};
  }
  return header;
}

// The header is cleared and refilled without ordering, so a reader looking on could see a mix of
// old and new fields. The status and ticks are replaced as well, including the connected bit.
void write_header(SharedBlock& block, const irsdk::Header& header) {
  std::uint8_t* at = block.data;
  std::memset(at, 0, irsdk::kHeaderSize);
  put_word(at + irsdk::kVerAt, header.ver);
  put_word(at + irsdk::kStatusAt, header.status);
  put_word(at + irsdk::kTickRateAt, header.tickRate);
  put_word(at + irsdk::kSessionInfoUpdateAt, header.sessionInfoUpdate);
  put_word(at + irsdk::kSessionInfoLenAt, header.sessionInfoLen);
  put_word(at + irsdk::kSessionInfoOffsetAt, header.sessionInfoOffset);
  put_word(at + irsdk::kNumVarsAt, header.numVars);
  put_word(at + irsdk::kVarHeaderOffsetAt, header.varHeaderOffset);
  put_word(at + irsdk::kNumBufAt, header.numBuf);
  put_word(at + irsdk::kBufLenAt, header.bufLen);
  for (int slot = 0; slot < irsdk::kMaxBuffers; ++slot) {
    put_word(at + descriptor(slot, irsdk::kTickCountAt), header.buffers[slot].tickCount);
    put_word(at + descriptor(slot, irsdk::kBufOffsetAt), header.buffers[slot].bufOffset);
  }
}

std::int32_t session_info_update(const SharedBlock& block) {
  return load_word(block, irsdk::kSessionInfoUpdateAt);
}

void set_session_info_update(SharedBlock& block, std::int32_t value) {
  word(block, irsdk::kSessionInfoUpdateAt).store(value, std::memory_order_release);
}

// The sum is unsigned because signed overflow is undefined: 2147483647 is followed by -2147483648.
void raise_session_info_update(SharedBlock& block) {
  // Wraps like the simulator's own counter; any change tells a reader to read again.
  auto next = static_cast<std::uint32_t>(session_info_update(block)) + 1u;
  set_session_info_update(block, static_cast<std::int32_t>(next));
}

// Only the connected bit changes and the other status bits are kept. The release store makes
// everything written before it visible to a reader that acquires the new status.
void set_connected(SharedBlock& block, bool connected) {
  auto status = word(block, irsdk::kStatusAt);
  std::int32_t value = status.load(std::memory_order_relaxed);
  value = connected ? (value | irsdk::kStatusConnected) : (value & ~irsdk::kStatusConnected);
  status.store(value, std::memory_order_release);
}

// Does not touch the update counter: the caller raises it afterwards, or readers are not told of
// the new text.
bool write_session_text(SharedBlock& block, std::string_view text) {
  std::int32_t offset = load_word(block, irsdk::kSessionInfoOffsetAt);
  std::int32_t len = load_word(block, irsdk::kSessionInfoLenAt);
  // The signs are tested first, since a negative value cast to size_t would become huge and could
  // wrap the sum.
  if (offset <= 0 || len <= 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(len) > block.size) {
    return false;
  }
  // One byte is reserved for the NUL, so an area of 10 bytes takes at most 9 characters and the
  // memset below clears at least one.
  if (text.size() + 1 > static_cast<std::size_t>(len)) return false;
  std::uint8_t* area = block.data + offset;
  std::memcpy(area, text.data(), text.size());
  std::memset(area + text.size(), 0, static_cast<std::size_t>(len) - text.size());
  return true;
}

void publish_row(SharedBlock& block, std::span<const std::uint8_t> row, std::int32_t tick) {
  int count = used_buffers(block);
  int oldest = 0;
  for (int slot = 1; slot < count; ++slot) {
    // The strict comparison keeps the lowest slot on a tie. Ticks 7, 5, 6 pick slot 1; from 0, 0,
    // 0, rising ticks fill slots 0, 1, 2 and then 0 again.
    if (load_word(block, descriptor(slot, irsdk::kTickCountAt)) < load_word(block, descriptor(oldest, irsdk::kTickCountAt))) {
      oldest = slot;
    }
  }
  std::int32_t offset = load_word(block, descriptor(oldest, irsdk::kBufOffsetAt));
  std::int32_t len = load_word(block, irsdk::kBufLenAt);
  // A row with no valid place is dropped without notice, before the marker is set, so the slot's
  // old tick and row stay valid.
  if (offset <= 0 || len <= 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(len) > block.size) {
    return;
  }
  auto tick_word = word(block, descriptor(oldest, irsdk::kTickCountAt));
  tick_word.store(kTickWriting, std::memory_order_relaxed);
  // A full fence: the marker is visible before any byte of the new row, on every CPU and
  // with no compiler reordering of the copy above it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  auto length = static_cast<std::size_t>(len);
  std::size_t copied = std::min(length, row.size());
  std::memcpy(block.data + offset, row.data(), copied);
  std::memset(block.data + offset + copied, 0, length - copied);
  // Stored last with release order, so a reader that acquires this tick finds the complete row
  // behind it.
  tick_word.store(tick, std::memory_order_release);
}

// A slot marked kTickWriting holds the lowest possible value and cannot win against a published
// tick.
std::int32_t newest_tick(const SharedBlock& block) {
  int count = used_buffers(block);
  std::int32_t newest = load_word(block, descriptor(0, irsdk::kTickCountAt));
  for (int slot = 1; slot < count; ++slot) newest = std::max(newest, load_word(block, descriptor(slot, irsdk::kTickCountAt)));
  return newest;
}

}  // namespace hc::sim
