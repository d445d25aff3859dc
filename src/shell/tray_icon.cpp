/*
 * Puts an icon with a two-entry menu in the desktop's tray, by a D-Bus status notifier item or,
 * failing that, a GtkStatusIcon. With a bus, the constructor exports the menu and the item, then
 * watches for the watcher name: when it appears the item is registered and the GTK icon hidden,
 * and when it vanishes the GTK icon is shown. Without a bus only the GTK icon exists. Clicks and
 * menu entries from both routes end in Impl::act, which calls the one handler.
 */
#include "shell/tray_icon.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <vector>

namespace quorvane::shell {

namespace {

constexpr const char* item_path = "/StatusNotifierItem";
// Used both to export the menu server and to answer the item's Menu property; the two must agree
// or a tray host looks for the menu in the wrong place.
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* item_id_key = "quorvane-item-id";

// GDBus checks incoming calls and property reads against this description, so the handlers in
// export_item see only names and argument types declared here.
constexpr const char* item_interface_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The icon as the item protocol wants it: ARGB32 in network byte order.
GVariant* icon_pixmap(GdkPixbuf* icon) {
    // A null icon gives an empty array rather than a null variant, so the property read still has
    // a correctly typed answer.
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (icon != nullptr) {
        int width = gdk_pixbuf_get_width(icon);
        int height = gdk_pixbuf_get_height(icon);
        int stride = gdk_pixbuf_get_rowstride(icon);
        int channels = gdk_pixbuf_get_n_channels(icon);
        bool alpha = gdk_pixbuf_get_has_alpha(icon);
        const guchar* pixels = gdk_pixbuf_read_pixels(icon);
        std::vector<guchar> argb;
        // The cast makes the whole product a std::size_t; a 22 by 22 icon reserves 1936 bytes.
        argb.reserve(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows may be padded, so the row offset comes from the stride and not from the
                // width. With 3 channels, width 3 and stride 12, pixel (2, 1) starts at 12 + 6 =
                // 18.
                const guchar* p = pixels + y * stride + x * channels;
                // Writing single bytes fixes the order on any processor: RGBA 10 20 30 80 becomes
                // 80 10 20 30. A picture without alpha gets 0xff, fully opaque.
                argb.push_back(alpha ? p[3] : 0xff);
                argb.push_back(p[0]);
                argb.push_back(p[1]);
                argb.push_back(p[2]);
            }
        }
        // The array is copied into the variant, so the vector may go at the end of this block.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&pixmaps, "(ii@ay)", width, height, bytes);
    }
    return g_variant_builder_end(&pixmaps);
}

// An array without children has nothing to infer its type from, so the element type is given.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Callbacks receive this object's address as their user data, so it lives on the heap and must not
// move. A null pointer or zero id means that part was not set up, which teardown and the language
// change rely on.
struct TrayIcon::Impl {
    GDBusConnection* bus = nullptr;
    GdkPixbuf* icon = nullptr;
    ActionHandler handler;
    std::string language;
    guint object_id = 0;
    guint watch_id = 0;
    DbusmenuServer* menu_server = nullptr;
    GtkStatusIcon* status_icon = nullptr;
    GtkWidget* status_menu = nullptr;

    // The common end of both routes; TrayAction::none and an empty handler are ignored.
    void act(TrayAction action) {
        if (action != TrayAction::none && handler) handler(action);
    }

