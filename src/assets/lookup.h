// Asset lookup: a request path to the bytes and MIME type of one embedded front-end file.
// The desktop windows (the host's app scheme) and the livestream server resolve paths by
// the same rules over the same compiled-in bundle; nothing is ever read from disk.
//
// Resolution of a path, in this order: one trailing "/" is removed; the path is percent-decoded
// (percent_decode); an empty path becomes "index.html", otherwise one leading "/" is removed;
// the first key present is taken of "/" + path, "/" + path + ".html", "/" + path +
// "/index.html" and "/index.html" (the bundle has no "/index.html", so the root finds
// nothing); the asset's type is the MIME type of the key found (mime_type_for).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assets/bundle.h"

namespace hc::assets {

struct ResolvedAsset {
  std::string bytes;  // the file's content, decompressed, exactly as embedded
  std::string mime;   // no parameters
};

// The asset behind `path` in `bundle`. `path` is the URL path without query, fragment and
// leading slashes. Reentrant: safe from any number of threads at once.
std::optional<ResolvedAsset> lookup_asset_in(const AssetBundle& bundle, std::string_view path);

// The MIME type of an asset with this key and content. A key ending in ".svg" goes by its
// extension only; everything else by content signature first (PNG "image/png", TrueType or
// OpenType "application/font-sfnt", an HTML document "text/html" as a browser sniffs it:
// optional leading white space, then one of the HTML tags of the WHATWG MIME Sniffing
// table for unknown types, case-insensitive, followed by a blank or ">"), then by the text
// after the key's last dot: "html" text/html, "js"/"mjs" text/javascript, "css" text/css,
// "txt" text/plain, "json" application/json, "svg" image/svg+xml, any other text/html;
// no dot at all application/octet-stream.
std::string mime_type_for(std::string_view key, std::string_view content);

// The path with each "%" and two hex digits decoded to its byte; a malformed escape stays as it
// is, so a path that holds one can only ever miss.
std::string percent_decode(std::string_view text);

// A front end: the resolution of a path to an asset, over whichever bundle the program serves.
using AssetLookup = std::function<std::optional<ResolvedAsset>(std::string_view)>;

}  // namespace hc::assets
