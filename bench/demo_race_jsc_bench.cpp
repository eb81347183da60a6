// The demo race of the page runtime in JavaScriptCore, the script engine of the desktop
// program's web views (WebKitGTK): the pre-run that a page pays when its demo race is
// created, cold (a fresh virtual machine each time, as every new page has) and warm (later
// races in the same machine), and one step with its frame.
//
//   demo_race_jsc_bench [--runtime=PATH] [benchmark flags]
//   demo_race_jsc_bench --frames [--shared] [--runtime=PATH] [--steps=N]
//
// --runtime names the runtime file (default: /shared/halcyra.js as the build joined it for
// the program), so that two versions can be compared. --frames prints, for the first N frames after the
// pre-run (default 100,000), a digest of their JSON text every 10,000 frames: two runtime
// versions whose lines agree produced the same frames, byte for byte. With --shared the
// race is that of a second live preview of the overlay manager, which starts from the
// pre-run a first preview left on the manager's window; its lines must equal those
// without.
//
// Besides the cold pre-run of a page of its own, BM_PreRunShared times the start of such a
// second preview.
#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_runtime_path = HC_RUNTIME_JS;
std::string g_runtime;

// Just enough of a page's window for the runtime to load outside a page, with its test hook;
// as a preview, the page is in embed mode in a frame of another window.
constexpr const char* kWindow =
    "var window = globalThis; window.__HC_TEST__ = {}; window.navigator = { language: 'en' };"
    "window.location = { search: '', protocol: 'file:' }; window.addEventListener = function () {};"
    "window.setTimeout = function () {};";
constexpr const char* kPreviewWindow =
    "var window = globalThis; window.__HC_TEST__ = {}; window.navigator = { language: 'en' };"
    "window.location = { search: '?embed', protocol: 'file:' }; window.addEventListener = function () {};"
    "window.setTimeout = function () {}; window.parent = {};";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Evaluates code; a script error ends the program with its message.
JSCValue* evaluate(JSCContext* context, const std::string& code) {
  JSCValue* value = jsc_context_evaluate(context, code.c_str(), static_cast<gssize>(code.size()));
  if (JSCException* error = jsc_context_get_exception(context)) {
    std::fprintf(stderr, "script error: %s\n", jsc_exception_report(error));
    std::exit(1);
  }
  return value;
}

// A fresh virtual machine and context with the runtime loaded.
JSCContext* fresh_context(bool preview = false) {
  JSCVirtualMachine* vm = jsc_virtual_machine_new();
  JSCContext* context = jsc_context_new_with_virtual_machine(vm);
  g_object_unref(vm);
  g_object_unref(evaluate(context, preview ? kPreviewWindow : kWindow));
  g_object_unref(evaluate(context, g_runtime));
  return context;
}

double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PreRunCold(benchmark::State& state) {
  for (auto _ : state) {
    JSCContext* context = fresh_context();
    state.SetIterationTime(seconds_of([&] { g_object_unref(evaluate(context, "window.__HC_TEST__.createDemo(); 0")); }));
    g_object_unref(context);
  }
}
BENCHMARK(BM_PreRunCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_PreRunShared(benchmark::State& state) {
  for (auto _ : state) {
    JSCContext* context = fresh_context(true);
    g_object_unref(evaluate(context, "window.__HC_TEST__.createDemo(); 0"));  // the first preview
    state.SetIterationTime(seconds_of([&] { g_object_unref(evaluate(context, "window.__HC_TEST__.createDemo(); 0")); }));
    g_object_unref(context);
  }
}
BENCHMARK(BM_PreRunShared)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_PreRunWarm(benchmark::State& state) {
  JSCContext* context = fresh_context();
  for (int i = 0; i < 5; ++i) g_object_unref(evaluate(context, "window.__HC_TEST__.createDemo(); 0"));
  for (auto _ : state) g_object_unref(evaluate(context, "window.__HC_TEST__.createDemo(); 0"));
  g_object_unref(context);
}
BENCHMARK(BM_PreRunWarm)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_StepWithFrame(benchmark::State& state) {
  JSCContext* context = fresh_context();
  g_object_unref(evaluate(context, "var demo = window.__HC_TEST__.createDemo(); 0"));
  g_object_unref(evaluate(context, "for (var i = 0; i < 20000; i++) demo.step(1 / 60); 0"));
  for (auto _ : state) g_object_unref(evaluate(context, "demo.step(1 / 60); 0"));
  g_object_unref(context);
}
BENCHMARK(BM_StepWithFrame)->Unit(benchmark::kMicrosecond);

int print_frame_digests(long steps, bool shared) {
  JSCContext* context = fresh_context(shared);
  if (shared) g_object_unref(evaluate(context, "window.__HC_TEST__.createDemo(); 0"));  // the first preview
  const std::string code =
      "(function (steps) { var demo = window.__HC_TEST__.createDemo(); var h = 2166136261; var out = [];"
      "  for (var i = 1; i <= steps; i++) { var s = JSON.stringify(demo.step(1 / 60));"
      "    for (var j = 0; j < s.length; j++) { h ^= s.charCodeAt(j); h = Math.imul(h, 16777619) >>> 0; }"
      "    if (i % 10000 === 0 || i === steps) out.push(i + ' ' + h.toString(16)); }"
      "  return out.join('\\n'); })(" + std::to_string(steps) + ")";
  JSCValue* lines = evaluate(context, code);
  char* text = jsc_value_to_string(lines);
  std::printf("%s\n", text);
  g_free(text);
  g_object_unref(lines);
  g_object_unref(context);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  bool frames = false;
  bool shared = false;
  long steps = 100000;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runtime=", 10) == 0) g_runtime_path = argv[i] + 10;
    else if (std::strcmp(argv[i], "--frames") == 0) frames = true;
    else if (std::strcmp(argv[i], "--shared") == 0) shared = true;
    else if (std::strncmp(argv[i], "--steps=", 8) == 0) steps = std::atol(argv[i] + 8);
    else rest.push_back(argv[i]);
  }
  g_runtime = read_file(g_runtime_path);
  if (g_runtime.empty()) {
    std::fprintf(stderr, "cannot read %s\n", g_runtime_path.c_str());
    return 1;
  }
  if (frames) return print_frame_digests(steps, shared);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
