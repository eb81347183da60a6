// JSON strings, both ways: the one writer of a JSON string and the one reader of its
// "\uXXXX" escapes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hc::text::json {

// Appends `text` as a JSON string: quote and backslash escaped, \b \f \n \r \t, every other
// control character as \u00XX, everything else copied as UTF-8. A lone low surrogate that a
// reader let through as its three bytes (ED B0-BF xx, not UTF-8) is written as the escape
// it came from.
void append_string(std::string& out, std::string_view text);

// The character of the escape "\uXXXX" (four hexadecimal digits of either case) at `at` of
// `text`, an escaped surrogate pair ("\ud83d\ude00") read as one character; nothing when no
// such escape stands there. An escaped surrogate without its pair is given as itself with
// lone_surrogate set.
struct EscapedCharacter {
  char32_t code_point = 0;
  std::size_t length = 0;  // of the escape text: 6, or 12 for a pair
  bool lone_surrogate = false;
};
std::optional<EscapedCharacter> read_u_escape(std::string_view text, std::size_t at);

}  // namespace hc::text::json
