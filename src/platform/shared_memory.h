// Named read-only shared memory: the simulator's block.
//
// The object behind the name can change under a mapping at any moment: it can shrink (a
// page past its new end then faults with SIGBUS when read), or be removed and created again
// (the mapping still shows the old object). So a holder of a view asks, before it reads,
// whether the name still names the object it maps and how large that object is now, and
// reads the mapping only through read_block_guarded / copy_from_block, which survive a
// shrink between that question and the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hc::platform {

// A read-only view of a mapped block. `size` is the real size of the object when it was
// mapped, read from the object itself, never from anything the block says about itself.
// `device` and `inode` say which object it is.
struct BlockView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

// A name shm_open takes as one object in /dev/shm: "/", then 1..249 bytes none of which is "/".
inline bool is_shared_memory_name(std::string_view name) {
  return name.size() >= 2 && name.size() <= 250 && name[0] == '/' && name.find('/', 1) == std::string_view::npos;
}

// Opens the named object read-only and maps all of it. Nothing when the object does not
// exist, cannot be opened, is empty or cannot be mapped; nothing is held then. A view that
// was given stays mapped until unmap_block.
std::optional<BlockView> map_named_block_readonly(const std::string& name);

// Releases a view that map_named_block_readonly gave; its bytes are not to be read again.
void unmap_block(const BlockView& view);

// The real size now of the object `view` maps, while `name` still names that very object.
// Nothing when the name is gone, names another object (removed and created again) or
// cannot be opened.
std::optional<std::size_t> named_block_size(const std::string& name, const BlockView& view);

// Runs `read(context)`, which loads from a mapped block and stores only into memory given
// to it: no allocation, no lock, nothing with a destructor (a fault leaves it half way).
// False when a page of the block faulted during it (the object shrank under the mapping);
// any other fault is handled as it was before.
bool read_block_guarded(void (*read)(void* context), void* context);

// Copies `size` bytes of a mapped block at `from` into `out` under read_block_guarded.
// False when a page faulted; `out` then holds part of the bytes.
bool copy_from_block(void* out, const void* from, std::size_t size);

}  // namespace hc::platform
