// The URL opener: xdg-open, with the address as its one argument.
#include "platform/host_gtk.h"

#include <string>

namespace hc::platform {

Result<> open_url(App&, std::string_view url) {
  if (url.empty()) return Failure{"no address to open"};
  // xdg-open would take it for an option.
  if (url.front() == '-') return Failure{"an address cannot begin with \"-\""};
  std::string target(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), target.data(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &error)) {
    return gtk::taken_failure(error);
  }
  return {};
}

}  // namespace hc::platform
