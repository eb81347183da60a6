// JSON documents kept exactly, for a file a person may edit: a reader that keeps every
// number in its form and a writer of the pretty text.
//
// Numbers: a text with no fraction and no exponent is an integer ("-0" the integer 0), any
// other a double. A number that neither an integer of 64 bits nor a double can hold (an
// integer of more digits, a double beyond the range of a double such as "1E400") is held as
// its text in a binary value of subtype kNumberTextSubtype, which no JSON text can give, and
// is written back as it stood.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hc::text::json {

inline constexpr std::uint8_t kNumberTextSubtype = 'n';
nlohmann::json number_text(std::string_view text);

// The value of a number of a document, whatever its form: nothing for any other value and
// for a number a double cannot hold.
std::optional<double> number_of(const nlohmann::json& value);

// The deepest nesting of arrays and objects outside strings.
int nesting_depth(std::string_view text);

// One standard JSON text (RFC 8259: white space around one value and nothing else, no
// comments, no trailing commas) into a document, numbers as above; a key given twice keeps
// its last value. The text must be UTF-8 already; strings may not hold control characters
// or escaped lone surrogates. Recursive: the caller bounds the nesting first
// (nesting_depth), and with it the stack. Nothing for any other text.
std::optional<nlohmann::json> read_exact(std::string_view text);

// The pretty text of `value`: two-space indent per level, LF line ends, object members in
// byte order of their keys as "key": value, an empty object or array as {} or [], strings
// as append_string writes them, integers in plain decimal, doubles in kFractionKeptStyle
// (24.0, 1e+16; a double that is not finite as null), no line end after the last bracket.
std::string write_pretty(const nlohmann::json& value);

}  // namespace hc::text::json
