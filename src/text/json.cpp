#include "text/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "text/double_text.h"
#include "text/json_string.h"
#include "text/utf8.h"

namespace hc::text::json {

namespace {

// ---------------------------------------------------------------------------------------
// Reading.

// In place (on the document's own copy of the text). Iterative: nesting depth costs heap,
// never stack. Stop after the root value: what follows is checked here. Numbers come to the
// builder below as their text. No NaN or Infinity literals (the default).
constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag;

// The power of ten of the first significant digit of a valid JSON number text, its
// exponent included (saturating far beyond any double); 0 for a text of zeros.
long long leading_power(std::string_view t) {
  std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  std::size_t int_end = i;
  while (digit(int_end)) ++int_end;
  long long power = 0;
  bool found = false;
  for (std::size_t k = i; k < int_end && !found; ++k) {
    if (t[k] != '0') {
      power = static_cast<long long>(int_end - 1 - k);
      found = true;
    }
  }
  std::size_t k = int_end;
  if (k < t.size() && t[k] == '.') {
    std::size_t frac_start = ++k;
    for (; digit(k); ++k) {
      if (!found && t[k] != '0') {
        power = -static_cast<long long>(k - frac_start + 1);
        found = true;
      }
    }
  }
  long long exponent = 0;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    bool negative = k < t.size() && t[k] == '-';
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) ++k;
    for (; digit(k); ++k) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[k] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return found ? power + exponent : 0;
}

// The digits of a number that a double holds exactly, whatever they are: 10^15 < 2^53.
constexpr int kExactDigits = 15;
constexpr double kPowersOfTen[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A valid JSON number text without an exponent and of at most kExactDigits digits, such as
// every decimal of a frame, read without the general conversion: its digits make a whole
// number m and it stands for m / 10^k, both exact doubles, so the one correctly rounded
// division gives the double nearest to the text. Nothing for any other text.
std::optional<double> short_decimal(std::string_view t) {
  bool negative = t.front() == '-';
  std::uint64_t whole = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point; -1 before it
  for (std::size_t i = negative ? 1 : 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.') {
      fraction = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > kExactDigits) return std::nullopt;
    whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    if (fraction >= 0) ++fraction;
  }
  double value = static_cast<double>(whole) / kPowersOfTen[fraction < 0 ? 0 : fraction];
  return negative ? -value : value;
}

// The reader's events into the document, numbers read here: integers that fit 64 bits as
// integers, every other number as the double nearest to its text. "-0" stays a negative
// zero. A number too large for a double fails the parse; one too small reads as zero.
struct DocumentBuilder {
  Document& doc;

