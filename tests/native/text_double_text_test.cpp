// The one writer of doubles, in each of the program's number styles.
#include "text/double_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hc::text {
namespace {

// Starts from an empty string, so the result holds just what the writer appended.
std::string written(double value, DoubleStyle style) {
  std::string out;
  append_double(out, value, style);
  return out;
}

// Compares the text exactly, which also covers the sign of zero: 0.0 and -0.0 are equal as doubles
// and differ only in what is written.
TEST(DoubleText, EveryStyle) {
  struct Case {
    double value;
    std::string script;         // kScriptStyle
    std::string plain;          // kPlainStyle; empty: not looked at
    std::string fraction_kept;  // kFractionKeptStyle
  };
  // The rows sit on both sides of each style's switch to an exponent. Script style writes 0.000001
  // and 1e20 in full but 1e-7 and 1e21 with one. Fraction-kept style switches earlier, at 1e-6 and
  // 1e16, and gives whole numbers a ".0". Plain style has no exponent at all: 1.5e300 becomes "15"
  // and 299 zeros, 301 digits in all.
  const std::vector<Case> cases = {
      {24.0, "24", "24", "24.0"},
      {-1920.0, "-1920", "-1920", "-1920.0"},
      {0.0, "0", "0", "0.0"},
      {-0.0, "-0", "-0", "-0.0"},
      {100.5, "100.5", "100.5", "100.5"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333", "0.3333333333333333"},
      {266.6666666666667, "266.6666666666667", "266.6666666666667", "266.6666666666667"},
      {0.1, "0.1", "0.1", "0.1"},
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {-0.0005, "-0.0005", "-0.0005", "-0.0005"},
      {999999999.9999, "999999999.9999", "999999999.9999", "999999999.9999"},
      {1000000000.5, "1000000000.5", "1000000000.5", "1000000000.5"},
      {0.00001, "0.00001", "0.00001", "0.00001"},
      {0.000001, "0.000001", "0.000001", "1e-6"},
      {1e-7, "1e-7", "0.0000001", "1e-7"},
      {2.5e-7, "2.5e-7", "0.00000025", "2.5e-7"},
      {1e15, "1000000000000000", "1000000000000000", "1000000000000000.0"},
      {1e16, "10000000000000000", "10000000000000000", "1e+16"},
      {1e20, "100000000000000000000", "100000000000000000000", "1e+20"},
      {1e21, "1e+21", "1000000000000000000000", "1e+21"},
      {1e23, "1e+23", "100000000000000000000000", "1e+23"},  // the shortest digits, not the exact value
      {1.5e300, "1.5e+300", "15" + std::string(299, '0'), "1.5e+300"},
      {-123456789012345.6, "-123456789012345.6", "-123456789012345.6", "-123456789012345.6"},
      {5e-324, "5e-324", "0." + std::string(323, '0') + "5", "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308", "", "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.value, kScriptStyle), c.script) << c.value;
    // Only the largest double leaves this column empty.
    if (!c.plain.empty()) {
      EXPECT_EQ(written(c.value, kPlainStyle), c.plain) << c.value;
    }
    EXPECT_EQ(written(c.value, kFractionKeptStyle), c.fraction_kept) << c.value;
  }
}

// The table cannot catch a writer that clears its output first, because written() begins empty;
// here the "[" has to survive.
TEST(DoubleText, AppendsToWhatIsThere) {
  std::string out = "[";
  append_double(out, 2.5, kScriptStyle);
  EXPECT_EQ(out, "[2.5");
}

}  // namespace
}  // namespace hc::text
