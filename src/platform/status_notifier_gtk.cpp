// The tray as a StatusNotifier item: org.kde.StatusNotifierItem served on the session bus
// under a bus name of its own, with its menu exported through dbusmenu. The item registers
// with every org.kde.StatusNotifierWatcher that comes up; it is shown while the watcher has
// a host registered, and the XEmbed status icon is shown otherwise (no watcher, a watcher
// without a host, a watcher gone). All of it runs on the main thread; the few calls to the
// watcher are synchronous with a short timeout, the watcher being a local service.
#include "platform/host_gtk.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace hc::platform {

namespace gtk {

struct StatusNotifier {
  GDBusConnection* bus = nullptr;
  std::string name;             // the item's own bus name, which it registers by
  std::string watcher;          // the unique name of the watcher running now, or empty
  std::string registered_with;  // the unique name of the watcher that has the item, or empty
  int tries_left = 0;           // registering with the watcher running now
  bool shown = false;           // registered with a watcher that has a host
};

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Where a watcher looks for an item registered by its bus name.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// A watcher or bus that has not answered by then is taken as absent.
constexpr int kBusTimeoutMs = 1000;
// A watcher may own its name a moment before it serves its methods: registering is tried
// again this often, this many times in all.
constexpr guint kRegisterRetryMs = 250;
constexpr int kRegisterTries = 20;
// org.freedesktop.DBus.RequestName: fail at once when the name is taken, and the answer that
// the caller now owns it.
constexpr guint32 kNameDoNotQueue = 4;
constexpr guint32 kNamePrimaryOwner = 1;

constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  </interface>
</node>)XML";

// A synchronous call on the bus; the reply, or nullptr (the error dropped).
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* args, const char* reply_type) {
  return g_dbus_connection_call_sync(bus, name, path, interface, method, args, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, nullptr);
}

// The tray icon as StatusNotifier pixmaps: ARGB32 in network byte order, none without an icon.
GVariant* icon_pixmaps(const App& app) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  GObjectRef<GdkPixbuf> pixbuf{app.tray.icon ? pixbuf_from(*app.tray.icon) : nullptr};
  if (pixbuf) {
    const guint8* rgba = gdk_pixbuf_read_pixels(pixbuf.get());
    std::vector<guint8> argb(app.tray.icon->rgba.size());
    for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
      argb[i] = rgba[i + 3];
      argb[i + 1] = rgba[i];
      argb[i + 2] = rgba[i + 1];
      argb[i + 3] = rgba[i + 2];
    }
    g_variant_builder_add(&pixmaps, "(ii@ay)", gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&pixmaps);
}

GVariant* get_item_property(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                            gpointer data) {
  const App& app = *static_cast<App*>(data);
  std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(app.config.identifier.c_str());
  if (name == "Title") return g_variant_new_string(app.tray.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return icon_pixmaps(app);
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", icon_pixmaps(app), app.tray.tooltip.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;  // not reached: GDBus answers for properties the interface lacks
}

// Activate is the host's left click, SecondaryActivate its middle click, ContextMenu its
// right click from a host that leaves the menu to the item (the menu opens at the pointer,
// where that click was); scrolling over the item does nothing.
void call_item_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
  App& app = *static_cast<App*>(data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  std::string_view name = method;
  if (name == "Scroll") return;
  TrayEvent click;
  click.button = name == "Activate" ? MouseButton::Left : name == "ContextMenu" ? MouseButton::Right : MouseButton::Middle;
  send_tray_event(app, click);
  if (click.button == MouseButton::Right) open_tray_menu(app, nullptr);
}

void on_menu_item_activated(DbusmenuMenuitem* entry, guint, gpointer data) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "hc-id"));
  if (id) send_tray_menu_choice(*static_cast<App*>(data), id);
}

// The tray's menu on the bus at kMenuPath; it lives as long as the process.
void export_menu(App& app) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const TrayItem& item : app.tray.items) {
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
    g_object_set_data_full(G_OBJECT(entry), "hc-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item_activated), &app);
    dbusmenu_menuitem_child_append(root, entry);
    g_object_unref(entry);
  }
  DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(server, root);
  g_object_unref(root);
}

bool host_registered(const StatusNotifier& item) {
  GVariant* reply = call(item.bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), "(v)");
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

gboolean retry_register(gpointer data);

// Brings the item in line with the watcher running now: registered with it, and shown
// instead of the status icon while it has a host.
void follow_watcher(App& app) {
  StatusNotifier& item = *app.status_notifier;
  if (item.watcher.empty()) {
    item.registered_with.clear();
  } else if (item.registered_with != item.watcher && item.tries_left > 0) {
    --item.tries_left;
    GVariant* reply = call(item.bus, item.watcher.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", item.name.c_str()), "()");
    if (reply) {
      item.registered_with = item.watcher;
      g_variant_unref(reply);
    } else if (item.tries_left > 0) {
      g_timeout_add(kRegisterRetryMs, retry_register, &app);
    }
  }
  bool shown = !item.watcher.empty() && item.registered_with == item.watcher && host_registered(item);
  if (shown == item.shown) return;
  item.shown = shown;
  show_status_icon(app, !shown);
}

gboolean retry_register(gpointer data) {
  follow_watcher(*static_cast<App*>(data));
  return G_SOURCE_REMOVE;
}

// A watcher came up (or is there when the item starts), or the one there went.
void watch(App& app, const char* owner) {
  StatusNotifier& item = *app.status_notifier;
  std::string now = owner ? owner : "";
  if (now != item.watcher) {
    item.watcher = now;
    item.tries_left = kRegisterTries;
  }
  follow_watcher(app);
}

void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  watch(*static_cast<App*>(data), owner);
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) { watch(*static_cast<App*>(data), nullptr); }

// StatusNotifierHostRegistered and StatusNotifierHostUnregistered: whether a host shows the
// item may have changed.
void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*,
                       gpointer data) {
  std::string_view name = signal;
  if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") {
    follow_watcher(*static_cast<App*>(data));
  }
}

// The unique name of the watcher running now, or an empty text.
std::string watcher_owner(GDBusConnection* bus) {
  GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                         g_variant_new("(s)", kWatcherName), "(s)");
  if (!reply) return {};
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string text = owner;
  g_variant_unref(reply);
  return text;
}

bool own_name(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         g_variant_new("(su)", name.c_str(), kNameDoNotQueue), "(u)");
  if (!reply) return false;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == kNamePrimaryOwner;
}

}  // namespace

bool start_status_notifier(App& app) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable vtable{call_item_method, get_item_property, nullptr, {}};
  guint object = g_dbus_connection_register_object(bus, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface),
                                                   &vtable, &app, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  if (object == 0 || !own_name(bus, name)) {
    if (object != 0) g_dbus_connection_unregister_object(bus, object);
    g_object_unref(bus);
    return false;
  }
  export_menu(app);
  app.status_notifier = new StatusNotifier;  // as long as the process
  app.status_notifier->bus = bus;
  app.status_notifier->name = name;
  g_dbus_connection_signal_subscribe(bus, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, &app, nullptr);
  std::string owner = watcher_owner(bus);
  watch(app, owner.empty() ? nullptr : owner.c_str());
  g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                 on_watcher_vanished, &app, nullptr);
  return app.status_notifier->shown;
}

}  // namespace gtk

}  // namespace hc::platform
