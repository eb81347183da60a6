#include "platform/shared_memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/unique_fd.h"

namespace hc::platform {

namespace {

// The guarded read running on this thread, if any: where a SIGBUS goes back to.
thread_local sigjmp_buf* t_guarded_read = nullptr;

// The SIGBUS action in place before ours, for faults that are not a guarded read's.
struct sigaction g_previous_bus_action {};

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  if (sigjmp_buf* back = t_guarded_read) {
    t_guarded_read = nullptr;
    siglongjmp(*back, 1);
  }
  const struct sigaction& previous = g_previous_bus_action;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal_number, info, context);
    return;
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
    return;
  }
  // No handler before ours: the system's own action. A fault runs its access again on return
  // and ends the process as it would have; a sent signal is raised again (it is blocked
  // while this runs, so it arrives on return).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(SIGBUS);
}

void install_bus_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous_bus_action);
  });
}

struct BlockCopy {
  void* out;
  const void* from;
  std::size_t size;
};

void copy_bytes(void* context) {
  const auto* copy = static_cast<const BlockCopy*>(context);
  std::memcpy(copy->out, copy->from, copy->size);
}

// "user NAME (uid N)", or "uid N" for a user the system does not name.
std::string user_text(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string number = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return number;
  return "user " + std::string(found->pw_name) + " (" + number + ")";
}

// The object at `name`, opened read-only, with its status: not through a symbolic link, and
// without waiting (a FIFO at the name would hold a plain open for ever). No descriptor when
// there is none to read; `refused` then says why, when the object is there but not to be
// trusted.
struct OpenedBlock {
  UniqueFd fd;
  struct stat info {};
  std::string refused;
};

OpenedBlock open_trusted_block(const std::string& name) {
  OpenedBlock opened;
  UniqueFd fd(shm_open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd) {
    if (errno != ENOENT) opened.refused = unopened_object_problem(name);
    return opened;
  }
  if (fstat(fd.get(), &opened.info) != 0) return opened;
  const struct stat& info = opened.info;
  opened.refused = foreign_owner_problem(name, info.st_uid);
  if (opened.refused.empty() && !S_ISREG(info.st_mode)) {
    opened.refused = shared_memory_path(name) + " is not a regular file";
  }
  if (opened.refused.empty() && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    opened.refused = shared_memory_path(name) + " can be written by other users (mode " + mode + ")";
  }
  if (opened.refused.empty()) opened.fd = std::move(fd);
  return opened;
}

}  // namespace

std::string foreign_owner_problem(std::string_view name, std::uint32_t owner) {
  if (owner == geteuid()) return {};
  return shared_memory_path(name) + " belongs to " + user_text(owner) + ", not to this user";
}

std::string unopened_object_problem(std::string_view name) {
  std::string path = shared_memory_path(name);
  struct stat there {};
  if (lstat(path.c_str(), &there) != 0) return {};
  if (S_ISLNK(there.st_mode)) return path + " is a symbolic link, made by " + user_text(there.st_uid);
  return foreign_owner_problem(name, there.st_uid);
}

BlockMapping map_named_block_readonly(const std::string& name) {
  OpenedBlock opened = open_trusted_block(name);
  if (!opened.fd) return {std::nullopt, std::move(opened.refused)};
  const struct stat& info = opened.info;
  if (info.st_size <= 0) return {};
  auto size = static_cast<std::size_t>(info.st_size);
  void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, opened.fd.get(), 0);
  // The mapping keeps the object alive; the descriptor is not needed for it.
  opened.fd.reset();
  if (address == MAP_FAILED) return {};
  return {BlockView{static_cast<const std::uint8_t*>(address), size, static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)},
          {}};
}

void unmap_block(const BlockView& view) {
  if (view.data != nullptr && view.size != 0) munmap(const_cast<std::uint8_t*>(view.data), view.size);
}

std::optional<std::size_t> named_block_size(const std::string& name, const BlockView& view) {
  OpenedBlock opened = open_trusted_block(name);
  if (!opened.fd) return std::nullopt;
  const struct stat& info = opened.info;
  if (static_cast<std::uint64_t>(info.st_dev) != view.device || static_cast<std::uint64_t>(info.st_ino) != view.inode ||
      info.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(info.st_size);
}

bool read_block_guarded(void (*read)(void* context), void* context) {
  install_bus_error_handler();
  sigjmp_buf back;
  if (sigsetjmp(back, 0) != 0) {
    // Back from the handler by the jump: SIGBUS is still blocked on this thread.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    return false;
  }
  t_guarded_read = &back;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  read(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guarded_read = nullptr;
  return true;
}

bool copy_from_block(void* out, const void* from, std::size_t size) {
  if (size == 0) return true;
  BlockCopy copy{out, from, size};
  return read_block_guarded(copy_bytes, &copy);
}

}  // namespace hc::platform
