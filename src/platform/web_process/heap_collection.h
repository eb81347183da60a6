// In the web process: the script engine collects its whole heap every kFullCollectionEvery
// (kWholeHeapCollection in platform/webkit_workarounds.h).
//
// Benchmarks only: when the host asks for frame counts, each collection also writes one line
// on the standard error stream: kCollectionLine, the monotonic time in microseconds when it
// started, how long it took and the CPU time it took on its thread, in microseconds (the
// shell's halcyra-shown gaps are on the same clock, so a benchmark can tell the gaps a
// collection caused).
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace hc::platform::web_process {

// Starts the collections in the pages of `extension`'s process, where the WebKitGTK release
// is one the workaround is for and the engine's collection is found; else says on stderr
// why not. `write_times`: each collection writes its line.
void start_whole_heap_collection(WebKitWebExtension* extension, bool write_times);

}  // namespace hc::platform::web_process
