// Arbitrary bytes as a session-information text, as a block holding one, and as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "irsdk/session_info.h"
#include "text/json.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_color(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    char h = c[i];
    if (!((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F'))) return false;
  }
  return true;
}

std::int32_t le32(const std::uint8_t* p) {
  std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  std::int32_t s;
  std::memcpy(&s, &v, sizeof s);
  return s;
}

void session_text(std::string_view text) {
  hc::irsdk::SessionData d = hc::irsdk::parse_session_info(text);
  for (const auto& driver : d.drivers) {
    check(driver.class_color.empty() || is_color(driver.class_color));
    check(driver.licence_color.empty() || is_color(driver.licence_color));
  }
  (void)hc::irsdk::parse_whole_number(text);
  (void)hc::irsdk::parse_number_prefix(text);
  (void)hc::irsdk::unquote(text);
  check(is_color(hc::irsdk::parse_color(text)));
}

void block(const std::uint8_t* data, std::size_t size) {
  // The header fields the extraction reads, decoded here from the block's own bytes; the
  // bound comes from the bytes as well and may exceed the block.
  if (size < 32) return;
  hc::irsdk::Header header;
  header.sessionInfoLen = le32(data + 16);
  header.sessionInfoOffset = le32(data + 20);
  auto bound = static_cast<std::uint64_t>(static_cast<std::uint32_t>(le32(data + 24)));
  std::string text = hc::irsdk::extract_session_text(hc::irsdk::View(data, size), header, bound);
  check(text.size() <= 2 * size);
  (void)hc::irsdk::parse_session_info(text);
}

void json_text(std::string_view text) {
  hc::text::json::Document doc;
  if (!hc::text::json::parse(text, doc)) return;
  std::string once;
  hc::text::json::write_sorted(doc, once);
  // What the writer gives must read back, and writing it again must change nothing.
  hc::text::json::Document again;
  check(hc::text::json::parse(once, again));
  std::string twice;
  hc::text::json::write_sorted(again, twice);
  check(once == twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  session_text(text);
  block(data, size);
  json_text(text);
  return 0;
}
