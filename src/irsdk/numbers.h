// Number conversions shared by the session parser and the frame builder.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace hc::irsdk {

// Truncation toward zero with clamping to the 32-bit range; NaN gives 0.
inline std::int32_t to_whole(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

}  // namespace hc::irsdk
