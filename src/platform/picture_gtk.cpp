// The picture of a transparent window (the widget windows).
//
// Without acceleration, and with it too while its DMA-BUF renderer is off (as the host has
// it), WebKitGTK keeps each view's picture in our (UI) process, in a backing store: a cairo
// image surface into which every update from the web process is painted, one
// rectangle at a time, and which the view paints onto its window. Up to WebKitGTK 2.50 (the
// version Debian 12 ships) those rectangles are blended OVER the store's old pixels instead of
// replacing them (ShareableBitmap::paint with Skia ignores CompositeOperator::Copy; mended in
// WebKit after 2.50). On an opaque page that does not show; on a transparent one every pixel
// that becomes more transparent keeps its old colour: a page that hides leaves its last
// picture on the desktop, a shorter text leaves the end of the longer one, and a
// semi-transparent row darkens with every repaint.
//
// The mend works on the store itself, at the three cairo calls WebKit makes around it, which
// this program takes over (the real calls still run; only stores of transparent views change):
//   cairo_surface_flush(store)            WebKit is about to paint an update into the store:
//                                         its pixels are moved aside and the store cleared, so
//                                         the update lands on transparent pixels, where
//                                         blending over and replacing give the same pixels;
//   cairo_surface_mark_dirty_rectangle    WebKit painted one rectangle of the update: it is
//                                         noted (and the surface known as a store);
//   cairo_set_source_surface(cr, store)   the store is read (painted onto the window): every
//                                         pixel outside the update's rectangles is put back.
// A surface counts as a store once WebKit marks a rectangle of it dirty (its first update
// lands on the zeroed store and is exact as it is); a store the view of an opaque window
// paints is left alone. A frame so costs the view's own paint of what changed plus three
// plain copies of its store, never a repaint of the whole view. Where WebKit shows a view
// another way (no such store), nothing here runs. With a WebKitGTK that replaces the pixels
// (after 2.50) the mend can go; the window's clearing stays.
#include "platform/host_gtk.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace hc::platform {

namespace gtk {

namespace {

struct StoreState {
  bool opaque_view = false;  // painted by the view of an opaque window: never touched
  bool updating = false;     // cleared for an update whose rectangles are being noted
  std::vector<unsigned char> saved;               // the pixels before the update
  std::vector<cairo_rectangle_int_t> painted;     // the update's rectangles, in pixels
};

enum class ViewDrawing { Idle, Transparent, Opaque };

cairo_user_data_key_t store_key;
pthread_t main_thread;
bool mending = false;                        // set once the first window asks for it
ViewDrawing drawing = ViewDrawing::Idle;     // a view is painting itself right now
int updates_open = 0;                        // stores cleared and not yet put back

using FlushFn = void (*)(cairo_surface_t*);
using MarkDirtyFn = void (*)(cairo_surface_t*, int, int, int, int);
using SetSourceFn = void (*)(cairo_t*, cairo_surface_t*, double, double);

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
FlushFn real_flush() {
  static FlushFn fn = real<FlushFn>("cairo_surface_flush");
  return fn;
}
MarkDirtyFn real_mark_dirty() {
  static MarkDirtyFn fn = real<MarkDirtyFn>("cairo_surface_mark_dirty_rectangle");
  return fn;
}
SetSourceFn real_set_source() {
  static SetSourceFn fn = real<SetSourceFn>("cairo_set_source_surface");
  return fn;
}

bool on_main_thread() { return mending && pthread_equal(pthread_self(), main_thread); }

// Whether the code at `address` is WebKit's own.
bool in_webkit(const void* address) {
  static const void* webkit_base = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<const void*>(&webkit_web_view_new), &info) ? info.dli_fbase : nullptr;
  }();
  Dl_info info{};
  return webkit_base && dladdr(address, &info) && info.dli_fbase == webkit_base;
}

bool is_argb_image(cairo_surface_t* surface) {
  return surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
         cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
}

StoreState* store_of(cairo_surface_t* surface) {
  return surface ? static_cast<StoreState*>(cairo_surface_get_user_data(surface, &store_key)) : nullptr;
}

void forget_store(void* data) {
  auto* store = static_cast<StoreState*>(data);
  if (store->updating) --updates_open;
  delete store;
}

