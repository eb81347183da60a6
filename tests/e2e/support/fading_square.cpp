// fading-square PATH: one transparent, undecorated window at 100,100 (300 x 200) with a web
// view drawn the way the host draws a widget window on PATH ("software" or "accelerated":
// without or with WebKit's accelerated compositing; the host's picture mend on both),
// showing a page with one 200 x 100 square in its top-left corner. Each line on standard
// input is a CSS colour for the square ("transparent" hides it); "painted COLOUR" on
// standard output says the page has drawn it. Prints "ready" once the page has loaded.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/host_gtk.h"

namespace {

using hc::platform::gtk::GtkWindowState;

constexpr const char* kPage =
    "<!doctype html><html><body style='margin:0;background:transparent'>"
    "<div id=square style='width:200px;height:100px'></div></body></html>";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_painted(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> colour(static_cast<std::string*>(data));
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  std::printf("painted %s\n", colour->c_str());
  std::fflush(stdout);
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string colour = g_strstrip(line);
  g_free(line);
  // The answer comes after the next animation frame, that is once the page has painted.
  std::string script = "document.getElementById('square').style.background = '" + colour +
                       "'; await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));";
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_painted, new std::string(colour));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc == 2 ? argv[1] : "";
  if (path != "software" && path != "accelerated") {
    std::fprintf(stderr, "usage: fading-square software|accelerated\n");
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 1;
  hc::platform::gtk::keep_dmabuf_renderer_off();

  auto* window = new GtkWindowState;
  window->label = "fading-square";
  window->options.transparent = true;
  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_visual(window->window, gdk_screen_get_rgba_visual(gtk_widget_get_screen(window->window)));
  gtk_widget_set_app_paintable(window->window, TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window->window), FALSE);
  gtk_window_move(GTK_WINDOW(window->window), 100, 100);
  gtk_window_set_default_size(GTK_WINDOW(window->window), 300, 200);
  window->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(window->view),
                                                   path == "accelerated" ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(window->view, &clear);
  hc::platform::gtk::clear_before_view(*window);
  hc::platform::gtk::mend_view_updates(*window);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  webkit_web_view_load_html(window->view, kPage, nullptr);
  gtk_widget_show_all(window->window);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, window->view);
  gtk_main();
  return 0;
}
