/*
 * Binds the general asset lookup to the program's own compiled-in bundle.
 */
#include "main/front_end.h"

#include "bundles/hc_bundle_ui.h"

namespace hc::main {

std::optional<assets::ResolvedAsset> lookup_asset(std::string_view path) {
  return assets::lookup_asset_in(bundles::hc_bundle_ui(), path);
}

}  // namespace hc::main
