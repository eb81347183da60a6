// Per-user folders on this desktop (the XDG base directories).
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace hc::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; nothing without either.
std::optional<std::string> user_config_home();
// $XDG_DATA_HOME when absolute, else $HOME/.local/share.
std::optional<std::string> user_data_home();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache.
std::optional<std::string> user_cache_home();

// Creates `path` and every missing parent (mode 0700 for new folders); an existing folder
// is fine. A failure names the folder and gives the system's reason.
Result<> make_dirs(const std::string& path);

}  // namespace hc::platform
