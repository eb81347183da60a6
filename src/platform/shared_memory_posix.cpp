#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hc::platform {

std::optional<BlockView> map_named_block_readonly(const std::string& name) {
  int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size <= 0) {
    close(fd);
    return std::nullopt;
  }
  auto size = static_cast<std::size_t>(info.st_size);
  void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  // The mapping keeps the object alive; the descriptor is not needed for it.
  close(fd);
  if (address == MAP_FAILED) return std::nullopt;
  return BlockView{static_cast<const std::uint8_t*>(address), size};
}

}  // namespace hc::platform