    // Returns a new reference that the caller must release.
    DbusmenuMenuitem* bus_menu_item(const char* id, std::string_view label) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(label).c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        // Only the pointer is stored, with no copy and no destroy function, so the id must outlive
        // the item; the callers pass string literals.
        g_object_set_data(G_OBJECT(item), item_id_key, const_cast<char*>(id));
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer self) {
                             auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), item_id_key));
                             static_cast<Impl*>(self)->act(tray_menu_action(id));
                         }),
                         this);
        return item;
    }

    // Builds a whole new tree in the current language and swaps it in as the root. The parent and
    // the server take their own references, so the local ones are dropped and the server then
    // keeps root and entries alive.
    void build_bus_menu() {
        auto labels = tray_menu_labels(language);
        DbusmenuMenuitem* root = dbusmenu_menuitem_new();
        DbusmenuMenuitem* show = bus_menu_item("show", labels.show);
        DbusmenuMenuitem* quit = bus_menu_item("quit", labels.quit);
        dbusmenu_menuitem_child_append(root, show);
        dbusmenu_menuitem_child_append(root, quit);
        g_object_unref(show);
        g_object_unref(quit);
        dbusmenu_server_set_root(menu_server, root);
        g_object_unref(root);
    }

    // The GTK counterpart of bus_menu_item. The returned widget has a floating reference, which
    // the menu takes over on append, so nothing is released here.
    GtkWidget* status_menu_item(const char* id, std::string_view label) {
        GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
        g_object_set_data(G_OBJECT(item), item_id_key, const_cast<char*>(id));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                             auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), item_id_key));
                             static_cast<Impl*>(self)->act(tray_menu_action(id));
                         }),
                         this);
        return item;
    }

    void build_status_menu() {
        if (status_menu != nullptr) gtk_widget_destroy(status_menu);
        auto labels = tray_menu_labels(language);
        status_menu = gtk_menu_new();
        g_object_ref_sink(status_menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(status_menu), status_menu_item("show", labels.show));
        gtk_menu_shell_append(GTK_MENU_SHELL(status_menu), status_menu_item("quit", labels.quit));
        // GTK 3 widgets start hidden. This makes the entries visible; the menu itself appears only
        // when popped up.
        gtk_widget_show_all(status_menu);
    }

    // GtkStatusIcon is deprecated but is the only XEmbed tray GTK 3 offers for hosts without the
    // item protocol.
    void show_status_icon(bool visible) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (status_icon == nullptr) {
            // A request to hide an icon that was never made creates nothing, so where a watcher is
            // present from the start no GTK icon is built.
            if (!visible) return;
            status_icon = icon ? gtk_status_icon_new_from_pixbuf(icon) : gtk_status_icon_new();
            gtk_status_icon_set_tooltip_text(status_icon, "Quorvane");
            gtk_status_icon_set_title(status_icon, "Quorvane");
            g_signal_connect(status_icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                                 static_cast<Impl*>(self)->act(TrayAction::show);
                             }),
                             this);
            g_signal_connect(status_icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                                 auto* impl = static_cast<Impl*>(self);
                                 if (impl->status_menu == nullptr) impl->build_status_menu();
                                 // With a null event GTK uses the event being handled, so the
                                 // signal's button and time arguments are not needed.
                                 gtk_menu_popup_at_pointer(GTK_MENU(impl->status_menu), nullptr);
                             }),
                             this);
            build_status_menu();
        }
        // Later changes only toggle visibility; the icon, its signal handlers and its menu stay
        // for the next time the watcher vanishes.
        gtk_status_icon_set_visible(status_icon, visible);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    GVariant* property(const char* name) {
        std::string_view property = name;
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string("quorvane");
        if (property == "Title") return g_variant_new_string("Quorvane");
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconPixmap") return icon_pixmap(icon);
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
        if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "Quorvane", "");
        // False tells the host that the item does more than open a menu, so a plain click can
        // arrive as Activate.
        if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (property == "Menu") return g_variant_new_object_path(menu_path);
        // Answers the remaining declared properties, the icon and movie names and the theme path,
        // all of type "s". A new property of another type needs its own branch above, or its reply
        // would not match the interface.
        return g_variant_new_string("");
    }

    // If the description cannot be parsed or the registration fails, object_id stays 0 and the
    // destructor has nothing to unregister.
    void export_item() {
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_interface_xml, &error);
        if (node == nullptr) {
            g_clear_error(&error);
            return;
        }
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                GDBusMethodInvocation* invocation, gpointer self) {
                // Only Activate has an effect; the other declared methods are accepted and do
                // nothing.
                if (std::string_view(method) == "Activate") static_cast<Impl*>(self)->act(TrayAction::show);
                // Each invocation must be answered once, or the caller waits until its timeout.
                // Null stands for an empty result, which fits since no declared method has an
                // output argument.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                gpointer self) -> GVariant* { return static_cast<Impl*>(self)->property(name); },
            nullptr,
            {}};
        object_id =
            g_dbus_connection_register_object(bus, item_path, node->interfaces[0], &vtable, this, nullptr, &error);
        g_clear_error(&error);
        // The registration holds its own reference to the interface description, so the parsed
        // node can be released.
        g_dbus_node_info_unref(node);
    }

    // Calls the watcher by its current owner's name and passes our unique bus name; the item is
    // then found at the protocol's usual path, item_path. The call is sent without waiting for a
    // reply, so the main loop is not held up.
    void register_with_watcher(const gchar* owner) {
        g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
};

