// The front end the program serves: its own compiled-in bundle (the files of ui/). The
// desktop windows and the livestream server both resolve paths through it.
#pragma once

#include <optional>
#include <string_view>

#include "assets/lookup.h"

namespace hc::main {

// assets::lookup_asset_in over the program's bundle.
std::optional<assets::ResolvedAsset> lookup_asset(std::string_view path);

}  // namespace hc::main
