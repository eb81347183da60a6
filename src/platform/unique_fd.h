// A file descriptor with one owner: closed once, when the owner goes or is reset. Moving it
// hands the descriptor on; the one moved from holds none.
//
//   UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return failure();
//   read_from(fd.get());   // closed on every way out
#pragma once

#include <unistd.h>

namespace hc::platform {

class UniqueFd {
 public:
  static constexpr int kNone = -1;

  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // The descriptor, no longer owned: the caller closes it (or checks its close).
  int release() {
    int fd = fd_;
    fd_ = kNone;
    return fd;
  }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = kNone) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = kNone;
};

}  // namespace hc::platform
