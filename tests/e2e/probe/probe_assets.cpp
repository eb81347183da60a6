// The front end of halcyra-probe, the program as the desktop end-to-end tests run it: the
// program's own bundle, with a test-only reporter (read from tests/e2e/probe/ in the source
// tree) added to some pages right after the page runtime's scripts, so that it sees every
// frame before and after the page's own handler: standings_report.js in the standings page,
// manager_report.js in the overlay manager. Everything else is served as the program
// serves it.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "bundles/hc_bundle_ui.h"
#include "main/assets.h"

namespace hc::app {

namespace {

struct Reporter {
  std::string_view page;    // the pages whose path starts so
  std::string_view script;  // the reporter's own path, as the page asks for it
  std::string_view file;    // its file in tests/e2e/probe/
};

constexpr Reporter kReporters[] = {
    {"widgets/standings", "test/standings_report.js", "standings_report.js"},
    {"settings/index", "test/manager_report.js", "manager_report.js"},
};
constexpr std::string_view kAfterRuntime = "<script src=\"../shared/lang.js\"></script>";

std::string read_reporter(std::string_view file) {
  std::ifstream in(std::string(HC_PROBE_DIR) + "/" + std::string(file), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<ResolvedAsset> lookup_asset(std::string_view path) {
  for (const Reporter& r : kReporters) {
    if (path == r.script) return ResolvedAsset{read_reporter(r.file), "text/javascript"};
  }
  std::optional<ResolvedAsset> asset = lookup_asset_in(bundles::hc_bundle_ui(), path);
  if (!asset || asset->mime != "text/html") return asset;
  for (const Reporter& r : kReporters) {
    if (!path.starts_with(r.page)) continue;
    const std::string tag = "<script src=\"../" + std::string(r.script) + "\"></script>";
    std::string& html = asset->bytes;
    std::size_t at = html.find(kAfterRuntime);
    if (at != std::string::npos) {
      html.insert(at + kAfterRuntime.size(), tag);
    } else if ((at = html.rfind("</body>")) != std::string::npos) {
      html.insert(at, tag);
    }
  }
  return asset;
}

}  // namespace hc::app
