// The pages' copy of each frame: parse the frame text back and write it with sorted keys,
// 60 times a second. Measured on a 64-car frame against the first thing a C++ programmer
// reaches for, nlohmann::json parse + dump of the same text.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "text/json.h"

namespace {

// Numbers in the frame's form: at most four decimals, no exponent.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A frame of the builder's shape: every root key, "car", "player" with its four tyres, and
// 64 car objects, keys in the builder's order (not sorted).
std::string make_frame(int cars) {
  std::string f = "{\"connected\":true,\"demo\":false,\"sessionType\":\"RACE\",\"sessionTimeRemain\":1834.2167,"
                  "\"sessionLapsTotal\":null,\"sessionTimeTotal\":2400,\"sessionTimeOfDay\":52234.5,"
                  "\"airTemp\":25.4801,\"trackTemp\":39.7312,\"humidity\":0.45,\"precipitation\":0,"
                  "\"trackWetness\":1,\"incidents\":2,\"incidentLimit\":null,\"sessionFlags\":268697600,"
                  "\"pitSpeedKmh\":80,\"fastRepairsLimit\":0,\"trackName\":\"Circuit de Spa-Francorchamps\","
                  "\"trackLengthM\":6930,\"tires\":[\"Hard\",\"Wet\"],"
                  "\"car\":{\"redlineRpm\":8500,\"shiftRpm\":8050,\"gearCount\":6,\"fuelMaxL\":104},"
                  "\"player\":{\"carIdx\":10,\"speed\":61.2345,\"rpm\":7421.5527,\"throttle\":0.9812,"
                  "\"brake\":0,\"fuelLevel\":48.1234,\"lapDistPct\":0.4321,\"lapCurrent\":61.0167,"
                  "\"deltaBest\":-0.2345,\"yawNorth\":2.1234,\"windDir\":6.2832,\"windVel\":0.8942,"
                  "\"steer\":-0.1234,\"steerMax\":7.8539,\"clutch\":1,\"throttleRaw\":0.9812,\"pitSvFuel\":0,"
                  "\"pitRepairLeft\":0,\"pitOptRepairLeft\":0,\"gear\":4,\"lap\":7,\"lapLast\":139.0647,"
                  "\"lapBest\":138.7722,\"refLap\":138.7722,\"deltaBestOk\":true,\"carLeftRight\":1,"
                  "\"abs\":false,\"inGarage\":false,\"engineWarnings\":0,\"pitSvFlags\":0,"
                  "\"fastRepairsUsed\":0,\"tyres\":{";
  const char* corners[] = {"lf", "rf", "lr", "rr"};
  for (int c = 0; c < 4; ++c) {
    if (c) f += ",";
    f += "\"" + std::string(corners[c]) + "\":{\"t\":[" + num(81.1234 + c) + "," + num(83.5678 + c) + "," +
         num(85.9012 + c) + "],\"w\":[" + num(0.9876 - c * 0.01) + "," + num(0.9765 - c * 0.01) + "," +
         num(0.9654 - c * 0.01) + "],\"p\":" + num(172.3456 + c) + "}";
  }
  f += "},\"onPitRoad\":false},\"cars\":[";
  for (int i = 0; i < cars; ++i) {
    if (i) f += ",";
    f += "{\"idx\":" + std::to_string(i) + ",\"name\":\"J\xC3\xA9r\xC3\xB4me-Alexandre Van Der Lastname-\xC3\x98stergaard " + std::to_string(i) +
         "\",\"carName\":\"Mercedes-AMG GT3 2020 Evo II Customer Racing Spec Edition (" + std::to_string(i % 9) + ")\",\"number\":\"" + std::to_string(100 + i) +
         "\",\"classId\":2708,\"classColor\":\"#FFDA59\",\"className\":\"Hosted All Cars GT3 Pro-Am Class B\",\"iRating\":" +
         std::to_string(1200 + 37 * i) + ",\"license\":\"A 4.99\",\"licColor\":\"#0153DB\",\"isPaceCar\":" +
         (i == 0 ? "true" : "false") + ",\"isPlayer\":" + (i == 10 ? "true" : "false") +
         ",\"pos\":" + std::to_string(i) + ",\"classPos\":" + std::to_string(i) +
         ",\"startPos\":" + std::to_string(i + 1) + ",\"classStartPos\":" + std::to_string(i + 1) +
         ",\"lap\":7,\"lapDistPct\":" + num(0.01234567 * i + 0.04561234) + ",\"lastLap\":" + num(139.0647 + i * 0.11731234) +
         ",\"bestLap\":" + num(138.7722 + i * 0.09171234) + ",\"onPit\":false,\"f2Time\":" + num(i * 1.23456789 + 0.00012345) +
         ",\"estTime\":" + num(60.43217 + i * 0.012345) + ",\"tire\":0}";
  }
  f += "]}";
  return f;
}

const std::string& frame64() {
  static const std::string f = make_frame(64);
  return f;
}

void BM_Parse(benchmark::State& state) {
  const std::string& text = frame64();
  for (auto _ : state) {
    hc::text::json::Document doc;
    bool ok = hc::text::json::parse(text, doc);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse);

void BM_WriteSorted(benchmark::State& state) {
  const std::string& text = frame64();
  hc::text::json::Document doc;
  hc::text::json::parse(text, doc);
  std::string out;
  for (auto _ : state) {
    out.clear();
    hc::text::json::write_sorted(doc, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteSorted);

// The hot path as the loop and the host run it: a fresh document and a fresh output text
// for every frame.
void BM_ParseAndWriteSorted(benchmark::State& state) {
  const std::string& text = frame64();
  for (auto _ : state) {
    hc::text::json::Document doc;
    hc::text::json::parse(text, doc);
    std::string out;
    hc::text::json::write_sorted(doc, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndWriteSorted);

void BM_BaselineNlohmannParseDump(benchmark::State& state) {
  const std::string& text = frame64();
  for (auto _ : state) {
    std::string out = nlohmann::json::parse(text).dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BaselineNlohmannParseDump);

}  // namespace

int main(int argc, char** argv) {
  // The frame's size and a check that both paths give the same sorted text.
  hc::text::json::Document doc;
  std::string ours;
  bool ok = hc::text::json::parse(frame64(), doc);
  if (ok) hc::text::json::write_sorted(doc, ours);
  std::string theirs = nlohmann::json::parse(frame64()).dump();
  std::printf("frame: %zu bytes, 64 cars; sorted output %s the baseline's\n", frame64().size(),
              ok && ours == theirs ? "equals" : "DIFFERS FROM");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
