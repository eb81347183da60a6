// The simulator's shared-memory block, field by field: every offset, size and flag of it,
// named once. The reader (irsdk/reader.h), the simulator stand-in (tools/sim) and the test
// fixtures all lay out or read the block through these names.
//
// All integers are little-endian, 32-bit, signed two's complement.
//
// Header, the first 112 bytes:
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
//   +12 count-as-time flag byte and 3 bytes of padding
//   +16 name, 32 bytes: up to the first NUL, or all 32 bytes
//   +48 description, 64 bytes    +112 unit, 32 bytes
//
// A telemetry recording (.ibt) starts with the same header, then a 32-byte disk sub-header
// at offset 112 (start date, start and end time, lap count, record count); its variable
// records, session text and rows follow wherever the header says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hc::irsdk {

// ---- The block's name ----------------------------------------------------------------------

// The simulator publishes its block as the Windows named mapping "Local\IRSDKMemMapFileName".
// Here it is the POSIX shared-memory object of the same name without the session prefix
// ("Local\" is the per-session namespace; /dev/shm is its counterpart), a single path
// component as shm_open wants it: /dev/shm/IRSDKMemMapFileName.
inline constexpr std::string_view kBlockName = "/IRSDKMemMapFileName";

// The simulator's own name for its block, the Windows named mapping: what the stand-in built
// for Windows creates, and what the bridge under Wine creates first, backed by the file
// /dev/shm/<POSIX name> (Z:\dev\shm\<POSIX name> as Wine sees it), so the simulator writes
// straight into the object the reader opens here.
inline constexpr std::string_view kMappingName = "Local\\IRSDKMemMapFileName";

// The size our writers give the block (the stand-in, and the bridge's file): room for the
// real block (1,191,936 bytes) and a 64-car generated field.
inline constexpr std::size_t kWrittenBlockSize = 2 * 1024 * 1024;

// ---- Header ---------------------------------------------------------------------------------

inline constexpr std::size_t kHeaderSize = 112;
inline constexpr std::size_t kVerAt = 0;
inline constexpr std::size_t kStatusAt = 4;
inline constexpr std::size_t kTickRateAt = 8;
inline constexpr std::size_t kSessionInfoUpdateAt = 12;
inline constexpr std::size_t kSessionInfoLenAt = 16;
inline constexpr std::size_t kSessionInfoOffsetAt = 20;
inline constexpr std::size_t kNumVarsAt = 24;
inline constexpr std::size_t kVarHeaderOffsetAt = 28;
inline constexpr std::size_t kNumBufAt = 32;
inline constexpr std::size_t kBufLenAt = 36;

inline constexpr std::int32_t kStatusConnected = 1;  // bit 0 of status

// Buffer descriptors: kMaxBuffers of them from kBuffersAt.
inline constexpr int kMaxBuffers = 4;
inline constexpr std::size_t kBuffersAt = 48;
inline constexpr std::size_t kBufferDescriptorSize = 16;
inline constexpr std::size_t kTickCountAt = 0;  // within a descriptor
inline constexpr std::size_t kBufOffsetAt = 4;  // within a descriptor
static_assert(kBuffersAt + kBufferDescriptorSize * kMaxBuffers == kHeaderSize);

// The block offset of buffer descriptor `slot` (0..3).
constexpr std::size_t buffer_descriptor_at(int slot) {
  return kBuffersAt + kBufferDescriptorSize * static_cast<std::size_t>(slot);
}

// ---- Variable header records ----------------------------------------------------------------

inline constexpr std::size_t kVarHeaderSize = 144;
inline constexpr std::size_t kVarTypeAt = 0;
inline constexpr std::size_t kVarOffsetAt = 4;
inline constexpr std::size_t kVarCountAt = 8;
inline constexpr std::size_t kVarCountAsTimeAt = 12;
inline constexpr std::size_t kVarNameAt = 16;
inline constexpr std::size_t kVarNameSize = 32;
inline constexpr std::size_t kVarDescAt = 48;
inline constexpr std::size_t kVarDescSize = 64;
inline constexpr std::size_t kVarUnitAt = 112;
inline constexpr std::size_t kVarUnitSize = 32;
static_assert(kVarUnitAt + kVarUnitSize == kVarHeaderSize);

// The type codes, with the width of one element in a row.
enum class VarType : std::int32_t {
  Char = 0,      // 1 byte, unsigned 0..255
  Bool = 1,      // 1 byte, unsigned 0..255
  Int = 2,       // 4 bytes, signed
  BitField = 3,  // 4 bytes, read signed
  Float = 4,     // 4 bytes, IEEE single
  Double = 5,    // 8 bytes, IEEE double
};
inline constexpr std::int32_t kLastVarType = static_cast<std::int32_t>(VarType::Double);

// Bytes of one element of `type`; 0 for a code that is not a type.
constexpr std::uint32_t var_type_size(VarType type) {
  switch (type) {
    case VarType::Char:
    case VarType::Bool:
      return 1;
    case VarType::Int:
    case VarType::BitField:
    case VarType::Float:
      return 4;
    case VarType::Double:
      return 8;
  }
  return 0;
}

// ---- Recordings -----------------------------------------------------------------------------

inline constexpr std::size_t kDiskHeaderAt = kHeaderSize;
inline constexpr std::size_t kDiskHeaderSize = 32;
inline constexpr std::size_t kDiskRecordCountAt = 28;  // within the disk sub-header

// ---- The header as plain values -------------------------------------------------------------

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

}  // namespace hc::irsdk
