#pragma once

namespace hc::test {

// Whether this test program is built with AddressSanitizer, which brings its own signal
// handlers and keeps freed memory aside.
constexpr bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace hc::test
