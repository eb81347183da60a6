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

// The file behind a shared-memory name: /dev/shm/<name without its "/">.
inline std::string shared_memory_path(std::string_view name) { return "/dev/shm" + std::string(name); }

// /dev/shm is one namespace for every user of the machine, where the simulator's own object
// on Windows is private to the log-on session. So an object at the block's name is used only
// when it is no symbolic link, belongs to this user and nobody else can write it; otherwise
// another user could read the race, fake it, or have it written into a file of theirs.
//
// Why the object at `name` is not this user's, naming its owner ("/dev/shm/N belongs to user
// nobody (uid 65534), not to this user"); empty when `owner` is this user.
std::string foreign_owner_problem(std::string_view name, std::uint32_t owner);
// Why what stands at `name` could not be opened, when it is one of these: a symbolic link
// ("/dev/shm/N is a symbolic link, made by user nobody (uid 65534)"; never followed), or
// another user's object (as foreign_owner_problem). Empty otherwise, or when nothing is there.
std::string unopened_object_problem(std::string_view name);

// What mapping a named block gave: the view, or none. `refused` says why an object at the
// name was left alone although it is there (see above); empty when it was mapped, or when
// there is nothing to map.
struct BlockMapping {
  std::optional<BlockView> view;
  std::string refused;
};

// Opens the named object read-only and maps all of it, when it is one to trust (above). No
// view when the object does not exist, cannot be opened, is not trusted, is empty or cannot
// be mapped; nothing is held then. A view that was given stays mapped until unmap_block.
BlockMapping map_named_block_readonly(const std::string& name);

// Releases a view that map_named_block_readonly gave; its bytes are not to be read again.
void unmap_block(const BlockView& view);

// The real size now of the object `view` maps, while `name` still names that very object.
// Nothing when the name is gone, names another object (removed and created again), cannot
// be opened or is no longer one to trust.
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
