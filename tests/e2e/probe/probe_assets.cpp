// The front end of halcyra-probe, the program as the standings end-to-end tests run it on
// the desktop: the program's own bundle, with the test-only reporter
// (tests/e2e/probe/standings_report.js, read from the source tree) added to the standings
// page right after the page runtime's scripts, so that it sees every frame before and after
// the page's own handler. Everything else is served as the program serves it.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "bundles/hc_bundle_ui.h"
#include "assets/lookup.h"

namespace hc::app {

namespace {

constexpr std::string_view kReporterPath = "test/standings_report.js";
constexpr std::string_view kReporterTag = "<script src=\"../test/standings_report.js\"></script>";
constexpr std::string_view kAfterRuntime = "<script src=\"../shared/lang.js\"></script>";

std::string read_reporter() {
  std::ifstream in(HC_PROBE_SCRIPT, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<assets::ResolvedAsset> lookup_asset(std::string_view path) {
  if (path == kReporterPath) return assets::ResolvedAsset{read_reporter(), "text/javascript"};
  std::optional<assets::ResolvedAsset> asset = assets::lookup_asset_in(bundles::hc_bundle_ui(), path);
  if (!asset || asset->mime != "text/html" || !path.starts_with("widgets/standings")) return asset;
  std::string& html = asset->bytes;
  std::size_t at = html.find(kAfterRuntime);
  if (at != std::string::npos) {
    html.insert(at + kAfterRuntime.size(), kReporterTag);
  } else if ((at = html.rfind("</body>")) != std::string::npos) {
    html.insert(at, kReporterTag);
  }
  return asset;
}

}  // namespace hc::app
