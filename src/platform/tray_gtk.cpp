// The tray: an AppIndicator item when a StatusNotifier host is on the session bus, else a
// status icon; the menu opens on a right click.
#include "platform/host_gtk.h"

#include <string>

#include "platform/user_dirs.h"

namespace hc::platform {

namespace gtk {

namespace {

void on_menu_item(GtkMenuItem* item, gpointer data) {
  App& app = *static_cast<App*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "hc-id"));
  if (app.tray.on_menu && id) app.tray.on_menu(app, id);
}

gboolean on_status_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (!app.tray.on_icon) return FALSE;
  TrayEvent tray_event;
  tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayEventKind::DoubleClick : TrayEventKind::Click;
  tray_event.button = event->button == 1 ? MouseButton::Left : event->button == 3 ? MouseButton::Right : MouseButton::Middle;
  tray_event.state = ButtonState::Down;
  app.tray.on_icon(app, tray_event);
  return FALSE;
}

gboolean on_status_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  App& app = *static_cast<App*>(data);
  TrayEvent tray_event;
  tray_event.button = event->button == 1 ? MouseButton::Left : event->button == 3 ? MouseButton::Right : MouseButton::Middle;
  tray_event.state = ButtonState::Up;
  if (app.tray.on_icon) app.tray.on_icon(app, tray_event);
  if (event->button == 3) {
    gtk_menu_popup_at_pointer(GTK_MENU(app.tray_menu), reinterpret_cast<GdkEvent*>(event));
  }
  return FALSE;
}

#if HC_HAVE_APPINDICATOR
bool status_notifier_host_present() {
  GError* error = nullptr;
  GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
  bool present = false;
  if (reply) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    present = owned;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  return present;
}
#endif

}  // namespace

}  // namespace gtk

using namespace gtk;

Result<> create_tray(App& app, TraySpec spec) {
  app.tray = std::move(spec);
  app.tray_menu = gtk_menu_new();
  for (const TrayItem& item : app.tray.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    g_object_set_data_full(G_OBJECT(entry), "hc-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), &app);
    gtk_menu_shell_append(GTK_MENU_SHELL(app.tray_menu), entry);
  }
  gtk_widget_show_all(app.tray_menu);
  g_object_ref_sink(app.tray_menu);

#if HC_HAVE_APPINDICATOR
  if (status_notifier_host_present()) {
    std::string icon_name;
    if (app.tray.icon) {
      if (auto cache = platform::user_cache_home()) {
        std::string dir = *cache + "/" + app.config.identifier;
        (void)platform::make_dirs(dir);
        if (GObjectRef<GdkPixbuf> pixbuf{pixbuf_from(*app.tray.icon)}) {
          std::string file = dir + "/tray-icon.png";
          if (gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", nullptr, nullptr)) icon_name = file;
        }
      }
    }
    app.indicator = app_indicator_new(app.config.identifier.c_str(), icon_name.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // An indicator item has no tooltip of its own: tray hosts show its title in that place,
    // and an empty title would make them show the executable's name.
    app_indicator_set_title(app.indicator, app.tray.tooltip.c_str());
    app_indicator_set_menu(app.indicator, GTK_MENU(app.tray_menu));
    app_indicator_set_status(app.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }
#endif
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  app.status_icon = gtk_status_icon_new();
  if (app.tray.icon) {
    if (GObjectRef<GdkPixbuf> pixbuf{pixbuf_from(*app.tray.icon)}) {
      gtk_status_icon_set_from_pixbuf(app.status_icon, pixbuf.get());
    }
  }
  gtk_status_icon_set_tooltip_text(app.status_icon, app.tray.tooltip.c_str());
  gtk_status_icon_set_visible(app.status_icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(app.status_icon, "button-press-event", G_CALLBACK(on_status_icon_press), &app);
  g_signal_connect(app.status_icon, "button-release-event", G_CALLBACK(on_status_icon_release), &app);
  return {};
}

}  // namespace hc::platform
