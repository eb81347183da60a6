// The reader of the simulator's shared-memory block.
//
// The block is laid out as irsdk/block_layout.h says.
//
// The reader never writes to the block, never waits and keeps no lock: the simulator writes
// at any moment and torn row copies are detected after the fact, by the chosen slot's tick
// count before and after the copy. Every read other than the header ends at or before the
// extent, which is also bounded by the real size of the view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "irsdk/block_layout.h"

namespace hc::irsdk {

// Attempts at copying a row before a torn copy is given up.
inline constexpr int kCopyAttempts = 3;

struct VarInfo {
  std::uint32_t offset = 0;  // in a row; a record value of 0 or less is 0
  std::uint32_t count = 1;   // elements; a record value below 2 is 1
  VarType type = VarType::Char;
};

// Hashes a name given as any text type, so lookups by std::string_view need no temporary
// std::string.
struct VarNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

// Variable name (the record's name bytes as UTF-8, invalid sequences as U+FFFD) to VarInfo;
// the exact name is the key, lookups may be made with std::string_view.
using VarMap = std::unordered_map<std::string, VarInfo, VarNameHash, std::equal_to<>>;

// One copied data row with the variable map in force when it was copied.
struct Snapshot {
  std::vector<std::uint8_t> row;
  const VarMap* vars = nullptr;  // never null for a snapshot the reader made
};

// The block as the reader sees it: any byte span (the mapped view, or a test's buffer).
using View = std::span<const std::uint8_t>;

// Copies the first 112 bytes field by field, each field loaded whole with acquire order (the
// simulator writes them at any moment). A view shorter than the header counts as no
// block: callers test `view.size() >= kHeaderSize` first (read_header then gives zeros).
// A header whose pages cannot be read (the object shrank under the mapping) gives zeros too.
//
// Every read of the view here goes through platform::read_block_guarded, so an object
// that shrinks under its mapping makes a read fail instead of ending the process.
Header read_header(View view);

// The largest of 112, sessionInfoOffset + sessionInfoLen, varHeaderOffset + 144 * numVars
// and each of the four bufOffset + bufLen, in 64-bit signed arithmetic.
std::uint64_t extent(const Header& header);

// The bound every read is tested against: the header's extent, but never past the view.
std::uint64_t read_bound(View view, const Header& header);

VarMap build_var_map(View view, const Header& header, std::uint64_t bound);

// The slot of the newest row: numBuf clamped to 1..4, highest tickCount, a tie to the
// higher slot; slot 0 when numBuf is below 2.
int newest_slot(const Header& header);

// Copies the newest row, up to three attempts against torn copies. Nothing when the row
// does not fit the bound, every attempt was torn or the block's pages could not be read.
// Reads the header itself each attempt.
std::optional<std::vector<std::uint8_t>> copy_newest_row(View view, std::uint64_t bound);

// copy_newest_row with its row-copy step given: `copy(context, out, from, size)` copies
// `size` bytes of the block at `from` into `out`, false when they could not be read. The
// plain form copies the bytes with platform::copy_from_block; tests give a step that also
// writes the block, as the simulator may during a copy.
using RowCopy = bool (*)(void* context, std::uint8_t* out, const std::uint8_t* from, std::size_t size);
std::optional<std::vector<std::uint8_t>> copy_newest_row_with(View view, std::uint64_t bound, RowCopy copy,
                                                              void* context);

// The element `index` of variable `name` as a double, or nothing.
std::optional<double> get_var(const Snapshot& snapshot, std::string_view name, std::uint32_t index = 0);

// get_var for a variable already looked up (`info` from snapshot.vars): the element `index`
// as a double, or nothing when the index is out of range or the element lies outside the row.
std::optional<double> get_element(const Snapshot& snapshot, const VarInfo& info, std::uint32_t index);

}  // namespace hc::irsdk