TrayIcon::TrayIcon(GDBusConnection* bus, GdkPixbuf* icon, std::string_view language, ActionHandler handler)
    : impl_(std::make_unique<Impl>()) {
    // Takes a reference of its own, so the caller may release the picture after construction.
    impl_->icon = icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr;
    impl_->handler = std::move(handler);
    impl_->language = std::string(language);
    // Without a bus the GTK icon is the only route, and the bus, menu server and both ids keep
    // their empty values.
    if (bus == nullptr) {
        impl_->show_status_icon(true);
        return;
    }
    impl_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    impl_->menu_server = dbusmenu_server_new(menu_path);
    impl_->build_bus_menu();
    impl_->export_item();
    // Started last, so the menu and item are already in place when a watcher learns of them. GDBus
    // calls one of the two handlers even if the name has no owner at first, which is how the GTK
    // icon first appears on such desktops. If a watcher restarts, the icon is shown, then hidden
    // again as the item registers with the new owner.
    impl_->watch_id = g_bus_watch_name_on_connection(
        bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
            auto* impl = static_cast<Impl*>(self);
            impl->show_status_icon(false);
            impl->register_with_watcher(owner);
        },
        +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<Impl*>(self)->show_status_icon(true); },
        impl_.get(), nullptr);
}

// The watch and the exported object go first because their callbacks use Impl; the connection is
// released after them since unregistering still needs it.
TrayIcon::~TrayIcon() {
    if (impl_->watch_id != 0) g_bus_unwatch_name(impl_->watch_id);
    if (impl_->object_id != 0) g_dbus_connection_unregister_object(impl_->bus, impl_->object_id);
    if (impl_->menu_server != nullptr) g_object_unref(impl_->menu_server);
    if (impl_->status_menu != nullptr) g_object_unref(impl_->status_menu);
    if (impl_->status_icon != nullptr) g_object_unref(impl_->status_icon);
    if (impl_->bus != nullptr) g_object_unref(impl_->bus);
    if (impl_->icon != nullptr) g_object_unref(impl_->icon);
}

// Rebuilds only menus that exist. A GTK menu not yet built takes its labels from the stored
// language when show_status_icon creates it.
void TrayIcon::set_menu_language(std::string_view language) {
    impl_->language = std::string(language);
    if (impl_->menu_server != nullptr) impl_->build_bus_menu();
    if (impl_->status_menu != nullptr) impl_->build_status_menu();
}

// Decodes a complete PNG held in memory. On success the caller owns the returned reference and
// error is left untouched; on failure the result is null and error, if given, receives a message.
GdkPixbuf* decode_png_icon(std::string_view png, std::string* error) {
    GError* failure = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &failure);
    GdkPixbuf* picture = nullptr;
    if (loader != nullptr &&
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &failure) &&
        gdk_pixbuf_loader_close(loader, &failure)) {
        picture = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the picture it hands out, so a reference is taken before the loader is
        // released below.
        if (picture != nullptr) g_object_ref(picture);
    } else if (loader != nullptr) {
        // A loader must be closed before its last reference goes, even after a failed write.
        // Passing null here keeps the first failure as the one reported.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    // The fixed text covers a null picture with no GError set. The message is copied here, before
    // g_clear_error frees it.
    if (picture == nullptr && error != nullptr) *error = failure ? failure->message : "the icon is not a PNG picture";
    g_clear_error(&failure);
    if (loader != nullptr) g_object_unref(loader);
    return picture;
}

}  // namespace quorvane::shell
