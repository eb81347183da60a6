// The real web-view host: GTK 3 + WebKitGTK 4.1 on X11. This header holds its own
// declarations (the application as this host keeps it, one window's state, and what one
// piece of the host calls in another) and is included by the host's files (*_gtk.cpp) only;
// the program sees platform/host.h.
//
// One WebKitWebContext with a persistent data folder (so local storage and its change
// event are shared by every window); every view after the first is related to the first so
// they share one web process, and when that process ends they load their pages again, the
// first view first, so that they share its new one; drawn with or without acceleration as
// the drawing path chosen at start says (platform/drawing.h). Pages load from the app scheme
// (kAppOrigin), which serves the embedded assets and answers 404 for anything else. The
// bridge script is injected at document start; requests come in through the script message
// handler "halcyra" and are answered with __HALCYRA_INTERNAL__.settle / .dispatch.
//
// Telemetry frames go only to views whose page listens to them (the bridge says when it
// starts and stops; a new page or web process starts out not listening), and are coalesced
// twice. emit_all of the frames event only replaces one pending slot and schedules one delivery on
// the main loop, so a busy main thread never makes frames queue. And at most one frame is on
// its way to the web process: while the pages have not finished the last one, only the
// newest frame waits for it, so a busy web process (fifteen views share one) never makes
// frames queue either. A frame goes to the web process as one message for every page that
// listens, which the host's web-process extension (web_process/frames_extension.cpp) parses
// once and hands to each of them; should the web process have no extension, each view that
// listens is handed the frame text on its own (one frame on its way per view).
//
// Files: host_gtk.cpp (building, the event loop, threads), windows_gtk.cpp, app_scheme_gtk.cpp,
// bridge_gtk.cpp (the injected scripts and page requests), frames_gtk.cpp (events and
// telemetry to the pages), picture_gtk.cpp (exact pictures of transparent windows without acceleration),
// renderer_gtk.cpp (the GL renderer the drawing path is chosen from), driver_switches_gtk.cpp
// (the environment switches for the GL driver and WebKit's DMA-BUF renderer), shortcut_gtk.cpp,
// single_instance_gtk.cpp, tray_gtk.cpp, status_notifier_gtk.cpp (the tray's StatusNotifier
// item), autostart_gtk.cpp, opener_gtk.cpp.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drawing.h"
#include "platform/glib_owned.h"
#include "platform/host.h"
#include "platform/unique_fd.h"
#include "platform/webkit_workarounds.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's macros that clash with the program's names.
#undef Status
#undef Bool

namespace hc::platform {

namespace gtk {

struct StatusNotifier;

struct GtkWindowState {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowOptions options;
  bool mapped = false;
  bool ignores_cursor = false;  // clicks pass through to whatever lies beneath
  int last_x = INT_MIN;  // logical position last seen
  int last_y = INT_MIN;
  // Keeping the window in its work area: where the program put it last, the places it put it
  // that no configure event has shown yet (the latest few; events come in order), and whether
  // anything else has moved it since, after which it stays where it was put.
  std::pair<int, int> placed{INT_MIN, INT_MIN};
  std::vector<std::pair<int, int>> placings;
  bool moved = false;
  guint press_button = 0;  // the last mouse press on the page, for dragging
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
  bool process_ended = false;  // its web process ended; its page is to be loaded again
  bool listens_telemetry = false;  // the page listens to the frames event (until it is replaced)
  bool telemetry_in_flight = false;              // a frame handed to the page, not yet run
  std::shared_ptr<GVariant> telemetry_waiting;  // the newest frame after that one
};

}  // namespace gtk

struct App {
  Builder builder;
  AppConfig config;
  std::vector<std::string> args;

  ManagedState managed;
  std::mutex state_lock;  // the windows map, for emit from other threads

  DrawingPath drawing = DrawingPath::Software;  // chosen once, when the application is built
  WebKitWebContext* context = nullptr;
  WebKitWebView* first_view = nullptr;
  bool ended_pages_scheduled = false;  // the views of an ended web process load their pages soon
  std::map<std::string, gtk::GtkWindowState*, std::less<>> windows;

  UniqueFd instance_fd;  // the single-instance socket this copy listens on
  std::optional<Shortcut> shortcut;
  KeyCode shortcut_keycode = 0;
  bool shortcut_held = false;

  GtkStatusIcon* status_icon = nullptr;
  GtkWidget* tray_menu = nullptr;
  TraySpec tray;
  gtk::StatusNotifier* status_notifier = nullptr;  // the tray's item on the session bus, once made

