// halcyra-probe: the program as the desktop end-to-end tests and benchmarks run it. Its
// front end is the program's own, with a test-only reporter (read from tests/e2e/probe/ in
// the source tree) added to some pages right after the page runtime's scripts, so that it
// sees every frame before and after the page's own handler: standings_report.js in the
// standings page, manager_report.js in the overlay manager. Everything else is served as
// the program serves it.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "main/front_end.h"
#include "main/startup.h"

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

std::optional<hc::assets::ResolvedAsset> probe_asset(std::string_view path) {
  for (const Reporter& r : kReporters) {
    if (path == r.script) return hc::assets::ResolvedAsset{read_reporter(r.file), "text/javascript"};
  }
  std::optional<hc::assets::ResolvedAsset> asset = hc::main::lookup_asset(path);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  hc::main::end_process(
      hc::main::run_program(std::move(args), [] { return hc::main::create_host_config_serving(probe_asset); }));
}
