#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <rapidjson/reader.h>

namespace hc::json {

namespace {

// ---------------------------------------------------------------------------------------
// Reading. RapidJSON ends a stream at a NUL byte; this stream ends at the end of the text
// only, so the caller can see a NUL (or anything else) left after the value.

struct TextStream {
  using Ch = char;
  const char* begin;
  const char* cur;
  const char* end;

  Ch Peek() const { return cur != end ? *cur : '\0'; }
  Ch Take() { return cur != end ? *cur++ : '\0'; }
  std::size_t Tell() const { return static_cast<std::size_t>(cur - begin); }
  // Never written to (no in-situ parsing).
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }
};

// Iterative: nesting depth costs heap, never stack. Full precision: every number reads back
// as the double nearest to its text, so writing it again gives the same text.
constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseFullPrecisionFlag;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---------------------------------------------------------------------------------------
// Writing.

// One object member as the writer sorts it: the key's bytes, its place in the object (a
// key given twice keeps the first) and the value.
struct SortedMember {
  const char* key;
  std::uint32_t length;
  std::uint32_t order;
  const Value* value;
};

bool member_less(const SortedMember& a, const SortedMember& b) {
  std::uint32_t n = std::min(a.length, b.length);
  int c = n ? std::memcmp(a.key, b.key, n) : 0;
  if (c != 0) return c < 0;
  if (a.length != b.length) return a.length < b.length;
  return a.order < b.order;
}

bool same_key(const SortedMember& a, const SortedMember& b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.key, b.key, a.length) == 0);
}

// An open array or object: the next element to write is `next` of [first, last); for an
// object these index the member buffer, for an array the array itself.
struct OpenContainer {
  const Value* value;
  std::size_t first;
  std::size_t next;
  std::size_t last;
  bool object;
};

// Reused by every call on the same thread: no allocation per object once they have grown.
struct WriterBuffers {
  std::vector<SortedMember> members;
  std::vector<OpenContainer> open;
};

// What each byte becomes inside a string: 0 copy, 'u' a \u00XX escape, else the letter
// after the backslash.
struct EscapeTable {
  char code[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) code[c] = 'u';
    code['\b'] = 'b';
    code['\f'] = 'f';
    code['\n'] = 'n';
    code['\r'] = 'r';
    code['\t'] = 't';
    code['"'] = '"';
    code['\\'] = '\\';
    code[0xED] = 'S';  // may start a surrogate code point (see below)
  }
};
constexpr EscapeTable kEscape;

void append_u_escape(std::string& out, unsigned code_point) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[6] = {'\\', 'u', kHex[(code_point >> 12) & 0xF], kHex[(code_point >> 8) & 0xF],
                 kHex[(code_point >> 4) & 0xF], kHex[code_point & 0xF]};
  out.append(buf, 6);
}

void append_string(std::string& out, const char* s, std::size_t n) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    char code = kEscape.code[b];
    if (code == 0) continue;
    if (code == 'S') {
      // The reader lets a lone low surrogate escape (\udc00-\udfff) through as its three
      // bytes ED B0-BF xx, which are not UTF-8: write such a code point as the escape it
      // came from. Every other ED sequence is copied.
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

void append_number(std::string& out, const Value& value) {
  char buf[32];
  std::to_chars_result r{};
  if (value.IsUint64()) {  // Uint, and Int at or above zero
    r = std::to_chars(buf, buf + sizeof buf, value.GetUint64());
  } else if (value.IsInt64()) {
    r = std::to_chars(buf, buf + sizeof buf, value.GetInt64());
  } else {
    double d = value.GetDouble();
    if (!std::isfinite(d)) {
      out.append("null", 4);  // JSON has no NaN or infinity
      return;
    }
    r = std::to_chars(buf, buf + sizeof buf, d);  // shortest form that reads back the same
  }
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Writes a scalar, or opens a container (writing its bracket) and pushes it.
void begin_value(const Value& value, std::string& out, WriterBuffers& buffers) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
      out.append("null", 4);
      return;
    case rapidjson::kFalseType:
      out.append("false", 5);
      return;
    case rapidjson::kTrueType:
      out.append("true", 4);
      return;
    case rapidjson::kStringType:
      append_string(out, value.GetString(), value.GetStringLength());
      return;
    case rapidjson::kNumberType:
      append_number(out, value);
      return;
    case rapidjson::kArrayType:
      out.push_back('[');
      buffers.open.push_back({&value, 0, 0, value.Size(), false});
      return;
    case rapidjson::kObjectType: {
      out.push_back('{');
      auto& members = buffers.members;
      std::size_t first = members.size();
      std::uint32_t order = 0;
      for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
        members.push_back({it->name.GetString(), it->name.GetStringLength(), order++, &it->value});
      }
      auto begin = members.begin() + static_cast<std::ptrdiff_t>(first);
      std::sort(begin, members.end(), member_less);
      // Equal keys now sit together, the first given first: keep only that one.
      auto last = std::unique(begin, members.end(), same_key);
      members.erase(last, members.end());
      buffers.open.push_back({&value, first, first, members.size(), true});
      return;
    }
  }
}

}  // namespace

bool parse(std::string_view text, Document& out) {
  TextStream stream{text.data(), text.data(), text.data() + text.size()};
  out.ParseStream<kParseFlags, rapidjson::UTF8<>>(stream);
  if (out.HasParseError()) return false;
  while (stream.cur != stream.end && is_json_space(*stream.cur)) ++stream.cur;
  return stream.cur == stream.end;
}

void write_sorted(const Value& value, std::string& out) {
  thread_local WriterBuffers buffers;
  buffers.members.clear();
  buffers.open.clear();

  begin_value(value, out, buffers);
  while (!buffers.open.empty()) {
    OpenContainer& top = buffers.open.back();
    if (top.next == top.last) {
      out.push_back(top.object ? '}' : ']');
      if (top.object) buffers.members.resize(top.first);
      buffers.open.pop_back();
      continue;
    }
    if (top.next != top.first) out.push_back(',');
    const Value* element;
    if (top.object) {
      const SortedMember& m = buffers.members[top.next];
      append_string(out, m.key, m.length);
      out.push_back(':');
      element = m.value;
    } else {
      element = &(*top.value)[static_cast<rapidjson::SizeType>(top.next)];
    }
    ++top.next;
    begin_value(*element, out, buffers);  // may grow `open`: `top` is not used after this
  }
}

}  // namespace hc::json
