// The application context: everything the web-view host needs to know about this
// application that is fixed when the program is built. Its values come from config/app.json
// (the one source of the identity); the front end and the icons are compiled in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "assets/bundle.h"
#include "main/identity.h"
#include "main/window_icon.h"

namespace hc::main {

struct ContextConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view frontend_dist;               // the folder compiled into the bundle
  std::span<const std::string_view> bundle_icons;
  bool global_script_object = false;            // the script bridge is injected into every page
};

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::string_view pre_release;     // empty: none
  std::string_view build_metadata;  // empty: none
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]" with numbers without leading zeros; nothing otherwise.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageDescription {
  std::string_view name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct AppContext {
  ContextConfig config;
  assets::AssetBundle assets;
  std::optional<RgbaImage> default_window_icon;  // absent when the icon cannot be decoded
  PackageDescription package;
  // The window permissions are compiled-in data: main/permissions.h.
};

// Builds the context over the front end `assets`. Cannot fail on valid build output; a
// failure to make the default window icon only leaves it out.
AppContext create_app_context(const assets::AssetBundle& assets);

// The default window icon from an icon file: its kDefaultWindowIconSize image.
std::optional<RgbaImage> default_window_icon_from(std::string_view ico);

}  // namespace hc::main
