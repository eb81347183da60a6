// In the web process: the script engine collects its whole heap every kFullCollectionEvery
// (kWholeHeapCollection in platform/webkit_workarounds.h).
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace hc::platform::web_process {

// Starts the collections in the pages of `extension`'s process, where the WebKitGTK release
// is one the workaround is for and the engine's collection is found; else says on stderr
// why not.
void start_whole_heap_collection(WebKitWebExtension* extension);

}  // namespace hc::platform::web_process
