// The block as a POSIX shared-memory object: /dev/shm/<name without its "/">.
#include "block_writer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_config_data.h"
#include "platform/environment.h"
#include "platform/shared_memory.h"
#include "platform/unique_fd.h"

namespace hc::sim {

namespace {

// The block is the user's alone, as the simulator's own object on Windows is the log-on
// session's.
constexpr mode_t kBlockMode = 0600;

// What to do about a name another user holds.
constexpr const char* kOtherName = " (remove it, or give another --shm-name)";

platform::Failure errno_failure(const char* what, const std::string& name) {
  return {std::string(what) + " " + name + ": " + std::strerror(errno)};
}

}  // namespace

std::string default_block_name() {
  return platform::environment_or(config::kSimulatorBlockEnv, irsdk::kBlockName);
}

std::string block_name_problem(const std::string& name) {
  if (platform::is_shared_memory_name(name)) return {};
  return "the shared-memory name must be \"/\" and a name without \"/\", not \"" + name + "\"";
}

platform::Result<SharedBlock> open_shared_block(const std::string& name) {
  // Not through a symbolic link at the name, and only an object of this user's: another
  // user's object would let them read the race, or cut it short under the mapping.
  platform::UniqueFd fd(shm_open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kBlockMode));
  if (!fd) {
    platform::Failure failure = errno_failure("cannot open shared memory", name);
    std::string problem = platform::unopened_object_problem(name);
    if (!problem.empty()) return platform::Failure{"cannot use " + problem + kOtherName};
    return failure;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return errno_failure("cannot stat shared memory", name);
  if (std::string foreign = platform::foreign_owner_problem(name, info.st_uid); !foreign.empty()) {
    return platform::Failure{"cannot use " + foreign + kOtherName};
  }
  // Readable by this user alone, whatever the umask or an earlier run left.
  if ((info.st_mode & 07777) != kBlockMode && fchmod(fd.get(), kBlockMode) != 0) {
    return errno_failure("cannot make shared memory private", name);
  }
  // Growing is safe for a reader holding a smaller view; shrinking would pull pages from
  // under it, so an object larger than ours keeps its size.
  auto size = static_cast<std::size_t>(info.st_size);
  if (size < kBlockSize) {
    if (ftruncate(fd.get(), static_cast<off_t>(kBlockSize)) != 0) return errno_failure("cannot size shared memory", name);
    size = kBlockSize;
  }
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  fd.reset();  // the mapping keeps the object
  if (address == MAP_FAILED) return errno_failure("cannot map shared memory", name);
  return SharedBlock{name, static_cast<std::uint8_t*>(address), size};
}

platform::Result<> unlink_shared_block(const std::string& name) {
  if (shm_unlink(name.c_str()) != 0) return errno_failure("cannot remove shared memory", name);
  return {};
}

}  // namespace hc::sim
