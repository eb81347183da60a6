/*
 * Reads JSON text into an nlohmann::json document and writes a document back as indented text,
 * carrying along numbers that no built-in type can hold. The reader is a recursive descent over
 * one shared position: value() picks a branch from the next character, and a false from any step
 * travels up until read_exact() gives nothing. A number that does not fit becomes a binary value
 * marked by its subtype, by which number_of() and write_value() know it again. The recursion
 * follows the text's brackets, so nesting_depth() has to be asked before read_exact().
 */
#include "text/pretty_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "text/double_text.h"
#include "text/json_string.h"
#include "text/utf8.h"

namespace hc::text::json {

namespace {

// A number's value in the document's forms (see the header).
nlohmann::json number_value(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // number() has already checked the grammar, so the text is not empty and front() has a character
  // to look at.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text.front() == '-') {
      std::int64_t value = 0;
      auto [at, ec] = std::from_chars(begin, end, value);
      if (ec == std::errc() && at == end) return value;
    } else {
      // Without a sign the unsigned type doubles the reach: 18446744073709551615 still fits, while
      // 18446744073709551616 fails the conversion and falls through to number_text().
      std::uint64_t value = 0;
      auto [at, ec] = std::from_chars(begin, end, value);
      if (ec == std::errc() && at == end) return value;
    }
  } else {
    double value = 0;
    auto [at, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc() && at == end) return value;
  }
  return number_text(text);
}

// A recursive reader over the whole text.
struct TextReader {
  std::string_view text;
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  // The '\0' at the end matches no case in value(), so a text that stops early ends in number(),
  // which finds no digit and fails.
  char peek() const { return done() ? '\0' : text[at]; }
  bool take(char c) {
    if (done() || text[at] != c) return false;
    ++at;
    return true;
  }
  void skip_space() {
    while (!done() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  }
  bool digits() {
    std::size_t start = at;
    while (!done() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
  }

  // Appends to `out`, so the caller passes an empty string; after a false it may hold part of the
  // text.
  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      if (done()) return false;
      char c = text[at];
      if (c == '"') {
        ++at;
        return true;
      }
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
      // and be refused as a control character.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        ++at;
        continue;
      }
      if (text.size() - at < 2) return false;
      char kind = text[at + 1];
      if (kind == 'u') {
        std::optional<EscapedCharacter> escaped = read_u_escape(text, at);
        // append_utf8() would turn a lone surrogate into three bytes that are not UTF-8, so it is
        // refused before it gets there.
        if (!escaped || escaped->lone_surrogate) return false;
        append_utf8(out, escaped->code_point);
        at += escaped->length;
        continue;
      }
      at += 2;
      switch (kind) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: return false;
      }
    }
  }

  bool number(nlohmann::json& out) {
    std::size_t start = at;
    (void)take('-');
    // A leading zero ends the integer part. Of "01" only the 0 is taken, and the caller then fails
    // on the 1, where it expects a comma, a bracket or the end.
    if (!take('0') && !digits()) return false;
    if (take('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++at;
      if (!take('+')) (void)take('-');
      if (!digits()) return false;
    }
    out = number_value(text.substr(start, at - start));
    return true;
  }

  // Looks at the word's own length only: "truex" passes here and fails in the caller at the x.
  bool literal(std::string_view word, nlohmann::json value, nlohmann::json& out) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    out = std::move(value);
    return true;
  }

  // Skips white space before the value but not after it, so each caller skips it before looking
  // for what follows. After a comma another member or item must come, which is how "[1,]" fails:
  // the bracket reaches number().
  bool value(nlohmann::json& out) {
    skip_space();
    switch (peek()) {
      case '{': {
        ++at;
        out = nlohmann::json::object();
        skip_space();
        if (take('}')) return true;
        for (;;) {
          skip_space();
          std::string key;
          nlohmann::json member;
          if (!string(key)) return false;
          skip_space();
          if (!take(':') || !value(member)) return false;
          out[key] = std::move(member);  // a key given twice keeps its last value
          skip_space();
          if (take('}')) return true;
          if (!take(',')) return false;
        }
      }
      case '[': {
        ++at;
        out = nlohmann::json::array();
        skip_space();
        if (take(']')) return true;
        for (;;) {
          nlohmann::json item;
          if (!value(item)) return false;
          out.push_back(std::move(item));
          skip_space();
          if (take(']')) return true;
          if (!take(',')) return false;
        }
      }
      case '"': {
        std::string text_value;
        if (!string(text_value)) return false;
        out = std::move(text_value);
        return true;
      }
      case 't': return literal("true", true, out);
      case 'f': return literal("false", false, out);
      case 'n': return literal("null", nullptr, out);
      default: return number(out);
    }
  }
};

bool is_number_text(const nlohmann::json& value) {
  // is_binary() has to come first, because get_binary() throws on a value of another type.
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kNumberTextSubtype;
}

// For binary values only. The view points into `value` and lasts no longer than its bytes do.
std::string_view number_text_of(const nlohmann::json& value) {
  const auto& bytes = value.get_binary();
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void write_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// `level` is that of the line the value starts on. The opening bracket goes where the text stands,
// perhaps after a key; members go one level deeper, and the closing bracket returns to `level`.
void write_value(std::string& out, const nlohmann::json& value, int level) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::object:
    case Kind::array: {
      const bool object = value.is_object();
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? '{' : '[';
      bool first = true;
      // nlohmann::json keeps object members in a std::map by default, so this walk already gives
      // the keys in byte order.
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += '\n';
        write_indent(out, level + 1);
        if (object) {
          append_string(out, it.key());
          out += ": ";
        }
        write_value(out, it.value(), level + 1);
      }
      out += '\n';
      write_indent(out, level);
      out += object ? '}' : ']';
      return;
    }
    case Kind::string: append_string(out, value.get_ref<const std::string&>()); return;
    case Kind::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Kind::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Kind::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Kind::number_float: {
      double number = value.get<double>();
      if (std::isfinite(number)) {
        // The kept fraction lets a double survive a round trip: 24.0 written as "24" would be read
        // back as an integer.
        append_double(out, number, kFractionKeptStyle);
      } else {
        out += "null";
      }
      return;
    }
    case Kind::binary: out += is_number_text(value) ? number_text_of(value) : std::string_view("null"); return;
    case Kind::null:
    case Kind::discarded: out += "null"; return;
  }
}

}  // namespace

nlohmann::json number_text(std::string_view text) {
  // write_value() puts these bytes out unquoted and unescaped, so the text has to be a JSON number
  // already.
  return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberTextSubtype);
}

// A kept integer of 30 digits gives the nearest double; a kept "1E400" is out of range again and
// gives nothing. An integer beyond 2^53 may be rounded.
std::optional<double> number_of(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (!is_number_text(value)) return std::nullopt;
  std::string_view text = number_text_of(value);
  double number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Counts brackets without checking that they match: "[[],[]]" gives 2. An unmatched closing
// bracket lowers the count, but the reader stops at that bracket and goes no deeper.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

std::optional<nlohmann::json> read_exact(std::string_view text) {
  TextReader reader{text};
  nlohmann::json value;
  if (!reader.value(value)) return std::nullopt;
  reader.skip_space();
  // Anything left after the value refuses the whole text, as in "1 2".
  if (!reader.done()) return std::nullopt;
  return value;
}

std::string write_pretty(const nlohmann::json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace hc::text::json
