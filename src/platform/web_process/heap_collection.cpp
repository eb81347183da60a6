// The engine's whole-heap collection every kFullCollectionEvery. Each frame the pages hold
// when a young-generation collection runs moves to the old generation, where only a full
// collection frees it; with sixty frames a second the engine let about 100 MB of dead frames
// pile up, for minutes, before its first full collection (JavaScriptCore in WebKitGTK 2.50;
// one collection of the 15 MB live heap takes about 11 ms).
#include "heap_collection.h"

#include <dlfcn.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>

#include <JavaScriptCore/JavaScript.h>

#include "platform/webkit_workarounds.h"

namespace hc::platform::web_process {

namespace {

constexpr guint kFullCollectionEvery = 10;  // seconds
constexpr const char* kCollectionLine = "halcyra-collection";
bool writing_times = false;
// The engine's synchronous whole-heap collection: exported for WebKit's own tests and not in
// its headers, so it is looked up when the extension starts.
constexpr const char* kFullCollectionSymbol = "JSSynchronousGarbageCollectForDebugging";
using FullCollection = void (*)(JSContextRef);
FullCollection full_collection = nullptr;
// The pages of this process, by id; the collection runs in the script context of one of them
// (they all share one virtual machine).
std::set<guint64> pages_seen;

// The calling thread's CPU time in microseconds: what a collection costs, which its length
// on a busy machine (the thread waiting for a core) does not show.
gint64 thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return gint64{now.tv_sec} * G_USEC_PER_SEC + now.tv_nsec / 1000;
}

gboolean collect_whole_heap(gpointer data) {
  auto* extension = static_cast<WebKitWebExtension*>(data);
  for (auto id = pages_seen.begin(); id != pages_seen.end();) {
    WebKitWebPage* page = webkit_web_extension_get_page(extension, *id);
    if (!page) {
      id = pages_seen.erase(id);
      continue;
    }
    // Marked deprecated in WebKitGTK 2.50 (the API after 4.1 drops web-process access to
    // frames), and still the way this API reaches a page's script context.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
#pragma GCC diagnostic pop
    if (context) {
      gint64 start = g_get_monotonic_time();
      gint64 start_cpu = thread_cpu_time();
      full_collection(context);
      if (writing_times) {
        std::fprintf(stderr, "%s %" G_GINT64_FORMAT " %" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n", kCollectionLine,
                     start, g_get_monotonic_time() - start, thread_cpu_time() - start_cpu);
      }
      break;
    }
    ++id;
  }
  return G_SOURCE_CONTINUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  pages_seen.insert(webkit_web_page_get_id(page));
}

}  // namespace

void start_whole_heap_collection(WebKitWebExtension* extension, bool write_times) {
  workarounds::Version running{webkit_get_major_version(), webkit_get_minor_version()};
  if (!workarounds::applies(workarounds::kWholeHeapCollection, running)) return;
  full_collection = reinterpret_cast<FullCollection>(::dlsym(RTLD_DEFAULT, kFullCollectionSymbol));
  if (!full_collection) {
    workarounds::not_applied(workarounds::kWholeHeapCollection,
                             std::string("the script engine has no ") + kFullCollectionSymbol);
    return;
  }
  writing_times = write_times;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_timeout_add_seconds(kFullCollectionEvery, collect_whole_heap, extension);
}

}  // namespace hc::platform::web_process
