// Any bytes as layout.json: the document they give is always an object, and its pretty text
// reads back as the same document and writes again as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json document = hc::main::parse_layout_text(bytes);
  if (!document.is_object()) std::abort();
  std::string text = hc::main::render_layout(document);
  nlohmann::json again = hc::main::parse_layout_text(text);
  if (again != document || hc::main::render_layout(again) != text) std::abort();
  return 0;
}
