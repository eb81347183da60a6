#include "text/double_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace hc::text {

namespace {

// The decimal exponents that the short form below can give: those of 1e-4 up to below 1e9.
constexpr int kShortMinExponent = -4;
constexpr int kShortMaxExponent = 8;

// Most numbers of a frame have at most four decimals and a small magnitude. When
// m / 10^4 (m whole) is the double nearest to d and |d| < 1e9, the spacing of doubles near d
// is far below 10^-4, so no decimal text with fewer digits reads back as d: the digits of m
// with the point put back and trailing zeros cut are the shortest form. Costs a fraction of
// the general conversion.
bool append_short_decimal(std::string& out, double d, bool keep_fraction) {
  if (!(std::fabs(d) >= 1e-4 && std::fabs(d) < 1e9)) return false;
  double m = std::nearbyint(d * 10000.0);
  if (m / 10000.0 != d) return false;
  auto whole = static_cast<std::int64_t>(m);
  if (whole < 0) {
    out.push_back('-');
    whole = -whole;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, whole);
  auto len = static_cast<std::size_t>(r.ptr - buf);
  std::size_t frac = 4;  // digits after the point
  while (frac > 0 && buf[len - 1] == '0') {  // whole >= 1: a non-zero digit stops this
    --len;
    --frac;
  }
  if (frac == 0) {
    out.append(buf, len);
    if (keep_fraction) out.append(".0", 2);
  } else if (len > frac) {
    out.append(buf, len - frac);
    out.push_back('.');
    out.append(buf + len - frac, frac);
  } else {
    out.append("0.", 2);
    out.append(frac - len, '0');
    out.append(buf, len);
  }
  return true;
}

}  // namespace

void append_double(std::string& out, double d, DoubleStyle style) {
  if (style.min_plain_exponent <= kShortMinExponent && style.max_plain_exponent >= kShortMaxExponent &&
      append_short_decimal(out, d, style.keep_fraction)) {
    return;
  }
  // to_chars in scientific form gives exactly the shortest digits: d[.ddd]e±xx.
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int k = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  if (exponent < style.min_plain_exponent || exponent > style.max_plain_exponent) {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    char e[8];
    auto er = std::to_chars(e, e + sizeof e, exponent < 0 ? -exponent : exponent);
    out.append(e, static_cast<std::size_t>(er.ptr - e));
    return;
  }
  int point = exponent + 1;  // the decimal point sits after this many digits
  if (point >= k) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(point - k), '0');
    if (style.keep_fraction) out.append(".0", 2);
  } else if (point > 0) {
    out.append(digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits + point, static_cast<std::size_t>(k - point));
  } else {
    out.append("0.", 2);
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(k));
  }
}

}  // namespace hc::text
