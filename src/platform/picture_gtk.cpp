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
// this program takes over (the real calls still run; only stores of transparent views change).
// Such a store is kept clear (every pixel transparent), and the window's picture lives in a
// surface of ours beside it:
//   cairo_surface_flush(store)            WebKit is about to paint an update into the store:
//                                         it lands on transparent pixels, where blending over
//                                         and replacing give the same pixels;
//   cairo_surface_mark_dirty_rectangle    WebKit painted one rectangle of the update: it is
//                                         noted (and the surface known as a store);
//   cairo_set_source_surface(cr, store)   the store is read: the update's rectangles are moved
//                                         from the store into the picture (and cleared in the
//                                         store), and a view painting its window is handed the
//                                         picture instead of the store.
// A surface counts as a store once WebKit marks a rectangle of it dirty (its first update
// lands on the zeroed store and is exact as it is); at its next update or paint its pixels
// become the picture and the store is cleared. A store the view of an opaque window paints
// gets its pixels back and is left alone. A frame so costs the view's own paint of what
// changed plus two plain copies of the rectangles it changed, never a pass over the whole
// store. The clear store's pages are given back to the system when it is taken over, so only
// the rows that updates touch take memory. Where WebKit shows a view another way (no such
// store), nothing here runs. The mend is kReplacingUpdates of platform/webkit_workarounds.h:
// with a WebKitGTK it is not for, the views are left as WebKit draws them; the window's
// clearing stays.
#include "platform/host_gtk.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace hc::platform {

namespace gtk {

namespace {

struct StoreState {
  bool opaque_view = false;          // painted by the view of an opaque window: never touched
  cairo_surface_t* picture = nullptr;  // the window's picture, once the store is taken over
  std::vector<cairo_rectangle_int_t> painted;  // rectangles painted into the store since the last move
};

enum class ViewDrawing { Idle, Transparent, Opaque };

cairo_user_data_key_t store_key;
pthread_t main_thread;
bool mending = false;                        // set once the first window asks for it
ViewDrawing drawing = ViewDrawing::Idle;     // a view is painting itself right now
int stores_painted = 0;                      // stores with rectangles not yet moved

using FlushFn = void (*)(cairo_surface_t*);
using MarkDirtyFn = void (*)(cairo_surface_t*, int, int, int, int);
using SetSourceFn = void (*)(cairo_t*, cairo_surface_t*, double, double);

// cairo's own function `name`, which the one taken over here calls. Without it no cairo call
// of the process could be made: the process ends, saying which.
template <typename Fn>
Fn real(const char* name) {
  auto fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  if (!fn) {
    workarounds::not_applied(workarounds::kReplacingUpdates, std::string("cairo's own ") + name + " not found");
    std::abort();
  }
  return fn;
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

// The addresses WebKit's library is loaded at, found once (a lookup per cairo call would cost
// more than the calls themselves).
struct AddressRange {
  std::uintptr_t begin = 0, end = 0;
};

AddressRange webkit_range() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&webkit_web_view_new), &info) || !info.dli_fbase) return {};
  struct Search {
    std::uintptr_t base;
    AddressRange range;
  } search{reinterpret_cast<std::uintptr_t>(info.dli_fbase), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* object, std::size_t, void* data) {
        auto* wanted = static_cast<Search*>(data);
        std::uintptr_t begin = UINTPTR_MAX, end = 0;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const auto& segment = object->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          begin = std::min<std::uintptr_t>(begin, object->dlpi_addr + segment.p_vaddr);
          end = std::max<std::uintptr_t>(end, object->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
        if (begin > wanted->base || wanted->base >= end) return 0;
        wanted->range = {begin, end};
        return 1;
      },
      &search);
  return search.range;
}

// Whether the code at `address` is WebKit's own.
bool in_webkit(const void* address) {
  static const AddressRange webkit = webkit_range();
  auto at = reinterpret_cast<std::uintptr_t>(address);
  return at >= webkit.begin && at < webkit.end;
}

bool is_argb_image(cairo_surface_t* surface) {
  return surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
         cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
}

StoreState* store_of(cairo_surface_t* surface) {
  return surface ? static_cast<StoreState*>(cairo_surface_get_user_data(surface, &store_key)) : nullptr;
}

void forget_painted(StoreState& store) {
  if (!store.painted.empty()) --stores_painted;
  store.painted.clear();
}

void forget_store(void* data) {
  auto* store = static_cast<StoreState*>(data);
  forget_painted(*store);
  if (store->picture) cairo_surface_destroy(store->picture);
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

struct Pixels {
  unsigned char* data;
  int width, height, stride;
};

Pixels pixels_of(cairo_surface_t* surface) {
  return {cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
          cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface)};
}

