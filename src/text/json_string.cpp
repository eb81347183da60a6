#include "text/json_string.h"

namespace hc::text::json {

namespace {

// What each byte becomes inside a string: 0 copy, 'u' a \u00XX escape, 'S' see below,
// else the letter after the backslash.
struct EscapeTable {
  char code[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) code[c] = 'u';
    code[0x08] = 'b';
    code[0x0C] = 'f';
    code[0x0A] = 'n';
    code[0x0D] = 'r';
    code[0x09] = 't';
    code[0x22] = '"';
    code[0x5C] = '\\';
    code[0xED] = 'S';  // may start a surrogate code point
  }
};
constexpr EscapeTable kEscape;

void append_u_escape(std::string& out, unsigned code_point) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[6] = {'\\', 'u', kHex[(code_point >> 12) & 0xF], kHex[(code_point >> 8) & 0xF],
                 kHex[(code_point >> 4) & 0xF], kHex[code_point & 0xF]};
  out.append(buf, 6);
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  const char* s = text.data();
  std::size_t n = text.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    char code = kEscape.code[b];
    if (code == 0) continue;
    if (code == 'S') {
      // The reader lets a lone low surrogate escape (\udc00-\udfff) through as the three
      // bytes ED B0-BF xx, which are not UTF-8: such a code point is written as the escape
      // it came from. Every other ED sequence is copied.
      if (i + 2 < n && static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
        out.append(s + run, i - run);
        unsigned cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                      (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
        append_u_escape(out, cp);
        i += 2;
        run = i + 1;
      }
      continue;
    }
    out.append(s + run, i - run);
    if (code == 'u') {
      append_u_escape(out, b);
    } else {
      char pair[2] = {'\\', code};
      out.append(pair, 2);
    }
    run = i + 1;
  }
  out.append(s + run, n - run);
  out.push_back('"');
}


namespace {

// The value of a hexadecimal digit; 16 for any other character.
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

// The UTF-16 code unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<char32_t> escaped_unit(std::string_view text, std::size_t at) {
  if (at > text.size() || text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  char32_t unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    unsigned digit = hex_value(text[k]);
    if (digit == 16) return std::nullopt;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<EscapedCharacter> read_u_escape(std::string_view text, std::size_t at) {
  std::optional<char32_t> unit = escaped_unit(text, at);
  if (!unit) return std::nullopt;
  if (is_high_surrogate(*unit)) {
    std::optional<char32_t> low = escaped_unit(text, at + 6);
    if (low && is_low_surrogate(*low)) {
      return EscapedCharacter{0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 12, false};
    }
  }
  return EscapedCharacter{*unit, 6, is_high_surrogate(*unit) || is_low_surrogate(*unit)};
}

}  // namespace hc::text::json
