// The process's limit on open files (descriptors).
#pragma once

#include <cstdint>

namespace hc::platform {

// Raises the soft limit on open files to the hard limit. Gives the soft limit in force
// afterwards (the old one when it could not be raised).
std::uint64_t raise_open_file_limit();

// The soft limit on open files now.
std::uint64_t open_file_limit();

}  // namespace hc::platform
