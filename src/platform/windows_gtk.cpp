// Windows with their web views: creation, the window operations, and the window signals
// that become the program's window events.
#include "platform/host_gtk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/app_scheme.h"

namespace hc::platform {

namespace gtk {

GtkWindowState* find(App& app, std::string_view label) {
  auto it = app.windows.find(label);
  return it == app.windows.end() ? nullptr : it->second;
}

GdkPixbuf* pixbuf_from(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

namespace {

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  window->press_button = event->button;
  window->press_x = event->x_root;
  window->press_y = event->y_root;
  window->press_time = event->time;
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<GtkWindowState*>(data)->press_button = 0;
  return FALSE;
}

// An empty input shape, or the full one. Applied to the window's own X window; the window
// manager copies it to the frame it puts around the window when told the shape changed.
void apply_input_shape(GtkWindowState& window) {
  if (!window.ignores_cursor) {
    gtk_widget_input_shape_combine_region(window.window, nullptr);
    return;
  }
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(window.window, empty);
  cairo_region_destroy(empty);
}

// Centres a window without a position on the primary monitor's work area (the first
// monitor's when none is primary), as a box of the given size: its top-left corner (the
// frame's, once the window manager has framed it, since a move places the frame's corner)
// goes where that box's would.
void centre_window(GtkWindowState& window, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(GTK_WINDOW(window.window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// The first map of a centred window: until now only the window was centred, its frame still
// unknown (the frame's corner went where the window's was asked for, leaving the whole
// lower and to the right by half the frame). Now the frame is there: centre it.
void centre_frame(GtkWindowState& window) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(window.window), &frame);
  GtkAllocation inner{};
  gtk_widget_get_allocation(window.window, &inner);
  if (frame.width == inner.width && frame.height == inner.height) return;  // no frame
  centre_window(window, frame.width, frame.height);
}

gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  // A shape set before the window manager framed the window never reached the frame (a
  // click-through window whose frame still takes every click): set it again now that the
  // frame exists, on every map, since a hidden window may be framed anew when shown.
  if (window->ignores_cursor) apply_input_shape(*window);
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  if (!window->mapped && window->last_x == INT_MIN) {
    window->last_x = x;
    window->last_y = y;
    if (!window->options.x || !window->options.y) centre_frame(*window);
  }
  window->mapped = true;
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!window->mapped || !the_app) return FALSE;
  if (event->x == window->last_x && event->y == window->last_y) return FALSE;
  window->last_x = event->x;
  window->last_y = event->y;
  // The program's own placing (keeping a window in its work area) is no move.
  auto& placings = window->placings;
  auto own = std::find(placings.begin(), placings.end(), std::make_pair(event->x, event->y));
  if (own != placings.end()) {
    placings.erase(placings.begin(), own + 1);
    return FALSE;
  }
  window->moved = true;
  int scale = gtk_widget_get_scale_factor(widget);
  WindowEvent moved{WindowEventKind::Moved, event->x * scale, event->y * scale, false};
  std::string label = window->label;
  if (the_app->builder.on_window_event) the_app->builder.on_window_event(*the_app, label, moved);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!the_app) return FALSE;
  WindowEvent close{WindowEventKind::CloseRequested, 0, 0, false};
  std::string label = window->label;
  if (the_app->builder.on_window_event) the_app->builder.on_window_event(*the_app, label, close);
  return close.close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  if (!the_app) return;
  std::string label = window->label;
  {
    std::lock_guard guard(the_app->state_lock);
    the_app->windows.erase(label);
  }
  if (the_app->first_view == window->view) the_app->first_view = nullptr;
  WindowEvent gone{WindowEventKind::Destroyed, 0, 0, false};
  if (the_app->builder.on_window_event) the_app->builder.on_window_event(*the_app, label, gone);
  delete window;
}

// Loads again the page of every view whose web process ended, the first view first: its page
// gets a new web process, and every later view, related to it, joins that process. Reloading
// would not do: WebKit gives a view that reloads after its process ended a web process of its
// own (fifteen views, fifteen processes), and lets a view share its related view's process
// only when it loads a page anew.
gboolean load_ended_pages(gpointer data) {
  App& app = *static_cast<App*>(data);
  app.ended_pages_scheduled = false;
  std::vector<GtkWindowState*> ended;
  for (auto& [label, window] : app.windows) {
    if (!window->process_ended) continue;
    window->process_ended = false;
    if (window->view == app.first_view) {
      ended.insert(ended.begin(), window);
    } else {
      ended.push_back(window);
    }
  }
  for (GtkWindowState* window : ended) {
    const char* shown = webkit_web_view_get_uri(window->view);
    std::string uri = shown && *shown ? shown : std::string(kAppOrigin) + "/" + window->options.page;
    webkit_web_view_load_uri(window->view, uri.c_str());
  }
  return G_SOURCE_REMOVE;
}

// Every view of the ended web process is told; their pages load again once all have been.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* window = static_cast<GtkWindowState*>(data);
  forget_telemetry(*window);
  window->process_ended = true;
  if (!the_app || the_app->ended_pages_scheduled) return;
  the_app->ended_pages_scheduled = true;
  g_idle_add(load_ended_pages, the_app);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) forget_telemetry(*static_cast<GtkWindowState*>(data));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // The windows only ever show the program's own pages.
  if (target.substr(0, kAppOrigin.size()) != kAppOrigin && target != "about:blank") {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

constexpr std::size_t kPlacingsKept = 16;

// Puts a window with a given position where it belongs for a size: at its position, moved
// back on each axis kept in the work area so that it ends inside the work area of the
// monitor at its position. A window moved since it was placed stays where it is.
void place_window(GtkWindowState& window, int width, int height) {
  const WindowOptions& options = window.options;
  if (!options.x || !options.y || window.moved) return;
  int x = static_cast<int>(*options.x);
  int y = static_cast<int>(*options.y);
  if (options.keep_x_in_work_area || options.keep_y_in_work_area) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
    if (monitor) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      if (options.keep_x_in_work_area) x = std::max(area.x, std::min(x, area.x + area.width - width));
      if (options.keep_y_in_work_area) y = std::max(area.y, std::min(y, area.y + area.height - height));
    }
  }
  if (std::make_pair(x, y) == window.placed) return;
  window.placed = {x, y};
  if (window.placings.size() == kPlacingsKept) window.placings.erase(window.placings.begin());
  window.placings.push_back(window.placed);
  gtk_window_move(GTK_WINDOW(window.window), x, y);
}

}  // namespace

}  // namespace gtk

