// Parsing the session-information text of a real race weekend (Spa, 44 KB), as the telemetry
// loop does whenever the simulator publishes a new one.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "irsdk/session_info.h"

namespace {

const std::string& spa_text() {
  static const std::string text = [] {
    std::ifstream in(HC_TESTDATA_DIR "/irsdk/spa_race_session.yaml", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return text;
}

void BM_ParseSpaSessionText(benchmark::State& state) {
  const std::string& text = spa_text();
  for (auto _ : state) {
    hc::irsdk::SessionData data = hc::irsdk::parse_session_info(text);
    benchmark::DoNotOptimize(data.drivers.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSpaSessionText);

}  // namespace

BENCHMARK_MAIN();
