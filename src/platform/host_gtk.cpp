// Building the application (the X11 display, the single-instance service, one web context
// serving the app scheme), the event loop with the setup handler first, and threads.
#include "platform/host_gtk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/app_scheme.h"
#include "platform/detached_thread.h"
#include "platform/user_dirs.h"

namespace hc::platform {

namespace gtk {

// Assembles the application in build and drives it in run. The steps of build depend on their
// order: the drawing path is settled before GTK starts, and the single-instance check comes before
// any folder or web context is made. Until the end a unique_ptr owns the App, so every early
// return destroys it; after that it is released to this pointer. The setup handler and
// request_exit leave their outcome in the App, where run picks it up once the loop has ended.
App* the_app = nullptr;

// Takes over the error and frees it, so the caller must not use it again; the message is copied
// first. A null error is accepted.
Failure taken_failure(GError* error) {
  Failure failure{error && error->message ? error->message : "GLib gave no reason"};
  g_clear_error(&error);
  return failure;
}

namespace {

gboolean run_setup(gpointer data) {
  App& app = *static_cast<App*>(data);
  if (app.builder.on_setup) {
    if (Result<> done = app.builder.on_setup(app); !done) {
      app.setup_failure = done.failure();
      gtk_main_quit();
    }
  }
  // Removes the idle source after one run; keeping it would call the setup handler again and
  // again.
  return G_SOURCE_REMOVE;
}

}  // namespace

}  // namespace gtk

using namespace gtk;

Result<App*> build(Builder builder, AppConfig config, std::vector<std::string> args) {
  auto app = std::make_unique<App>();
  app->builder = std::move(builder);
  app->config = std::move(config);
  app->args = std::move(args);
  app->console_to_stdout = app->config.console_to_stdout;

  // The drawing path, once: the one the program asks for, else from the GL renderer found
  // (asked in a child process, before GTK starts any thread of its own).
  std::optional<std::string_view> forced;
  if (app->config.drawing) forced = *app->config.drawing;
  // Only the two known names skip the renderer search. With any other name the renderer is still
  // looked up, and choose_drawing_path gets both.
  bool forces = forced == drawing_path_name(DrawingPath::Accelerated) || forced == drawing_path_name(DrawingPath::Software);
  std::string renderer = forces ? std::string() : gl_renderer();
  app->drawing = choose_drawing_path(forced, renderer);
  if (app->console_to_stdout) {
    std::printf("drawing path %s (renderer: %s)\n", std::string(drawing_path_name(app->drawing)).c_str(),
                forces ? "not asked, forced" : renderer.empty() ? "none" : renderer.c_str());
    std::fflush(stdout);
  }

  std::vector<std::string> hidden;
  if (app->drawing == DrawingPath::Software) hidden = hide_gl_driver();
  // Has to precede gtk_init_check, which opens the display; in a Wayland session GTK could
  // otherwise choose that backend.
  gdk_set_allowed_backends("x11");
  int argc = 0;
  bool gtk_started = gtk_init_check(&argc, nullptr);
  // Runs before the result is checked, so a failed start gets the environment restored too.
  restore_environment(hidden);
  if (!gtk_started) return Failure{"cannot open the X11 display"};
  keep_dmabuf_renderer_off();

  for (ServiceKind service : app->builder.services) {
    if (service != ServiceKind::SingleInstance) continue;  // the others need no start-up work
    Result<InstanceStart> started = start_single_instance(*app);
    if (!started) return started.failure();
    // Success with a null app: the other copy has this start's arguments, and no folder or web
    // context has been made here.
    if (*started == InstanceStart::handed_over) return nullptr;
  }

  auto data_home = platform::user_data_home();
  auto cache_home = platform::user_cache_home();
  if (!data_home || !cache_home) return Failure{"no per-user data folder (HOME is not set)"};
  std::string data_dir = *data_home + "/" + app->config.identifier;
  std::string cache_dir = *cache_home + "/" + app->config.identifier;
  (void)platform::make_dirs(data_dir);
  (void)platform::make_dirs(cache_dir);
  GObjectRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  app->context = webkit_web_context_new_with_website_data_manager(manager.get());
  manager.reset();  // the context holds its own reference
  webkit_web_context_set_cache_model(app->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  start_frames_extension(*app);
  // The handler gets the bare App pointer. It stays valid because no return that would destroy the
  // App follows, and release below keeps the address.
  webkit_web_context_register_uri_scheme(app->context, std::string(kAppScheme).c_str(), serve_app_scheme, app.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  the_app = app.release();
  return the_app;
}

Result<int> run(App& app) {
  // Queued, not called directly, so that setup runs inside gtk_main and its gtk_main_quit has a
  // loop to end.
  g_idle_add(run_setup, &app);
  gtk_main();
  // A setup failure takes precedence over an exit code.
  if (app.setup_failure) return *app.setup_failure;
  return app.exit_code;
}

void request_exit(App& app, int code) {
  app.exit_code = code;
  gtk_main_quit();
}

Result<> spawn_detached(App&, std::function<void()> body) { return start_detached_thread(std::move(body)); }

ManagedState& managed_state(App& app) { return app.managed; }
const AppConfig& app_config(App& app) { return app.config; }

}  // namespace hc::platform
