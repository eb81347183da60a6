// The embedded front end: every file of a folder, compiled in at build time by
// hc_embed_assets (cmake/embed_assets.cmake), each Brotli-compressed (RFC 7932).
//
// Keys are the file's path below the folder, absolute, with forward slashes and no query
// ("/widgets/fuel.html"). The entries are sorted by key (byte order) when the bundle is
// built, and a key is found by binary search: exact match only, nothing is ever read from
// disk. The data is immutable, so every function here is safe from any number of threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hc::assets {

struct AssetEntry {
  std::string_view key;
  std::string_view compressed;  // Brotli stream
  std::size_t size = 0;         // length of the decompressed content
};

struct AssetBundle {
  const AssetEntry* entries = nullptr;  // sorted by key
  std::size_t count = 0;
};

// The entry with exactly this key, or nothing.
const AssetEntry* find_asset(const AssetBundle& bundle, std::string_view key);

// The entry's content, decompressed; nothing when the stream is damaged or its length is not
// the recorded one (impossible for build output).
std::optional<std::string> decompress_asset(const AssetEntry& entry);

}  // namespace hc::assets
