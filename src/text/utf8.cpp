/*
 * Decodes, checks, repairs and encodes UTF-8. decode_utf8_character() holds the rules for
 * well-formed sequences; is_utf8() and to_utf8_lossy() step through a text by the length it
 * returns, which is at least one even for bad input, so both loops come to an end. append_utf8()
 * is the way back from code point to bytes.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace hc::text {

// Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
DecodedCharacter decode_utf8_character(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code_point = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code_point = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};  // a stray continuation byte, C0, C1, F5-FF
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k, ++length) {
    if (length >= bytes.size()) return {kReplacementCharacter, length, false};
    const auto next = static_cast<unsigned char>(bytes[length]);
    // The offending byte is not counted, so it is decoded afresh next: in E2 41 the E2 is replaced
    // and the A survives.
    if (next < lo || next > hi) return {kReplacementCharacter, length, false};
    code_point = (code_point << 6) | (next & 0x3F);
    // Only the second byte has a narrowed range; later ones may be any continuation byte.
    lo = 0x80, hi = 0xBF;
  }
  return {code_point, length, true};
}

bool is_utf8(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    // Eight ASCII bytes at a time: most texts are mostly ASCII.
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy because `p` may not be aligned for a 64-bit read. The mask tests the top bit of all
      // eight bytes, so byte order does not matter.
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    // The word loop may have used up the text, and *p would then read past its end.
    if (p == end) break;
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    DecodedCharacter c = decode_utf8_character(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (!c.well_formed) return false;
    p += c.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  // A first guess only: one bad byte grows to the three bytes EF BF BD.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    DecodedCharacter c = decode_utf8_character(bytes);
    if (c.well_formed) {
      out.append(bytes.data(), c.length);
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    bytes.remove_prefix(c.length);
  }
  return out;
}

// The lead byte's high bits tell the length, and each further byte carries six bits: U+1F600
// becomes F0 9F 98 80.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace hc::text
