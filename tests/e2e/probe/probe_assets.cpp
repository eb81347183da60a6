// halcyra-probe: the program as the standings end-to-end tests run it on the desktop. Its
// front end is the program's own, with the test-only reporter
// (tests/e2e/probe/standings_report.js, read from the source tree) added to the standings
// page right after the page runtime's scripts, so that it sees every frame before and after
// the page's own handler. Everything else is served as the program serves it.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "main/front_end.h"
#include "main/startup.h"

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

std::optional<hc::assets::ResolvedAsset> probe_asset(std::string_view path) {
  if (path == kReporterPath) return hc::assets::ResolvedAsset{read_reporter(), "text/javascript"};
  std::optional<hc::assets::ResolvedAsset> asset = hc::main::lookup_asset(path);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  hc::main::end_process(
      hc::main::run_program(std::move(args), [] { return hc::main::create_host_config_serving(probe_asset); }));
}
