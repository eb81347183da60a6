#include "irsdk/reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/shared_memory.h"
#include "text/utf8.h"

namespace hc::irsdk {

static_assert(std::endian::native == std::endian::little,
              "the block is little-endian and is read with native loads");

namespace {

// One 32-bit field of the shared block. The simulator writes it from another process at any
// moment, so it is loaded as a whole (an atomic acquire load where the field is aligned,
// which it always is in a real mapping; a byte copy otherwise). `offset + 4` must lie inside
// the view.
std::int32_t load_field(View view, std::size_t offset) {
  const std::uint8_t* at = view.data() + offset;
  if (reinterpret_cast<std::uintptr_t>(at) % alignof(std::int32_t) == 0) {
    return __atomic_load_n(reinterpret_cast<const std::int32_t*>(at), __ATOMIC_ACQUIRE);
  }
  std::int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A record field read from a bounded, already-checked position (offset + 4 inside the view).
std::int32_t record_field(View view, std::uint64_t offset) {
  return load_field(view, static_cast<std::size_t>(offset));
}

std::uint64_t clamp_to_view(View view, std::uint64_t bound) {
  return std::min<std::uint64_t>(bound, view.size());
}

bool copy_block_bytes(void*, std::uint8_t* out, const std::uint8_t* from, std::size_t size) {
  return platform::copy_from_block(out, from, size);
}

struct HeaderRead {
  View view;
  Header* header;
};

// Loads every header field; runs guarded, so it only stores into the header it was given.
void load_header_fields(void* context) {
  View view = static_cast<HeaderRead*>(context)->view;
  Header& h = *static_cast<HeaderRead*>(context)->header;
  h.ver = load_field(view, kVerAt);
  h.status = load_field(view, kStatusAt);
  h.tickRate = load_field(view, kTickRateAt);
  h.sessionInfoUpdate = load_field(view, kSessionInfoUpdateAt);
  h.sessionInfoLen = load_field(view, kSessionInfoLenAt);
  h.sessionInfoOffset = load_field(view, kSessionInfoOffsetAt);
  h.numVars = load_field(view, kNumVarsAt);
  h.varHeaderOffset = load_field(view, kVarHeaderOffsetAt);
  h.numBuf = load_field(view, kNumBufAt);
  h.bufLen = load_field(view, kBufLenAt);
  for (int slot = 0; slot < kMaxBuffers; ++slot) {
    std::size_t base = buffer_descriptor_at(slot);
    h.buffers[static_cast<std::size_t>(slot)].tickCount = load_field(view, base + kTickCountAt);
    h.buffers[static_cast<std::size_t>(slot)].bufOffset = load_field(view, base + kBufOffsetAt);
  }
}

// The header, or nothing when the view is shorter than it or its pages could not be read.
std::optional<Header> load_header(View view) {
  if (view.size() < kHeaderSize) return std::nullopt;
  Header h;
  HeaderRead read{view, &h};
  if (!platform::read_block_guarded(load_header_fields, &read)) return std::nullopt;
  return h;
}

}  // namespace

Header read_header(View view) { return load_header(view).value_or(Header{}); }

std::uint64_t extent(const Header& header) {
  // 64-bit signed sums of 32-bit signed fields cannot overflow.
  std::int64_t largest = static_cast<std::int64_t>(kHeaderSize);
  auto take = [&largest](std::int64_t sum) { largest = std::max(largest, sum); };
  take(std::int64_t{header.sessionInfoOffset} + std::int64_t{header.sessionInfoLen});
  take(std::int64_t{header.varHeaderOffset} +
       static_cast<std::int64_t>(kVarHeaderSize) * std::int64_t{header.numVars});
  for (const BufferDescriptor& buffer : header.buffers) {
    take(std::int64_t{buffer.bufOffset} + std::int64_t{header.bufLen});
  }
  return static_cast<std::uint64_t>(largest);
}

std::uint64_t read_bound(View view, const Header& header) {
  return clamp_to_view(view, extent(header));
}

VarMap build_var_map(View view, const Header& header, std::uint64_t bound) {
  VarMap vars;
  // Records are read from the first one on and the first that does not fit ends the table,
  // so the records read are one run from varHeaderOffset; a negative offset reads none.
  if (view.size() < kHeaderSize || header.numVars <= 0 || header.varHeaderOffset < 0) return vars;
  bound = clamp_to_view(view, bound);
  auto first = static_cast<std::uint64_t>(header.varHeaderOffset);
  if (first + kVarHeaderSize > bound) return vars;
  auto fitting = std::min<std::uint64_t>(static_cast<std::uint64_t>(header.numVars), (bound - first) / kVarHeaderSize);

  // The table is copied out of the block first and read from the copy.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(fitting * kVarHeaderSize));
  if (!platform::copy_from_block(table.data(), view.data() + first, table.size())) return vars;
  View records(table);
  vars.reserve(static_cast<std::size_t>(fitting));
  for (std::uint64_t record = 0; record < table.size(); record += kVarHeaderSize) {
    std::int32_t type = record_field(records, record + kVarTypeAt);
    if (type < 0 || type > kLastVarType) continue;
    std::int32_t offset = record_field(records, record + kVarOffsetAt);
    std::int32_t count = record_field(records, record + kVarCountAt);

    const std::uint8_t* name = records.data() + record + kVarNameAt;
    std::size_t name_size = 0;
    while (name_size < kVarNameSize && name[name_size] != 0) ++name_size;

    VarInfo info;
    info.offset = offset <= 0 ? 0u : static_cast<std::uint32_t>(offset);
    info.count = count < 2 ? 1u : static_cast<std::uint32_t>(count);
    info.type = static_cast<VarType>(type);
    vars.insert_or_assign(text::to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(name), name_size)), info);
  }
  return vars;
}

