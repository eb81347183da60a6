// A named shared-memory object that a test owns, as the simulator (or its stand-in) makes
// one: created with given bytes, then shrunk, removed or created again under the same name.
// Each object has a name of its own (process id and a counter); the destructor removes it.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // Removes the name; a mapping of the object still shows it.
  void remove();

 private:
  std::string name_;
};

// How many mappings of the process show the object `name` (lines of /proc/self/maps).
int mappings_of(const std::string& name);

}  // namespace hc::test
