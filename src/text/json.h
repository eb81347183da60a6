// The JSON reader and writer of the 60-frames-a-second path: parse a whole text into a
// generic value, and write a value compactly with the keys of every object in sorted
// (byte-wise) order, as the host sends payloads to the pages.
#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace hc::text::json {

using Value = rapidjson::Value;
using Document = rapidjson::Document;

// The reader's stack for a frame-sized text, for a Document made as Document(nullptr,
// kFrameParseStack): a 64-car frame takes about 8 KiB of it, which the default start of
// 1 KiB reaches only after five reallocations, each a copy of it.
inline constexpr std::size_t kFrameParseStack = 16 * 1024;

// Parses the whole text into `out`. False on malformed text, on anything but white space
// after the value, on bytes that are not UTF-8, on NaN or Infinity, or on a number beyond
// the range of a double; `out` is then unspecified. Integers that fit 64 bits are integers,
// every other number the double nearest to its text ("-0" a negative zero, a number too
// small for a double 0). Nesting depth costs heap, not stack. The strings of `out` point
// into a copy of the text that `out` owns.
bool parse(std::string_view text, Document& out);

// Appends `value` to `out` compactly (no white space), object keys in byte-wise sorted
// order at every depth (a key given twice keeps its first value and is written once),
// strings escaped as JSON requires (quote, backslash, \b \f \n \r \t, every other control
// character as \u00XX; everything else as UTF-8), integers as integers, doubles in their
// shortest round-trip form laid out as JavaScript writes numbers (plain digits from 1e-6 up
// to below 1e21, else an exponent such as 1e+21), a NaN or infinity as null.
void write_sorted(const Value& value, std::string& out);

}  // namespace hc::text::json
