// A named shared-memory object that a test owns, as the simulator (or its stand-in) makes
// one: created with given bytes, then shrunk, removed or created again under the same name.
// Each object has a name of its own (process id and a counter); the destructor removes it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hc::test {

class ShmObject {
 public:
  ShmObject();
  ~ShmObject();
  ShmObject(const ShmObject&) = delete;
  ShmObject& operator=(const ShmObject&) = delete;

  const std::string& name() const { return name_; }
  // Creates the object (or a new one in place of a removed one) holding `bytes`. False on
  // any failure.
  bool create(const std::vector<std::uint8_t>& bytes);
  // Writes `bytes` over the object's start; the object keeps its size.
  bool write(const std::vector<std::uint8_t>& bytes);
  // Sets the object's size, as `truncate -s` does.
  bool resize(std::size_t size);
  // Sets the object's mode bits, whatever the umask.
  bool set_mode(mode_t mode);
  // Removes the name; a mapping of the object still shows it.
  void remove();
  // Removes the name and creates a new object holding `bytes` under it, as a simulator started
  // again does; a mapping of the old object still shows the old one.
  bool replace(const std::vector<std::uint8_t>& bytes);

 private:
  std::string name_;
};

// The user "nobody": another local user, for tests of what one may do to this user's block.
inline constexpr uid_t kNobody = 65534;

// Runs `step` in a child process as the user `uid` (with group `uid` and no other groups), as
// that user would; true when it returned true. Acting as another user takes root: the
// tests run as root (check can_act_as_another_user first).
bool as_user(uid_t uid, const std::function<bool()>& step);
bool can_act_as_another_user();

// How many mappings of the process show the object `name` (lines of /proc/self/maps).
int mappings_of(const std::string& name);

}  // namespace hc::test