  std::mutex telemetry_lock;
  std::string telemetry_pending;
  std::atomic<bool> telemetry_scheduled{false};

  // Frames through the host's web-process extension (frames_gtk.cpp): one message per frame
  // for every page that listens, at most one on its way.
  bool frames_extension = true;  // until the web process answers that it has no extension
  bool frames_in_flight = false;
  gint64 frames_sent_at = 0;     // g_get_monotonic_time() of the message on its way
  std::uint64_t frames_sent_number = 0;  // of the newest message sent
  std::string frames_waiting;    // the newest frame while one is on its way

  int exit_code = 0;
  std::optional<Failure> setup_failure;
  bool console_to_stdout = false;
};

namespace gtk {

// The one application of the process, set once build has made it.
extern App* the_app;

// The window with this label, or nullptr.
GtkWindowState* find(App& app, std::string_view label);

// A failure with GLib's text for `error`, which it frees (a missing error gives a plain text).
Failure taken_failure(GError* error);

// An RGBA image as a pixbuf (nullptr when its size and pixels disagree); the caller owns it.
GdkPixbuf* pixbuf_from(const Image& image);

// App scheme: answers one request of the web context's scheme handler.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data);

// Bridge: the content manager of a new view with the injected scripts and the request handler.
WebKitUserContentManager* make_page_content(App& app, GtkWindowState& window);
void run_script(WebKitWebView* view, const std::string& script);

// Windows: gives a window a new size. A window the user may not resize keeps exactly that
// size (its smallest and largest size); it shrinks as well as grows.
void set_window_size(GtkWindowState& window, int width, int height);

// Picture: a transparent window starts every paint from clear pixels; and every view's
// updates are watched, so that those of a transparent window's view replace the pixels of
// its picture instead of blending over them.
void clear_before_view(GtkWindowState& window);
void mend_view_updates(GtkWindowState& window);
// Benchmarks only: when the program counts frames, the paints of each window's view are
// counted and written to the standard error stream (shown_frames_gtk.cpp).
void count_shown_frames(App& app, GtkWindowState& window);

// Renderer: the machine's GL renderer (GL_RENDERER), or an empty text when there is no GL.
std::string gl_renderer();

// Workarounds (platform/webkit_workarounds.h): the WebKitGTK release this process runs with.
workarounds::Version running_webkit();

// Driver switches (kHiddenGlDriver): before GTK starts on the software path, hide_gl_driver
// has libglvnd look for its EGL vendors (which it does once per process) while the
// environment hides them, and gives that variable back at once; and it turns GTK's GL off
// through the environment, which restore_environment gives back as soon as GTK has started.
// Gives the names of the variables still to give back.
std::vector<std::string> hide_gl_driver();
void restore_environment(const std::vector<std::string>& names);

// Driver switches (kNoDmabufRenderer): once GTK has started and before the first web view,
// has WebKit read its DMA-BUF renderer switch as off, and gives the variable back.
void keep_dmabuf_renderer_off();

// Frames: a new page or a new web process; it does not listen yet, and nothing of the old one
// is still on its way.
void forget_telemetry(GtkWindowState& window);
// The web processes' extension is told the frames event and whether to count frames.
void start_frames_extension(App& app);

// Tray: the program's tray handlers, called with an event of the status icon or of the
// StatusNotifier item; the tray's menu as a popup at the pointer (the event that opens it, or
// nullptr); and the XEmbed status icon shown or hidden.
void send_tray_event(App& app, const TrayEvent& event);
void send_tray_menu_choice(App& app, std::string_view id);
void open_tray_menu(App& app, const GdkEvent* trigger);
void show_status_icon(App& app, bool shown);

// StatusNotifier: serves the tray as an org.kde.StatusNotifierItem on the session bus, its
// menu through dbusmenu, and registers it with every StatusNotifierWatcher that comes up.
// From then on it follows the watcher and its hosts, and shows the status icon
// (show_status_icon) exactly while no host shows the item. Gives whether a host shows it
// now; false without a session bus (the status icon alone serves then).
bool start_status_notifier(App& app);

// Single instance: this copy is the first and listens; or a copy of this user got this start;
// or this copy starts without the service because the name is held by another user or by
// nobody who answers (said on stderr). A failure when a socket cannot be made at all.
enum class InstanceStart { listening, handed_over, alone };
Result<InstanceStart> start_single_instance(App& app);

}  // namespace gtk

}  // namespace hc::platform
