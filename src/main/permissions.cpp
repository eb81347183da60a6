/*
 * Answers, from tables compiled in through app_config_data.h, which page may call which host
 * operation and which addresses the opener takes. window_may is the combined check: it derives the
 * page's origin from its URL, hands that to may_invoke, and for opening a URL also matches the
 * target against the scope. The functions keep no state between calls.
 */
#include "main/permissions.h"

#include <algorithm>

#include "app_config_data.h"
#include "platform/app_scheme.h"

namespace hc::main {

namespace {

namespace data = config;
// An entry added out of order stops the build here; std::binary_search in may_invoke could
// otherwise miss it.
static_assert(std::is_sorted(data::kAllowedOperations.begin(), data::kAllowedOperations.end()),
              "operations are searched by bisection");

// Glob match where "*" stands for any text (possibly empty) and every other character for
// itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching restarts behind it. With "a*bc" on
      // "abbc" the star first takes nothing, c fails against the second b, then the star takes one
      // b and "bc" matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::span<const std::string_view> permitted_window_labels() { return data::kWindowLabels; }
std::span<const std::string_view> permitted_operations() { return data::kAllowedOperations; }
std::span<const std::string_view> opener_scope() { return data::kOpenerScope; }

bool may_invoke(std::string_view label, PageOrigin origin, std::string_view operation) {
  if (data::kLocalPagesOnly && origin != PageOrigin::local) return false;
  if (std::find(data::kWindowLabels.begin(), data::kWindowLabels.end(), label) == data::kWindowLabels.end()) {
    return false;
  }
  return std::binary_search(data::kAllowedOperations.begin(), data::kAllowedOperations.end(), operation);
}

bool opener_allows(std::string_view url) {
  return std::any_of(data::kOpenerScope.begin(), data::kOpenerScope.end(),
                     [url](std::string_view pattern) { return glob_match(pattern, url); });
}

PageOrigin page_origin(std::string_view url) {
  const std::string_view origin = platform::kAppOrigin;
  if (url.substr(0, origin.size()) != origin) return PageOrigin::remote;
  if (url.size() > origin.size() && url[origin.size()] != '/') return PageOrigin::remote;
  return PageOrigin::local;
}

bool window_may(std::string_view label, std::string_view url, std::string_view operation, std::string_view target) {
  if (!may_invoke(label, page_origin(url), operation)) return false;
  return operation != "opener:open-url" || opener_allows(target);
}

}  // namespace hc::main
