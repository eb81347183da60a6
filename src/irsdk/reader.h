// The simulator's shared-memory block, and its reader.
//
// Layout (all integers little-endian, 32-bit, signed two's complement):
//
//   offset  width  field
//   0       4      ver                 layout version (not read)
//   4       4      status              bit 0 set: the simulator is connected and writing
//   8       4      tickRate            rows per second (not read)
//   12      4      sessionInfoUpdate   change counter of the session-information text
//   16      4      sessionInfoLen      length of the session-information area
//   20      4      sessionInfoOffset   offset of the session-information text
//   24      4      numVars             number of variable header records
//   28      4      varHeaderOffset     offset of the first variable header record
//   32      4      numBuf              number of data buffers in use
//   36      4      bufLen              length of one data row
//   40      8      reserved
//   48      64     four buffer descriptors of 16 bytes, slot 0 first:
//                    +0 tickCount  the simulator's tick of the row now in the buffer
//                    +4 bufOffset  offset of the buffer from the start of the block
//                    +8 reserved (8 bytes)
//
// Variable header record, 144 bytes, numVars of them from varHeaderOffset:
//   +0 type code (VarType)   +4 offset of the value in a row   +8 element count
//   +12 flag byte and padding (not read)
//   +16 name, 32 bytes: up to the first NUL, or all 32 bytes
//   +48 description (64 bytes) and unit (32 bytes) (not read)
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

namespace hc::irsdk {

inline constexpr std::size_t kHeaderSize = 112;
inline constexpr std::size_t kVarHeaderSize = 144;
inline constexpr std::size_t kVarNameSize = 32;
inline constexpr int kMaxBuffers = 4;
inline constexpr std::int32_t kStatusConnected = 1;  // bit 0 of status
inline constexpr int kCopyAttempts = 3;

enum class VarType : std::int32_t {
  Char = 0,      // 1 byte, unsigned 0..255
  Bool = 1,      // 1 byte, unsigned 0..255
  Int = 2,       // 4 bytes, signed
  BitField = 3,  // 4 bytes, read signed
  Float = 4,     // 4 bytes, IEEE single
  Double = 5,    // 8 bytes, IEEE double
};

struct BufferDescriptor {
  std::int32_t tickCount = 0;
  std::int32_t bufOffset = 0;
};

struct Header {
  std::int32_t ver = 0;
  std::int32_t status = 0;
  std::int32_t tickRate = 0;
  std::int32_t sessionInfoUpdate = 0;
  std::int32_t sessionInfoLen = 0;
  std::int32_t sessionInfoOffset = 0;
  std::int32_t numVars = 0;
  std::int32_t varHeaderOffset = 0;
  std::int32_t numBuf = 0;
  std::int32_t bufLen = 0;
  std::array<BufferDescriptor, kMaxBuffers> buffers{};
};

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
// does not fit the bound or every attempt was torn. Reads the header itself each attempt.
std::optional<std::vector<std::uint8_t>> copy_newest_row(View view, std::uint64_t bound);

// copy_newest_row with its row-copy step given: `copy(context, out, from, size)` copies
// `size` bytes of the block at `from` into `out`. The plain form copies the bytes; tests
// give a step that also writes the block, as the simulator may during a copy.
using RowCopy = void (*)(void* context, std::uint8_t* out, const std::uint8_t* from, std::size_t size);
std::optional<std::vector<std::uint8_t>> copy_newest_row_with(View view, std::uint64_t bound, RowCopy copy,
                                                              void* context);

// The element `index` of variable `name` as a double, or nothing.
std::optional<double> get_var(const Snapshot& snapshot, std::string_view name, std::uint32_t index = 0);

// get_var for a variable already looked up (`info` from snapshot.vars): the element `index`
// as a double, or nothing when the index is out of range or the element lies outside the row.
std::optional<double> get_element(const Snapshot& snapshot, const VarInfo& info, std::uint32_t index);

}  // namespace hc::irsdk
