// The picture of a transparent window (the widget windows).
//
// WebKitGTK up to 2.50 (the version Debian 12 ships) paints each update of a view that
// draws without acceleration over the pixels of its backing store instead of replacing them
// (ShareableBitmap::paint ignores CompositeOperator::Copy; mended in WebKit after 2.50). On an
// opaque page that does not show; on a transparent one every pixel that becomes more
// transparent keeps its old colour: a page that hides leaves its last picture on the desktop,
// a shorter text leaves the end of the longer one, and a semi-transparent row darkens with
// every repaint.
//
// So a transparent window shows its view at opacity 0 and paints itself from a snapshot of
// the view (the visible region, transparent background), which the web process paints
// afresh, replacing every pixel (cairo's SOURCE operator). The view stays in the window and
// takes every input event; each time it draws (its page changed, or the window was shown or
// resized) a new snapshot is asked for, at most one on its way at a time, and one that
// arrives is painted straight onto the window, outside GTK's redraw, so that painting it
// never makes the view draw again. A page that shows nothing new costs no snapshot. With a WebKitGTK that replaces the pixels (after 2.50) this file can go: the
// window then draws its view as any other window does.
#include "platform/host_gtk.h"

#include <string>

namespace hc::platform {

namespace gtk {

namespace {

void paint_picture(const GtkWindowState& window, cairo_t* cr) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (window.picture) {
    cairo_set_source_surface(cr, window.picture, 0, 0);  // outside the snapshot: transparent
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

void take_snapshot(GtkWindowState& window);

// Paints the window's picture now, the whole window, without a GTK redraw.
void paint_now(GtkWindowState& window) {
  GdkWindow* surface = gtk_widget_get_window(window.window);
  if (!surface || !gtk_widget_get_mapped(window.window)) return;
  cairo_rectangle_int_t whole{0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface)};
  cairo_region_t* region = cairo_region_create_rectangle(&whole);
  GdkDrawingContext* context = gdk_window_begin_draw_frame(surface, region);
  paint_picture(window, gdk_drawing_context_get_cairo_context(context));
  gdk_window_end_draw_frame(surface, context);
  cairo_region_destroy(region);
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  GError* error = nullptr;
  cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  g_clear_error(&error);
  GtkWindowState* window = the_app ? find(*the_app, *label) : nullptr;
  if (!window || G_OBJECT(window->view) != source) {
    if (picture) cairo_surface_destroy(picture);
    return;
  }
  window->snapshot_in_flight = false;
  if (picture) {
    if (window->picture) cairo_surface_destroy(window->picture);
    window->picture = picture;
    paint_now(*window);
  }
  if (window->snapshot_again) take_snapshot(*window);
}

void take_snapshot(GtkWindowState& window) {
  if (window.snapshot_in_flight) {
    window.snapshot_again = true;  // the page changed after the one on its way was taken
    return;
  }
  window.snapshot_in_flight = true;
  window.snapshot_again = false;
  webkit_web_view_get_snapshot(window.view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr, on_snapshot,
                               new std::string(window.label));
}

// GTK redraws the window (the view changed, or the window was shown or resized): the last
// snapshot; the view is drawn after it, at opacity 0.
gboolean on_draw_window(GtkWidget*, cairo_t* cr, gpointer data) {
  paint_picture(*static_cast<GtkWindowState*>(data), cr);
  return FALSE;
}

// The view draws where it changed (showing nothing): a snapshot of what changed is asked for.
gboolean on_draw_view(GtkWidget*, cairo_t*, gpointer data) {
  take_snapshot(*static_cast<GtkWindowState*>(data));
  return FALSE;
}

}  // namespace

void paint_from_snapshots(GtkWindowState& window) {
  g_signal_connect(window.window, "draw", G_CALLBACK(on_draw_window), &window);
  g_signal_connect(window.view, "draw", G_CALLBACK(on_draw_view), &window);
  gtk_widget_set_opacity(GTK_WIDGET(window.view), 0);
}

void forget_picture(GtkWindowState& window) {
  if (window.picture) cairo_surface_destroy(window.picture);
  window.picture = nullptr;
}

}  // namespace gtk

}  // namespace hc::platform
