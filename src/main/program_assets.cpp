// lookup_asset over the program's own bundle (the files of ui/). In a file of its own so
// that a test program linking hc_main can bring its own front end by defining lookup_asset.
#include "bundles/hc_bundle_ui.h"
#include "main/assets.h"

namespace hc::app {

std::optional<ResolvedAsset> lookup_asset(std::string_view path) {
  return lookup_asset_in(bundles::hc_bundle_ui(), path);
}

}  // namespace hc::app