  bool Null() { return doc.Null(); }
  bool Bool(bool b) { return doc.Bool(b); }
  bool Int(int i) { return doc.Int(i); }
  bool Uint(unsigned u) { return doc.Uint(u); }
  bool Int64(std::int64_t i) { return doc.Int64(i); }
  bool Uint64(std::uint64_t u) { return doc.Uint64(u); }
  bool Double(double d) { return doc.Double(d); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
  bool StartObject() { return doc.StartObject(); }
  bool EndObject(rapidjson::SizeType n) { return doc.EndObject(n); }
  bool StartArray() { return doc.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return doc.EndArray(n); }

  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    bool negative = n > 0 && s[0] == '-';
    bool integer = std::none_of(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
    if (integer) {
      if (negative) {
        if (n == 2 && s[1] == '0') return doc.Double(-0.0);
        std::int64_t v = 0;
        auto r = std::from_chars(s, end, v);
        if (r.ec == std::errc() && r.ptr == end) return doc.Int64(v);
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(s, end, v);
        if (r.ec == std::errc() && r.ptr == end) return doc.Uint64(v);
      }
      // beyond 64 bits: a double
    } else if (std::optional<double> d = short_decimal(std::string_view(s, n))) {
      return doc.Double(*d);
    }
    double d = 0;
    auto r = std::from_chars(s, end, d);
    if (r.ec == std::errc::result_out_of_range) {
      if (leading_power(std::string_view(s, n)) > 0) return false;
      return doc.Double(negative ? -0.0 : 0.0);
    }
    if (r.ec != std::errc() || r.ptr != end) return false;
    return doc.Double(d);
  }
};

// Runs the reader for Document::Populate, which takes the root value into the document
// when this says the parse went well.
struct ParseInto {
  rapidjson::InsituStringStream& stream;
  bool ok = false;
  bool operator()(Document& doc) {
    rapidjson::Reader reader;
    DocumentBuilder builder{doc};
    ok = !reader.Parse<kParseFlags>(stream, builder).IsError();
    return ok;
  }
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---------------------------------------------------------------------------------------
// Writing: strings and numbers.

void append_number(std::string& out, const Value& value) {
  char buf[24];
  std::to_chars_result r{};
  if (value.IsUint64()) {  // Uint, and Int at or above zero
    r = std::to_chars(buf, buf + sizeof buf, value.GetUint64());
  } else if (value.IsInt64()) {
    r = std::to_chars(buf, buf + sizeof buf, value.GetInt64());
  } else {
    double d = value.GetDouble();
    if (std::isfinite(d)) {
      append_double(out, d, kScriptStyle);
    } else {
      out.append("null", 4);  // JSON has no NaN or infinity
    }
    return;
  }
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// ---------------------------------------------------------------------------------------
// Writing: objects in sorted key order.
//
// The sorted order of an object's members depends only on its keys in their given order,
// its layout. Each layout met during one call is sorted once; its outcome (member indices
// in key order, repeats left out, and each key already written as `"key":`) serves every
// later object of the same layout, such as each car of a frame.

using Member = Value::Member;

struct Layout {
  const Member* sample;       // the first object of this layout; its keys are the layout's
  std::uint32_t count;        // members of that object, repeats included
  std::uint32_t first_entry;  // its entries, in sorted order
  std::uint32_t entry_count;
};

struct LayoutEntry {
  std::uint32_t member;     // index in the object
  std::uint32_t key_begin;  // `"key":` in key_text
  std::uint32_t key_end;
};

// An open container: the next element to write is `next` of `count`.
struct OpenContainer {
  const Value* array;      // for an array
  const Member* members;   // for an object
  std::uint32_t first_entry;
  std::uint32_t next;
  std::uint32_t count;
  bool object;
};

struct SortKey {
  const char* key;
  std::uint32_t length;
  std::uint32_t member;
};

bool key_less(const SortKey& a, const SortKey& b) {
  std::uint32_t n = std::min(a.length, b.length);
  int c = n ? std::memcmp(a.key, b.key, n) : 0;
  if (c != 0) return c < 0;
  if (a.length != b.length) return a.length < b.length;
  return a.member < b.member;  // of a key given twice, the first one first
}

bool same_bytes(const char* a, const char* b, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Reused by every call on the same thread: once grown, nothing is allocated per object.
// The layouts point into the value being written and are dropped at the start of a call.
struct WriterBuffers {
  std::vector<Layout> layouts;
  std::vector<LayoutEntry> entries;
  std::string key_text;
  std::vector<SortKey> scratch;
  std::vector<OpenContainer> open;
  std::size_t last_output = 0;  // bytes the last call wrote: the next call's reserve
};

// Beyond these the buffers are given back after a call, and the reserve is not raised:
// one huge value must not leave a thread holding its memory.
constexpr std::size_t kKeptEntries = 1 << 16;
constexpr std::size_t kReserveLimit = 1 << 20;

constexpr std::size_t kLayoutsSearched = 8;  // the most recent layouts tried before sorting

bool has_layout(const Member* members, std::uint32_t count, const Layout& layout) {
  if (layout.count != count) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Value& a = members[i].name;
    const Value& b = layout.sample[i].name;
    if (a.GetStringLength() != b.GetStringLength() ||
        !same_bytes(a.GetString(), b.GetString(), a.GetStringLength())) {
      return false;
    }
  }
  return true;
}

const Layout& layout_of(const Member* members, std::uint32_t count, WriterBuffers& buffers) {
  auto& layouts = buffers.layouts;
  for (std::size_t i = layouts.size(), tried = 0; i > 0 && tried < kLayoutsSearched; --i, ++tried) {
    if (has_layout(members, count, layouts[i - 1])) return layouts[i - 1];
  }

  auto& scratch = buffers.scratch;
  scratch.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    scratch.push_back({members[i].name.GetString(), members[i].name.GetStringLength(), i});
  }
  std::sort(scratch.begin(), scratch.end(), key_less);

  Layout layout{members, count, static_cast<std::uint32_t>(buffers.entries.size()), 0};
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    const SortKey& k = scratch[i];
    if (i > 0 && k.length == scratch[i - 1].length && same_bytes(k.key, scratch[i - 1].key, k.length)) {
      continue;  // a key given again: the first one stands
    }
    auto begin = static_cast<std::uint32_t>(buffers.key_text.size());
    append_string(buffers.key_text, std::string_view(k.key, k.length));
    buffers.key_text.push_back(':');
    buffers.entries.push_back({k.member, begin, static_cast<std::uint32_t>(buffers.key_text.size())});
    ++layout.entry_count;
  }
  layouts.push_back(layout);
  return layouts.back();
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
      append_string(out, std::string_view(value.GetString(), value.GetStringLength()));
      return;
    case rapidjson::kNumberType:
      append_number(out, value);
      return;
    case rapidjson::kArrayType:
      out.push_back('[');
      buffers.open.push_back({&value, nullptr, 0, 0, value.Size(), false});
      return;
    case rapidjson::kObjectType: {
      out.push_back('{');
      const Member* members = value.MemberCount() ? &*value.MemberBegin() : nullptr;
      const Layout& layout = layout_of(members, value.MemberCount(), buffers);
      buffers.open.push_back({nullptr, members, layout.first_entry, 0, layout.entry_count, true});
      return;
    }
  }
}

}  // namespace

