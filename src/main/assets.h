// Asset lookup: a request path to the bytes and MIME type of one embedded front-end file.
// The desktop windows (the host's app scheme) and the livestream server resolve paths by
// the same rules over the same compiled-in bundle; nothing is ever read from disk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hc::app {

struct ResolvedAsset {
  std::string bytes;  // the file's content, decompressed, exactly as embedded
  std::string mime;   // no parameters
};

// `path` is the URL path without query, fragment and leading slashes. Reentrant: safe from
// any number of threads at once.
std::optional<ResolvedAsset> lookup_asset(std::string_view path);

using AssetLookup = std::function<std::optional<ResolvedAsset>(std::string_view)>;

}  // namespace hc::app