// The rectangle inside the surface's bounds (empty when it lies outside).
cairo_rectangle_int_t clipped(const cairo_rectangle_int_t& r, const Pixels& p) {
  int x0 = std::clamp(r.x, 0, p.width), y0 = std::clamp(r.y, 0, p.height);
  int x1 = std::clamp(r.x + r.width, 0, p.width), y1 = std::clamp(r.y + r.height, 0, p.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void copy_rectangle(const Pixels& from, const Pixels& to, const cairo_rectangle_int_t& r) {
  for (int y = r.y; y < r.y + r.height; ++y) {
    std::memcpy(to.data + static_cast<std::size_t>(y) * to.stride + static_cast<std::size_t>(r.x) * 4,
                from.data + static_cast<std::size_t>(y) * from.stride + static_cast<std::size_t>(r.x) * 4,
                static_cast<std::size_t>(r.width) * 4);
  }
}

void clear_rectangle(const Pixels& p, const cairo_rectangle_int_t& r) {
  for (int y = r.y; y < r.y + r.height; ++y) {
    std::memset(p.data + static_cast<std::size_t>(y) * p.stride + static_cast<std::size_t>(r.x) * 4, 0,
                static_cast<std::size_t>(r.width) * 4);
  }
}

// Clears every pixel of a store: the whole pages inside it go back to the system (they read
// as zeros, and take memory again only where an update paints), the rest is zeroed.
void clear_all(const Pixels& p) {
  std::size_t size = static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height);
  auto begin = reinterpret_cast<std::uintptr_t>(p.data);
  auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::uintptr_t first = (begin + page - 1) / page * page;
  std::uintptr_t last = (begin + size) / page * page;
  if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
    std::memset(p.data, 0, first - begin);
    std::memset(reinterpret_cast<unsigned char*>(last), 0, begin + size - last);
  } else {
    std::memset(p.data, 0, size);
  }
}

// The store's pixels become the window's picture, and the store is cleared.
void take_over(cairo_surface_t* surface, StoreState& store) {
  Pixels from = pixels_of(surface);
  if (!from.data || from.width <= 0 || from.height <= 0) return;
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, from.width, from.height);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(picture);
    return;
  }
  double scale_x = 1, scale_y = 1;
  cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
  cairo_surface_set_device_scale(picture, scale_x, scale_y);
  Pixels to = pixels_of(picture);
  real_flush()(picture);
  copy_rectangle(from, to, {0, 0, from.width, from.height});
  real_mark_dirty()(picture, 0, 0, from.width, from.height);
  clear_all(from);
  real_mark_dirty()(surface, 0, 0, from.width, from.height);
  forget_painted(store);
  store.picture = picture;
}

// The rectangles painted into the store since the last move go into the picture, and are
// cleared in the store (all copied before any is cleared: they may overlap).
void move_painted(cairo_surface_t* surface, StoreState& store) {
  if (store.painted.empty()) return;
  Pixels from = pixels_of(surface);
  Pixels to = pixels_of(store.picture);
  if (from.data && to.data && from.width == to.width && from.height == to.height) {
    real_flush()(store.picture);
    for (cairo_rectangle_int_t& r : store.painted) {
      r = clipped(r, from);
      copy_rectangle(from, to, r);
    }
    for (const cairo_rectangle_int_t& r : store.painted) {
      clear_rectangle(from, r);
      real_mark_dirty()(store.picture, r.x, r.y, r.width, r.height);
      real_mark_dirty()(surface, r.x, r.y, r.width, r.height);
    }
  }
  forget_painted(store);
}

// Brings a store up to date: taken over the first time, its painted rectangles moved after.
void settle(cairo_surface_t* surface, StoreState& store) {
  if (store.opaque_view) return;
  if (!store.picture) {
    take_over(surface, store);
  } else {
    move_painted(surface, store);
  }
}

// A store found to be an opaque view's: its pixels come back from the picture, and it is
// left alone from now on.
void give_back(cairo_surface_t* surface, StoreState& store) {
  store.opaque_view = true;
  if (!store.picture) {
    forget_painted(store);
    return;
  }
  move_painted(surface, store);
  Pixels from = pixels_of(store.picture);
  Pixels to = pixels_of(surface);
  if (from.data && to.data && from.width == to.width && from.height == to.height) {
    copy_rectangle(from, to, {0, 0, to.width, to.height});
    real_mark_dirty()(surface, 0, 0, to.width, to.height);
  }
  cairo_surface_destroy(store.picture);
  store.picture = nullptr;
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
  static const bool applies = workarounds::applies(workarounds::kReplacingUpdates, running_webkit());
  if (!applies) return;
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
  if (!store || !is_argb_image(surface) || !in_webkit(__builtin_return_address(0))) return;
  settle(surface, *store);
}

void cairo_surface_mark_dirty_rectangle(cairo_surface_t* surface, int x, int y, int width, int height) {
  if (on_main_thread() && is_argb_image(surface) && in_webkit(__builtin_return_address(0))) {
    StoreState& store = make_store(surface);
    if (!store.opaque_view) {
      if (store.painted.empty()) ++stores_painted;
      store.painted.push_back({x, y, width, height});
    }
  }
  real_mark_dirty()(surface, x, y, width, height);
}

void cairo_set_source_surface(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
  if ((stores_painted > 0 || drawing != ViewDrawing::Idle) && on_main_thread()) {
    if (StoreState* store = store_of(surface)) {
      if (drawing == ViewDrawing::Opaque) {
        if (!store->opaque_view) give_back(surface, *store);
      } else {
        settle(surface, *store);
      }
      if (drawing == ViewDrawing::Transparent && store->picture) {
        real_set_source()(cr, store->picture, x, y);
        return;
      }
    }
  }
  real_set_source()(cr, surface, x, y);
}

}  // extern "C"
