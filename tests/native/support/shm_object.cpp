/*
 * Handles a shared-memory object through its name alone: each operation that needs a descriptor
 * opens and closes its own. A removed name therefore makes write, resize and set_mode return
 * false, while create makes the object anew. The free functions run a step under another user id
 * in a forked child and count this process's mappings of an object.
 */
#include "support/shm_object.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace hc::test {

namespace {

std::atomic<int> g_objects{0};

bool write_at_start(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop resumes at the first unwritten one; empty
  // input succeeds without a call.
  while (done < bytes.size()) {
    ssize_t wrote = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

ShmObject::ShmObject()
    : name_("/halcyra-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_objects.fetch_add(1))) {}

ShmObject::~ShmObject() { remove(); }

bool ShmObject::create(const std::vector<std::uint8_t>& bytes) {
  // Without O_EXCL an object already under this name is reused and resized, so its mappings see
  // the new bytes; replace() unlinks first to get a separate object.
  int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && write_at_start(fd, bytes);
  ::close(fd);
  return ok;
}

bool ShmObject::write(const std::vector<std::uint8_t>& bytes) {
  int fd = ::shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = write_at_start(fd, bytes);
  ::close(fd);
  return ok;
}

bool ShmObject::resize(std::size_t size) {
  int fd = ::shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return ok;
}

bool ShmObject::set_mode(mode_t mode) {
  // fchmod needs ownership, not write access, so a read-only descriptor is enough even after the
  // write bits were cleared.
  int fd = ::shm_open(name_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  ::close(fd);
  return ok;
}

void ShmObject::remove() { ::shm_unlink(name_.c_str()); }

bool ShmObject::replace(const std::vector<std::uint8_t>& bytes) {
  remove();
  return create(bytes);
}

bool as_user(uid_t uid, const std::function<bool()>& step) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // Groups are dropped first: once the user id has changed, the process may no longer change
    // them.
    bool became = ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
    ::_exit(became && step() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  // A step that crashes ends by a signal instead of an exit, and so counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool can_act_as_another_user() { return ::geteuid() == 0; }

int mappings_of(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  const std::string path = "/dev/shm" + name;
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    // The path ends the line, followed by " (deleted)" once the name was removed.
    std::size_t at = line.find(path);
    if (at == std::string::npos) continue;
    // Tells apart names that begin alike: for a name ending in "-1", a line ending in "-12" leaves
    // "2" and is not counted.
    std::string_view rest = std::string_view(line).substr(at + path.size());
    if (rest.empty() || rest == " (deleted)") ++count;
  }
  return count;
}

}  // namespace hc::test
