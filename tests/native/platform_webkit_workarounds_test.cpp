// The workarounds' version gate: each is applied with the WebKitGTK releases it is for, and
// any other release leaves it out with one line on stderr that says why.
#include <gtest/gtest.h>

#include <string>

#include "platform/webkit_workarounds.h"

namespace hc::platform::workarounds {
namespace {

constexpr Workaround kClosed{"a closed range", {2, 46}, {2, 50}};
constexpr Workaround kOpen{"an open range", {2, 50}, kNoFixYet};

struct Case {
  const Workaround& workaround;
  Version running;
  bool applied;
  const char* line;  // on stderr when it is not applied
};

TEST(Workarounds, AppliedWithTheReleasesTheyAreForAndSaidWhenNot) {
  const Case cases[] = {
      {kClosed, {2, 46}, true, ""},
      {kClosed, {2, 50}, true, ""},
      {kClosed, {2, 45}, false,
       "WebKit workaround not applied (a closed range): it is for WebKitGTK 2.46 to 2.50, this is 2.45\n"},
      {kClosed, {2, 51}, false,
       "WebKit workaround not applied (a closed range): it is for WebKitGTK 2.46 to 2.50, this is 2.51\n"},
      {kClosed, {3, 0}, false,
       "WebKit workaround not applied (a closed range): it is for WebKitGTK 2.46 to 2.50, this is 3.0\n"},
      {kClosed, {1, 48}, false,
       "WebKit workaround not applied (a closed range): it is for WebKitGTK 2.46 to 2.50, this is 1.48\n"},
      {kOpen, {2, 50}, true, ""},
      {kOpen, {3, 2}, true, ""},
      {kOpen, {2, 48}, false,
       "WebKit workaround not applied (an open range): it is for WebKitGTK 2.50 and later, this is 2.48\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    bool applied = applies(c.workaround, c.running);
    std::string said = testing::internal::GetCapturedStderr();
    std::string release = std::to_string(c.running.major) + "." + std::to_string(c.running.minor);
    EXPECT_EQ(applied, c.applied) << c.workaround.name << " with " << release;
    EXPECT_EQ(said, c.line) << c.workaround.name << " with " << release;
  }
}

}  // namespace
}  // namespace hc::platform::workarounds
