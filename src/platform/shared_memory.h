// Named read-only shared memory: the simulator's block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hc::platform {

// A read-only view of a mapped block. `size` is the real size of the mapping, read from the
// object itself, never from anything the block says about itself.
struct BlockView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::span<const std::uint8_t> bytes() const { return {data, size}; }
};

// Opens the named object read-only and maps all of it. Nothing when the object does not
// exist, cannot be opened, is empty or cannot be mapped; nothing is held then. A view that
// was given is never unmapped: it stays valid for the life of the process.
std::optional<BlockView> map_named_block_readonly(const std::string& name);

}  // namespace hc::platform
