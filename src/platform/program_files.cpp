/*
 * Finds the running executable through /proc, and finds the extension folder by cutting components
 * off the executable's path. The search works on the path's text and asks the file system only
 * whether the wanted file is there.
 */
#include "platform/program_files.h"

#include <climits>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace hc::platform {

namespace {

// The folder part of a path ("/a/b" of "/a/b/c"; "/" of "/a"); empty when it has none.
std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Result<std::string> own_executable() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return Failure{std::string("cannot find this program's executable: ") + std::strerror(errno)};
  // readlink writes no terminating zero, so the returned length bounds the string.
  return std::string(path, static_cast<std::size_t>(n));
}

std::string_view extension_folder_below_prefix() { return HC_EXTENSION_FOLDER; }

std::optional<std::string> extension_folder(std::string_view executable, std::string_view file) {
  // For /p/build/src/main/x the first prefix tried is /p/build/src and the second /p/build.
  std::string prefix = parent_of(parent_of(executable));
  for (int level = 0; level < 2 && !prefix.empty(); ++level, prefix = parent_of(prefix)) {
    // The root prefix is dropped here, so that the folder does not begin with two slashes.
    std::string folder = (prefix == "/" ? "" : prefix) + "/" + std::string(extension_folder_below_prefix());
    if (is_file(folder + "/" + std::string(file))) return folder;
  }
  return std::nullopt;
}

}  // namespace hc::platform
