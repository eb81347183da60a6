/*
 * Checks a workaround's version range against the running WebKitGTK release by major and minor
 * number, and writes the stderr line when the workaround is left out.
 */
#include "platform/webkit_workarounds.h"

#include <cstdio>
#include <string>

namespace hc::platform::workarounds {

namespace {

// The minor numbers count only between equal majors: 2.50 is before 3.0, though 50 is greater than
// 0.
bool before(Version a, Version b) { return a.major < b.major || (a.major == b.major && a.minor < b.minor); }

std::string text(Version version) { return std::to_string(version.major) + "." + std::to_string(version.minor); }

std::string range(const Workaround& workaround) {
  if (workaround.last.major == kNoFixYet.major && workaround.last.minor == kNoFixYet.minor) {
    return text(workaround.first) + " and later";
  }
  return text(workaround.first) + " to " + text(workaround.last);
}

}  // namespace

bool is_for(const Workaround& workaround, Version running) {
  // Both ends belong to the range: with {2, 46} to {2, 50}, 2.50 is in and 2.51 is out. kNoFixYet
  // holds the largest values, so no release comes after it.
  return !before(running, workaround.first) && !before(workaround.last, running);
}

bool applies(const Workaround& workaround, Version running) {
  if (is_for(workaround, running)) return true;
  not_applied(workaround, "it is for WebKitGTK " + range(workaround) + ", this is " + text(running));
  return false;
}

void not_applied(const Workaround& workaround, std::string_view why) {
  std::string line = "WebKit workaround not applied (" + std::string(workaround.name) + "): " + std::string(why) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace hc::platform::workarounds
