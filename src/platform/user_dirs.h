// Per-user folders on this desktop (the XDG base directories).
#pragma once

#include <optional>
#include <string>

namespace hc::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; nothing without either.
std::optional<std::string> user_config_home();
// $XDG_DATA_HOME when absolute, else $HOME/.local/share.
std::optional<std::string> user_data_home();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache.
std::optional<std::string> user_cache_home();

// Creates `path` and every missing parent (mode 0700 for new folders). False on failure;
// an existing folder is fine.
bool make_dirs(const std::string& path);

}  // namespace hc::platform
