// The tray: the StatusNotifier item (status_notifier_gtk.cpp) while a StatusNotifier host
// shows it, else the XEmbed status icon; the menu opens on a right click.
#include "platform/host_gtk.h"

namespace hc::platform {

namespace gtk {

namespace {

void on_menu_item(GtkMenuItem* item, gpointer data) {
  App& app = *static_cast<App*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "hc-id"));
  if (id) send_tray_menu_choice(app, id);
}

MouseButton button_of(const GdkEventButton& event) {
  return event.button == 1 ? MouseButton::Left : event.button == 3 ? MouseButton::Right : MouseButton::Middle;
}

gboolean on_status_icon_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  TrayEvent tray_event;
  tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayEventKind::DoubleClick : TrayEventKind::Click;
  tray_event.button = button_of(*event);
  tray_event.state = ButtonState::Down;
  send_tray_event(*static_cast<App*>(data), tray_event);
  return FALSE;
}

gboolean on_status_icon_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  App& app = *static_cast<App*>(data);
  TrayEvent tray_event;
  tray_event.button = button_of(*event);
  tray_event.state = ButtonState::Up;
  send_tray_event(app, tray_event);
  if (event->button == 3) open_tray_menu(app, reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

}  // namespace

void send_tray_event(App& app, const TrayEvent& event) {
  if (app.tray.on_icon) app.tray.on_icon(app, event);
}

void send_tray_menu_choice(App& app, std::string_view id) {
  if (app.tray.on_menu) app.tray.on_menu(app, id);
}

void open_tray_menu(App& app, const GdkEvent* trigger) {
  if (trigger) {
    gtk_menu_popup_at_pointer(GTK_MENU(app.tray_menu), trigger);
    return;
  }
  // Without an event (a request over D-Bus) the newer call has no device to find the pointer
  // by; the older one opens the menu at the pointer all the same.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(app.tray_menu), nullptr, nullptr, nullptr, nullptr, 0, GDK_CURRENT_TIME);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Made when it is first shown: hiding a status icon that has not docked yet unbalances GDK's
// updates of its window.
void show_status_icon(App& app, bool shown) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!app.status_icon) {
    if (!shown) return;
    app.status_icon = gtk_status_icon_new();
    if (app.tray.icon) {
      if (GObjectRef<GdkPixbuf> pixbuf{pixbuf_from(*app.tray.icon)}) {
        gtk_status_icon_set_from_pixbuf(app.status_icon, pixbuf.get());
      }
    }
    gtk_status_icon_set_tooltip_text(app.status_icon, app.tray.tooltip.c_str());
    g_signal_connect(app.status_icon, "button-press-event", G_CALLBACK(on_status_icon_press), &app);
    g_signal_connect(app.status_icon, "button-release-event", G_CALLBACK(on_status_icon_release), &app);
  }
  gtk_status_icon_set_visible(app.status_icon, shown);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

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

  show_status_icon(app, !start_status_notifier(app));
  return {};
}

}  // namespace hc::platform
