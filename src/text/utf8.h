// UTF-8 as the program reads and writes it (RFC 3629): well-formed means no overlong forms,
// no surrogates and nothing above U+10FFFF. Outside text (the simulator's block, HTTP
// requests, layout.json, JSON texts) is checked or decoded here and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hc::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character decoded from the start of `bytes` (not empty): its code point and the bytes
// it takes. An ill-formed sequence gives kReplacementCharacter over its maximal subpart (the
// lead byte and the continuation bytes that still fit it; at least one byte), which is how
// the Unicode standard and browsers replace them.
struct DecodedCharacter {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool well_formed = false;
};
DecodedCharacter decode_utf8_character(std::string_view bytes);

// True when all of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// `bytes` as well-formed UTF-8: each ill-formed sequence becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace hc::text
