// The writing side of the simulator's shared-memory block: the named object, its header,
// variable header records, session-information text and the rotating data buffers, laid out
// as src/irsdk/block_layout.h names them.
//
// The object is the POSIX shared-memory object /dev/shm/<name> on Linux
// (shared_block_posix.cpp) and the simulator's named file mapping in the Windows build
// (shared_block_windows.cpp); everything else here is the same for both.
//
// The object has one fixed size for every mode (kBlockSize). It is sized before anything is
// written and never shrunk or unlinked, so a reader that holds a view keeps a valid mapping
// across restarts of the stand-in; an existing object is reused (grown when smaller).
//
// Rows go into the buffer with the oldest tick: its tick count is first set to
// kTickWriting, the row is copied, then the new tick count is published with a release
// store. A reader that copied that buffer meanwhile sees a different tick count after its
// copy and drops the copy as torn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "irsdk/block_layout.h"
#include "platform/result.h"

namespace hc::sim {

// 2 MiB: room for the real Monza block (1,191,936 bytes) and a 64-car generated field.
inline constexpr std::size_t kBlockSize = irsdk::kWrittenBlockSize;

// Layout of the blocks the stand-in lays out itself (recording replay, generated race),
// modelled on the simulator's own: session-information area right after the header, then
// the variable header records, then the buffers on 4 KiB boundaries.
inline constexpr std::size_t kSessionAreaSize = 524288;
inline constexpr int kLiveBufferCount = 3;
inline constexpr std::int32_t kBlockVersion = 2;

// Tick count of a buffer while a row is being copied into it: lower than any real tick,
// so it is never the newest buffer and never equals the tick a reader saw before.
inline constexpr std::int32_t kTickWriting = std::numeric_limits<std::int32_t>::min();

// The mapped object, read-write.
struct SharedBlock {
  std::string name;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;  // the real mapped size, at least kBlockSize
  std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

// The object's name when none is given: on Linux $HALCYRA_SHM_NAME, else
// /IRSDKMemMapFileName; in the Windows build the simulator's mapping name,
// Local\IRSDKMemMapFileName.
std::string default_block_name();

// Why `name` cannot name the object, or empty when it can.
std::string block_name_problem(const std::string& name);

// Creates the named object or reuses it. On Linux the object is this user's, mode 0600 (a
// symbolic link or another user's object at the name is refused), and is grown to kBlockSize
// when smaller; in the Windows build a mapping of that name that exists already
// (the bridge's, backed by its /dev/shm file) is reused as it is, and must hold kBlockSize.
platform::Result<SharedBlock> open_shared_block(const std::string& name);

// Removes the named object. (A Windows named mapping goes away with its last handle: there
// it always fails.)
platform::Result<> unlink_shared_block(const std::string& name);

// Where the parts of a block laid out by the stand-in go.
struct LiveLayout {
  std::int32_t session_offset = 0;
  std::int32_t session_len = 0;
  std::int32_t var_offset = 0;
  std::int32_t num_vars = 0;
  std::int32_t buf_len = 0;
  std::int32_t num_buf = 0;
  std::int32_t buf_offsets[irsdk::kMaxBuffers] = {};
};

// Nothing when the parts do not fit kBlockSize.
std::optional<LiveLayout> plan_live_layout(std::int32_t num_vars, std::int32_t buf_len);

// One variable header record (144 bytes) into `record`; texts are cut to their fields.
void write_var_record(std::uint8_t* record, irsdk::VarType type, std::int32_t offset, std::int32_t count,
                      std::string_view name, std::string_view desc, std::string_view unit, bool per_tick_samples);

// The header at the start of `bytes` (at least kHeaderSize of them), as the writer lays it.
irsdk::Header header_from_bytes(std::span<const std::uint8_t> bytes);

// Header fields, plain stores; the buffer descriptors get the layout's offsets and tick 0.
void write_header(SharedBlock& block, const irsdk::Header& header);
irsdk::Header header_for(const LiveLayout& layout, std::int32_t tick_rate);

std::int32_t session_info_update(const SharedBlock& block);
void set_session_info_update(SharedBlock& block, std::int32_t value);  // release store
void raise_session_info_update(SharedBlock& block);                   // +1, release store
void set_connected(SharedBlock& block, bool connected);               // status bit 0

// Copies `text` into the session area given by the header, NUL-terminated, zeroing the rest
// of the area. False when the text and its NUL do not fit the area.
bool write_session_text(SharedBlock& block, std::string_view text);

// Writes one row into the buffer with the oldest tick (the lowest slot on a tie) and
// publishes `tick` for it. The row is cut or zero-padded to the header's bufLen.
void publish_row(SharedBlock& block, std::span<const std::uint8_t> row, std::int32_t tick);

// The highest tick count of the buffers in use.
std::int32_t newest_tick(const SharedBlock& block);

}  // namespace hc::sim