bool parse(std::string_view text, Document& out) {
  if (!is_utf8(text)) return false;
  // The reader works in place on a copy that the document owns: strings without escapes
  // are not copied again, their values point into it. The reader ends at a NUL byte, so
  // the end is checked on the text itself: only white space may follow the value.
  auto* copy = static_cast<char*>(out.GetAllocator().Malloc(text.size() + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  rapidjson::InsituStringStream stream(copy);
  ParseInto generator{stream};
  out.Populate(generator);
  if (!generator.ok) return false;
  std::size_t pos = stream.Tell();
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  return pos == text.size();
}

void write_sorted(const Value& value, std::string& out) {
  thread_local WriterBuffers buffers;
  buffers.layouts.clear();
  buffers.entries.clear();
  buffers.key_text.clear();
  buffers.open.clear();
  std::size_t start = out.size();
  out.reserve(start + buffers.last_output + buffers.last_output / 8);

  begin_value(value, out, buffers);
  while (!buffers.open.empty()) {
    OpenContainer& top = buffers.open.back();
    if (top.next == top.count) {
      out.push_back(top.object ? '}' : ']');
      buffers.open.pop_back();
      continue;
    }
    if (top.next != 0) out.push_back(',');
    const Value* element;
    if (top.object) {
      const LayoutEntry& e = buffers.entries[top.first_entry + top.next];
      out.append(buffers.key_text, e.key_begin, e.key_end - e.key_begin);
      element = &top.members[e.member].value;
    } else {
      element = &(*top.array)[top.next];
    }
    ++top.next;
    begin_value(*element, out, buffers);  // may grow `open`: `top` is not used after this
  }
  if (buffers.entries.capacity() > kKeptEntries || buffers.open.capacity() > kKeptEntries ||
      buffers.key_text.capacity() > kKeptEntries * 16) {
    buffers = WriterBuffers{};
  }
  buffers.last_output = std::min(out.size() - start, kReserveLimit);
}

}  // namespace hc::text::json