using namespace gtk;

Result<> create_window(App& app, const WindowOptions& options) {
  if (find(app, options.label)) return Failure{"a window labelled " + options.label + " already exists"};
  auto* state = new GtkWindowState;
  state->label = options.label;
  state->options = options;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), options.decorations);
  // Every window is resizable to GTK; one the user may not resize has its size fixed by
  // hints instead (set_window_size), since GTK sizes a non-resizable window to its view's
  // natural size, and a web view's natural size is the size its page was laid out at: such
  // a window would never shrink.
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(window), options.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), options.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), options.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), options.focus);
  if (app.config.icon) {
    if (GObjectRef<GdkPixbuf> icon{pixbuf_from(*app.config.icon)}) gtk_window_set_icon(GTK_WINDOW(window), icon.get());
  }
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  GObjectRef<WebKitUserContentManager> content(make_page_content(app, *state));

  GObject* view_object = app.first_view
                             ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", app.first_view,
                                                     "user-content-manager", content.get(), nullptr))
                             : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context,
                                                     "user-content-manager", content.get(), nullptr));
  content.reset();  // the view holds its own reference
  state->view = WEBKIT_WEB_VIEW(view_object);
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  bool accelerated = app.drawing == DrawingPath::Accelerated;
  webkit_settings_set_hardware_acceleration_policy(
      settings, accelerated ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(state->view, &clear);
    clear_before_view(*state);
  }
  mend_view_updates(*state);
  count_shown_frames(app, *state);
  if (!app.first_view) app.first_view = state->view;

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state->view));
  if (options.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(state->view), static_cast<int>(options.min_width),
                                static_cast<int>(options.min_height));
  }
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(options.width), static_cast<int>(options.height));
  set_window_size(*state, static_cast<int>(options.width), static_cast<int>(options.height));

  if (options.x && options.y) {
    place_window(*state, static_cast<int>(options.width), static_cast<int>(options.height));
  } else {
    centre_window(*state, static_cast<int>(options.width), static_cast<int>(options.height));
  }

  gtk_widget_add_events(GTK_WIDGET(state->view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(state->view, "button-press-event", G_CALLBACK(on_button_press), state);
  g_signal_connect(state->view, "button-release-event", G_CALLBACK(on_button_release), state);
  g_signal_connect(state->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
  g_signal_connect(state->view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), state);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), state);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), state);

  {
    std::lock_guard guard(app.state_lock);
    app.windows[options.label] = state;
  }
  std::string uri = std::string(kAppOrigin) + "/" + options.page;
  webkit_web_view_load_uri(state->view, uri.c_str());
  gtk_widget_show(GTK_WIDGET(state->view));
  gtk_widget_realize(window);
  if (options.visible) gtk_widget_show(window);
  return {};
}

void gtk::set_window_size(GtkWindowState& window, int width, int height) {
  if (!window.options.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(window.view), width, height);
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = width;
    fixed.min_height = fixed.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window.window), nullptr, &fixed,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(GTK_WINDOW(window.window), width, height);
  place_window(window, width, height);
}

bool window_exists(App& app, std::string_view label) { return find(app, label) != nullptr; }

bool set_ignore_cursor_events(App& app, std::string_view label, bool ignore) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  window->ignores_cursor = ignore;
  apply_input_shape(*window);
  return true;
}

std::optional<double> scale_factor(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return std::nullopt;
  return static_cast<double>(gtk_widget_get_scale_factor(window->window));
}

bool show_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_widget_show(window->window);
  return true;
}

bool hide_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_widget_hide(window->window);
  window->mapped = false;
  return true;
}

bool unminimize_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_window_deiconify(GTK_WINDOW(window->window));
  return true;
}

bool focus_window(App& app, std::string_view label) {
  GtkWindowState* window = find(app, label);
  if (!window) return false;
  gtk_window_present_with_time(GTK_WINDOW(window->window), gtk_get_current_event_time());
  return true;
}

}  // namespace hc::platform
