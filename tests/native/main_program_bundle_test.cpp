// The program's own bundle: the files of ui/ as compiled in.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bundles/hc_bundle_ui.h"
#include "main/front_end.h"
#include "main/identity.h"
#include "app_config_data.h"
#include "stream/server.h"

namespace hc::main {
namespace {

using assets::AssetBundle;
using assets::AssetEntry;
using assets::ResolvedAsset;
using assets::decompress_asset;
using assets::find_asset;

// Keys begin with a slash, as in the bundle. A set drops a repeated key silently, which the count
// in the test below brings to light.
const std::set<std::string> kAssetKeys = {
    "/settings/index.html", "/preview.html", "/widgets/standings.html", "/widgets/relative.html",
    "/widgets/telemetry.html", "/widgets/radar.html", "/widgets/fuel.html", "/widgets/wind.html",
    "/widgets/inputs.html", "/widgets/inputgraph.html", "/widgets/tyres.html", "/widgets/flags.html",
    "/widgets/pitstop.html", "/widgets/session.html", "/widgets/rivals.html", "/widgets/h2h.html",
    "/widgets/setupcover.html",
    "/shared/halcyra.js", "/shared/stream_relay.js", "/shared/lang.js", "/shared/events.js", "/shared/roadmap.js",
    "/shared/theme.css", "/shared/timing_table.css",
    "/assets/fonts/Archivo-Regular.ttf", "/assets/fonts/Archivo-SemiBold.ttf", "/assets/fonts/Archivo-Bold.ttf",
    "/assets/fonts/Archivo-ExtraBold.ttf", "/assets/fonts/Archivo_Condensed-Bold.ttf",
    "/assets/fonts/BigShoulders-Regular.ttf", "/assets/fonts/BigShoulders-Bold.ttf",
    "/assets/fonts/Inter-Regular.otf", "/assets/fonts/Inter-SemiBold.otf", "/assets/fonts/Inter-Bold.otf",
    "/assets/fonts/Inter-ExtraBold.otf",
    "/assets/fonts/licenses/BigShoulders-OFL.txt", "/assets/fonts/licenses/Inter-OFL.txt",
    "/assets/fonts/licenses/README.txt", "/assets/brands/README.txt",
    "/assets/img/halcyra_logo.png", "/assets/img/hc_mark.png", "/assets/img/hc_mark_small.png",
    "/assets/img/team_logo.png", "/assets/icons/fastest_lap.png", "/assets/tyres/tyre_s.png",
    "/assets/tyres/tyre_m.png", "/assets/tyres/tyre_h.png", "/assets/tyres/tyre_i.png", "/assets/tyres/tyre_w.png",
};

// The type follows from what stands after the last dot: "/widgets/fuel.html" gives "html" and so
// text/html. An extension not named here falls through to the font type, so a new kind of asset
// needs its own line.
std::string expected_mime(std::string_view key) {
  std::string_view ext = key.substr(key.rfind('.') + 1);
  if (ext == "html") return "text/html";
  if (ext == "js") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "txt") return "text/plain";
  if (ext == "png") return "image/png";
  return "application/font-sfnt";  // ttf, otf
}

// The bundle holds exactly the listed keys, each once, and each resolves with the type its
// kind calls for.
TEST(ProgramBundle, HoldsExactlyTheListedAssetsEachWithItsType) {
  // Adding or removing an asset means changing this number together with the list.
  ASSERT_EQ(kAssetKeys.size(), 49u);
  const AssetBundle& bundle = bundles::hc_bundle_ui();
  // Collects the keys met in the bundle. The loop finds unknown and repeated ones, and the
  // comparison after it finds those that are listed but absent.
  std::set<std::string> embedded;
  for (std::size_t i = 0; i < bundle.count; ++i) {
    const std::string key(bundle.entries[i].key);
    SCOPED_TRACE(key);
    EXPECT_TRUE(kAssetKeys.count(key)) << "not an asset of the program";
    EXPECT_TRUE(embedded.insert(key).second) << "embedded twice";
    // lookup_asset takes the path without its leading slash, so "/preview.html" is asked for as
    // "preview.html".
    std::optional<ResolvedAsset> asset = lookup_asset(key.substr(1));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->mime, expected_mime(key));
    // The size recorded in the entry has to be that of the bytes handed out, after any
    // decompression.
    EXPECT_EQ(asset->bytes.size(), bundle.entries[i].size);
  }
  EXPECT_EQ(embedded, kAssetKeys);
  EXPECT_FALSE(lookup_asset(""));  // there is no "/index.html"
  EXPECT_FALSE(lookup_asset("index.html"));
}

// The page runtime gets the version and the livestream address when the pages are joined;
// they must be the ones the program is built with (config/app.json).
TEST(ProgramBundle, ThePageRuntimeCarriesTheProgramsVersionAndStreamAddress) {
  // Read straight from the bundle, where the key keeps its slash, and unpacked by hand.
  const AssetEntry* entry = find_asset(bundles::hc_bundle_ui(), "/shared/halcyra.js");
  ASSERT_NE(entry, nullptr);
  std::optional<std::string> script = decompress_asset(*entry);
  ASSERT_TRUE(script);
  // The search is for the exact source text, quotes and semicolon included, so merely reformatting
  // that line of the script fails the test.
  const std::string version = "const VERSION = '" + std::string(kVersion) + "';";
  // Address and port come from the same constants the program is built with, so a script joined
  // with older values is noticed.
  const std::string url = "const STREAM_URL = 'http://" + std::string(config::kStreamAddress) + ":" +
                          std::to_string(config::kStreamPort) + "';";
  EXPECT_NE(script->find(version), std::string::npos) << "expected " << version;
  EXPECT_NE(script->find(url), std::string::npos) << "expected " << url;
}

}  // namespace
}  // namespace hc::main
