// The URL opener: xdg-open, with the address as its one argument.
#include "platform/host_gtk.h"

#include <string>

namespace hc::platform {

bool open_url(App&, std::string_view url) {
  if (url.empty() || url.front() == '-') return false;
  std::string target(url);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), target.data(), nullptr};
  GError* error = nullptr;
  bool ok = g_spawn_async(nullptr, argv, nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                   G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, nullptr, &error);
  g_clear_error(&error);
  return ok;
}

}  // namespace hc::platform
