// A double as text: its shortest decimal digits that read back as the same double, laid out
// by one of the program's number styles. The only writer of doubles in the program.
#pragma once

#include <climits>
#include <string>

namespace hc::text {

// Where the digits stand. A value whose decimal exponent (that of its first significant
// digit: 3 for 1234.5, -2 for 0.05) lies in [min_plain_exponent, max_plain_exponent] is
// written as plain digits with a decimal point where one is needed; any other as one digit,
// the rest after a point, "e+" or "e-" and the exponent without leading zeros (1e+21,
// 2.5e-7). With keep_fraction a plain whole value keeps ".0" (24.0); without it, it has
// none (24). A negative zero keeps its sign.
struct DoubleStyle {
  int min_plain_exponent;
  int max_plain_exponent;
  bool keep_fraction;
};

// As JavaScript writes numbers: plain from 1e-6 up to below 1e21.
inline constexpr DoubleStyle kScriptStyle{-6, 20, false};
// Never an exponent: the frame's numbers, which a page reads with JSON.parse.
inline constexpr DoubleStyle kPlainStyle{INT_MIN, INT_MAX, false};
// layout.json's: plain from 1e-5 up to below 1e16, a whole value with ".0".
inline constexpr DoubleStyle kFractionKeptStyle{-5, 15, true};

// Appends a finite `value` in `style`.
void append_double(std::string& out, double value, DoubleStyle style);

}  // namespace hc::text
