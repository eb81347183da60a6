// Where the program's own files are: its executable, as the system names it
// (/proc/self/exe), and the folder of its web-process extension beside it, both in the build
// tree and after `cmake --install`:
//
//   installed    PREFIX/bin/halcyra           PREFIX/lib/halcyra/libhalcyra-frames.so
//   build tree   build/src/main/halcyra       build/lib/halcyra/libhalcyra-frames.so
//                build/tests/halcyra-fixture  (the same)
//
// So a program that is moved together with its prefix keeps its extension, and one moved
// without it says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace hc::platform {

// This process's executable, by its real path.
Result<std::string> own_executable();

// The folder, below a prefix, that holds the program's web-process extension.
std::string_view extension_folder_below_prefix();

// The folder that holds the extension `file` of the program at `executable` (an absolute
// path): the extension folder below the executable folder's parent (PREFIX/bin, build/tests)
// or, when that has none, below its grandparent (build/src/main). Nothing when neither holds
// `file`.
std::optional<std::string> extension_folder(std::string_view executable, std::string_view file);

}  // namespace hc::platform
