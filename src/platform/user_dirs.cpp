/*
 * Works out per-user base folders from the environment alone, without looking at the disk, and
 * creates folder paths one level at a time.
 */
#include "platform/user_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

namespace hc::platform {

namespace {

std::optional<std::string> xdg_dir(const char* variable, std::string_view fallback_below_home) {
  const char* value = std::getenv(variable);
  // An unset, empty or relative value falls through to HOME.
  if (value && value[0] == '/') return std::string(value);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return std::nullopt;
  std::string path(home);
  // "/home/a/" and "/home/a" both give "/home/a/.config".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  path += '/';
  path += fallback_below_home;
  return path;
}

}  // namespace

std::optional<std::string> user_config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<std::string> user_data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<std::string> user_cache_home() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Result<> make_dirs(const std::string& path) {
  if (path.empty()) return Failure{"no folder named"};
  // "/a/b" is made as "/a", then "/a/b"; starting at 1 keeps the empty prefix before the leading
  // slash from mkdir.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Failure{"cannot create the folder " + part + ": " + std::strerror(errno)};
    }
  }
  // EEXIST also comes back for a plain file, so the end of the path is checked here; a link to a
  // folder passes.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Failure{"cannot look at " + path + ": " + std::strerror(errno)};
  if (!S_ISDIR(info.st_mode)) return Failure{path + " is not a folder"};
  return {};
}

}  // namespace hc::platform