int newest_slot(const Header& header) {
  if (header.numBuf < 2) return 0;
  int n = std::min(header.numBuf, kMaxBuffers);
  int best = 0;
  for (int slot = 1; slot < n; ++slot) {
    if (header.buffers[slot].tickCount >= header.buffers[best].tickCount) best = slot;
  }
  return best;
}

std::optional<std::vector<std::uint8_t>> copy_newest_row(View view, std::uint64_t bound) {
  return copy_newest_row_with(view, bound, copy_block_bytes, nullptr);
}

std::optional<std::vector<std::uint8_t>> copy_newest_row_with(View view, std::uint64_t bound,
                                                              RowCopy copy, void* context) {
  if (view.size() < kHeaderSize) return std::nullopt;
  bound = clamp_to_view(view, bound);
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    // Every header field, the chosen slot's tick count included, is an acquire load, so the
    // row bytes below cannot be read before it.
    std::optional<Header> read_first = load_header(view);
    if (!read_first) return std::nullopt;
    const Header& first = *read_first;
    int slot = newest_slot(first);
    std::uint64_t start = first.buffers[slot].bufOffset <= 0 ? 0u : static_cast<std::uint64_t>(first.buffers[slot].bufOffset);
    std::uint64_t length = first.bufLen <= 0 ? 0u : static_cast<std::uint64_t>(first.bufLen);
    if (start + length > bound) return std::nullopt;

    std::vector<std::uint8_t> row(static_cast<std::size_t>(length));
    if (!copy(context, row.data(), view.data() + start, row.size())) return std::nullopt;

    // Keeps the row reads above before the second read of the tick count.
    std::atomic_thread_fence(std::memory_order_acquire);
    std::optional<Header> second = load_header(view);
    if (!second) return std::nullopt;
    if (second->buffers[slot].tickCount == first.buffers[slot].tickCount) return row;
  }
  return std::nullopt;
}

std::optional<double> get_var(const Snapshot& snapshot, std::string_view name, std::uint32_t index) {
  if (snapshot.vars == nullptr || snapshot.vars->empty()) return std::nullopt;
  auto found = snapshot.vars->find(name);
  if (found == snapshot.vars->end()) return std::nullopt;
  return get_element(snapshot, found->second, index);
}

std::optional<double> get_element(const Snapshot& snapshot, const VarInfo& info, std::uint32_t index) {
  if (index >= info.count) return std::nullopt;
  std::uint32_t size = var_type_size(info.type);
  if (size == 0) return std::nullopt;
  // Row offset and index are 32-bit and the size at most 8: the sum cannot overflow 64 bits.
  std::uint64_t position = std::uint64_t{info.offset} + std::uint64_t{index} * size;
  if (position + size > snapshot.row.size()) return std::nullopt;
  const std::uint8_t* at = snapshot.row.data() + position;
  switch (info.type) {
    case VarType::Char:
    case VarType::Bool:
      return static_cast<double>(*at);
    case VarType::Int:
    case VarType::BitField: {
      std::int32_t value;
      std::memcpy(&value, at, sizeof value);
      return static_cast<double>(value);
    }
    case VarType::Float: {
      float value;
      std::memcpy(&value, at, sizeof value);
      return static_cast<double>(value);
    }
    case VarType::Double: {
      double value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace hc::irsdk
