/*
 * Looks up an embedded asset by binary search over the sorted entries, then unpacks its Brotli
 * stream into a new string.
 */
#include "assets/bundle.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace hc::assets {

const AssetEntry* find_asset(const AssetBundle& bundle, std::string_view key) {
  const AssetEntry* begin = bundle.entries;
  const AssetEntry* end = bundle.entries + bundle.count;
  const AssetEntry* it =
      std::lower_bound(begin, end, key, [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  // The search stops at the first key not below the wanted one, which may be a neighbour or the
  // end.
  if (it == end || it->key != key) return nullptr;
  return it;
}

std::optional<std::string> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  // Buffer capacity going in, bytes written coming out, so a short stream shows up below.
  std::size_t decoded = entry.size;
  // The one-shot decoder keeps no state between calls: reentrant.
  BrotliDecoderResult result = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
  return out;
}

}  // namespace hc::assets
