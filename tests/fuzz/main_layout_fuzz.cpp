// Any bytes as layout.json: the document they give is always an object, and its pretty text
// reads back as the same document and writes again as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/layout.h"
#include "text/pretty_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json document = hc::main::parse_layout_text(bytes);
  if (!document.is_object()) std::abort();
  std::string text = hc::text::json::write_pretty(document);
  nlohmann::json again = hc::main::parse_layout_text(text);
  if (again != document || hc::text::json::write_pretty(again) != text) std::abort();
  return 0;
}