StoreState& make_store(cairo_surface_t* surface) {
  if (StoreState* store = store_of(surface)) return *store;
  auto* store = new StoreState;
  if (cairo_surface_set_user_data(surface, &store_key, store, forget_store) != CAIRO_STATUS_SUCCESS) {
    delete store;
    static StoreState ignored;  // out of memory in cairo: the surface stays as WebKit paints it
    ignored.opaque_view = true;
    return ignored;
  }
  return *store;
}

void begin_update(cairo_surface_t* surface, StoreState& store) {
  unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data) return;
  std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                     static_cast<std::size_t>(cairo_image_surface_get_height(surface));
  store.saved.assign(data, data + size);
  std::memset(data, 0, size);
  store.painted.clear();
  store.updating = true;
  ++updates_open;
}

// Every pixel outside the update's rectangles gets its colour from before the update again.
void put_back(cairo_surface_t* surface, StoreState& store) {
  store.updating = false;
  --updates_open;
  unsigned char* data = cairo_image_surface_get_data(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  if (!data || store.saved.size() != static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) return;
  std::vector<std::pair<int, int>> spans;  // painted [from, to) of one row
  for (int y = 0; y < height; ++y) {
    unsigned char* row = data + static_cast<std::size_t>(y) * stride;
    const unsigned char* old = store.saved.data() + static_cast<std::size_t>(y) * stride;
    spans.clear();
    for (const cairo_rectangle_int_t& r : store.painted) {
      if (y >= r.y && y < r.y + r.height) spans.emplace_back(r.x, r.x + r.width);
    }
    if (spans.empty()) {
      std::memcpy(row, old, static_cast<std::size_t>(width) * 4);
      continue;
    }
    std::sort(spans.begin(), spans.end());
    int x = 0;
    for (const auto& [from, to] : spans) {
      if (from > x) std::memcpy(row + x * 4, old + x * 4, static_cast<std::size_t>(from - x) * 4);
      x = std::max(x, to);
    }
    if (x < width) std::memcpy(row + x * 4, old + x * 4, static_cast<std::size_t>(width - x) * 4);
  }
  store.painted.clear();
  real_mark_dirty()(surface, 0, 0, width, height);
}

gboolean on_view_draw(GtkWidget*, cairo_t*, gpointer data) {
  drawing = static_cast<GtkWindowState*>(data)->options.transparent ? ViewDrawing::Transparent : ViewDrawing::Opaque;
  return FALSE;
}

gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer) {
  drawing = ViewDrawing::Idle;
  return FALSE;
}

// A transparent window starts each paint from clear pixels; its view paints over all of it.
gboolean on_draw_transparent_window(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

void clear_before_view(GtkWindowState& window) {
  g_signal_connect(window.window, "draw", G_CALLBACK(on_draw_transparent_window), &window);
}

void mend_view_updates(GtkWindowState& window) {
  if (!mending) {
    main_thread = pthread_self();
    mending = true;
  }
  g_signal_connect(window.view, "draw", G_CALLBACK(on_view_draw), &window);
  g_signal_connect_after(window.view, "draw", G_CALLBACK(on_view_drawn), &window);
}

}  // namespace gtk

}  // namespace hc::platform

using namespace hc::platform::gtk;

// The cairo calls taken over (see the top of this file); each runs the real one.
extern "C" {

void cairo_surface_flush(cairo_surface_t* surface) {
  real_flush()(surface);
  if (!on_main_thread()) return;
  StoreState* store = store_of(surface);
  if (!store || store->opaque_view || !is_argb_image(surface) || !in_webkit(__builtin_return_address(0))) return;
  if (store->updating) put_back(surface, *store);
  begin_update(surface, *store);
}

void cairo_surface_mark_dirty_rectangle(cairo_surface_t* surface, int x, int y, int width, int height) {
  if (on_main_thread() && is_argb_image(surface) && in_webkit(__builtin_return_address(0))) {
    StoreState& store = make_store(surface);
    if (store.updating) store.painted.push_back({x, y, width, height});
  }
  real_mark_dirty()(surface, x, y, width, height);
}

void cairo_set_source_surface(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
  if ((updates_open > 0 || drawing != ViewDrawing::Idle) && on_main_thread()) {
    if (StoreState* store = store_of(surface)) {
      if (store->updating) put_back(surface, *store);
      if (drawing == ViewDrawing::Opaque && !store->opaque_view) {
        store->opaque_view = true;
        std::vector<unsigned char>().swap(store->saved);
      }
    }
  }
  real_set_source()(cr, surface, x, y);
}

}  // extern "C"
