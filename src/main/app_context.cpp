// The host's view of the application context: identity, the compiled-in front end and the
// window permissions.
#include "main/assets.h"
#include "main/identity.h"
#include "main/permissions.h"
#include "main/startup.h"

namespace hc::app {

std::optional<host::AppConfig> create_host_config() {
  host::AppConfig config;
  config.product_name = std::string(kProductName);
  config.identifier = std::string(kAppIdentifier);
  config.assets = lookup_asset;
  config.permits = window_may;
  return config;
}

}  // namespace hc::app
