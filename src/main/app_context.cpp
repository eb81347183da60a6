/*
 * Gathers the identity, icon and version that are fixed at build time, and turns them into the
 * configuration the web-view host starts with. create_app_context reads the generated constants
 * and the icon bundle; create_host_config_serving takes from that context what the host needs,
 * then adds the asset lookup and the permission check. The lookup is a parameter, so the same
 * configuration can be built over a different front end, while create_host_config uses the
 * compiled-in one.
 */
#include "main/app_context.h"

#include <charconv>

#include "app_config_data.h"
#include "bundles/hc_bundle_icons.h"
#include "bundles/hc_bundle_ui.h"
#include "main/front_end.h"
#include "main/permissions.h"
#include "main/run_environment.h"
#include "main/startup.h"

namespace hc::main {

namespace {

constexpr std::string_view kIconKey = "/icons/icon.ico";

// "0" passes and "01" does not. For an unsigned target from_chars takes no sign and no blank, and
// the end check refuses leftovers such as "3x"; 4294967296 fails because it overflows 32 bits.
bool parse_number(std::string_view text, std::uint32_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build part is cut off before the dash is looked for, because it may hold dashes itself:
  // "1.2.3-rc-1+b-2" gives build "b-2", then pre-release "rc-1", then the numbers 1.2.3.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build_metadata = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (version.build_metadata.empty()) return std::nullopt;
  }
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (version.pre_release.empty()) return std::nullopt;
  }
  std::size_t first = text.find('.');
  std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, first), version.major) ||
      !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(text.substr(second + 1), version.patch)) {
    return std::nullopt;
  }
  return version;
}

std::optional<RgbaImage> default_window_icon_from(std::string_view ico) {
  return decode_icon_image(ico, kDefaultWindowIconSize);
}

AppContext create_app_context(const assets::AssetBundle& assets) {
  AppContext context;
  context.config = ContextConfig{config::kProductName, config::kVersion,  config::kIdentifier,
                                 config::kFrontendDist, config::kBundleIcons,
                                 config::kGlobalScriptObject};
  context.assets = assets;
  if (const assets::AssetEntry* icon = assets::find_asset(bundles::hc_bundle_icons(), kIconKey)) {
    if (std::optional<std::string> bytes = assets::decompress_asset(*icon)) context.default_window_icon = default_window_icon_from(*bytes);
  }
  // The version text is build output checked by the tests; a parse failure leaves 0.0.0.
  context.package = PackageDescription{config::kProductName,
                                       parse_semantic_version(config::kVersion).value_or(SemanticVersion{}),
                                       config::kAuthors, config::kDescription, config::kPackageName};
  return context;
}

std::optional<platform::AppConfig> create_host_config_serving(assets::AssetLookup front_end) {
  AppContext context = create_app_context(bundles::hc_bundle_ui());
  platform::AppConfig config;
  config.product_name = std::string(context.config.product_name);
  config.identifier = std::string(context.config.identifier);
  config.assets = std::move(front_end);
  if (context.default_window_icon) {
    // The context is local to this call, so its pixels can be moved out instead of copied.
    config.icon = platform::Image{static_cast<std::uint32_t>(context.default_window_icon->width),
                              static_cast<std::uint32_t>(context.default_window_icon->height),
                              std::move(context.default_window_icon->pixels)};
  }
  config.permits = window_may;
  configure_host_from_environment(config);
  return config;
}

std::optional<platform::AppConfig> create_host_config() { return create_host_config_serving(lookup_asset); }

}  // namespace hc::main
