// GLib's objects and memory with one owner: a GObject reference is dropped once
// (g_object_unref), a GLib-allocated block freed once (g_free), when the owner goes or is
// reset. Moving hands them on.
//
//   GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_data(...));
//   webkit_uri_scheme_request_finish(request, stream.get(), size, type);  // it takes its own
#pragma once

#include <memory>

#include <glib-object.h>

namespace hc::platform {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer block) const { g_free(block); }
};

// One reference to a GObject (or to any type derived from it).
template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

// A block from g_malloc, g_strdup and the like (for text: GlibText).
template <typename T>
using GlibOwned = std::unique_ptr<T, GFree>;
using GlibText = GlibOwned<char>;

}  // namespace hc::platform
