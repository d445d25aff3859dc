/*
 * Asks D-Bus, with blocking GDBus calls, who is present: whether a name is owned on the session
 * bus, and which applications the accessibility registry lists. The second question takes two
 * steps, because accessibility has a bus of its own whose address is fetched over the session bus.
 * Errors are not reported: a failed call reads as false, an empty name or an empty list.
 */
#include "shell/bus_name.hpp"

#include <gio/gio.h>

namespace quorvane::test {

namespace {

constexpr const char* registry = "org.a11y.atspi.Registry";
constexpr const char* accessible_root = "/org/a11y/atspi/accessible/root";

// The accessibility bus, from its address on the session bus; nullptr when it does not run.
GDBusConnection* accessibility_bus() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr) return nullptr;
    // Without auto-start the question itself does not launch the accessibility bus.
    GVariant* reply =
        g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
    g_object_unref(session);
    if (reply == nullptr) return nullptr;
    const gchar* address = nullptr;
    // The & borrows the text from the reply, so the reply is released only after the connection
    // has been opened with it.
    g_variant_get(reply, "(&s)", &address);
    // The message bus flag makes GDBus register with the bus daemon, without which calls to named
    // owners would not be routed.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(reply);
    return bus;
}

std::string accessible_name(GDBusConnection* bus, const gchar* owner, const gchar* path) {
    GVariant* reply = g_dbus_connection_call_sync(bus, owner, path, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return {};
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A property of another type reads as an empty name.
    std::string name = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return name;
}

}  // namespace

bool bus_name_has_owner(const std::string& name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // Stays FALSE when the call fails, so no answer counts as no owner.
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned == TRUE;
}

std::vector<std::string> accessible_application_names() {
    std::vector<std::string> names;
    GDBusConnection* bus = accessibility_bus();
    if (bus == nullptr) return names;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, registry, accessible_root, "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                                    G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply != nullptr) {
        GVariantIter* children = nullptr;
        const gchar* owner = nullptr;
        const gchar* path = nullptr;
        g_variant_get(reply, "(a(so))", &children);
        // Both strings point into the reply, which must live until the loop ends. An application
        // that does not answer still adds an empty name, so the list keeps one item for each
        // child.
        while (g_variant_iter_next(children, "(&s&o)", &owner, &path))
            names.push_back(accessible_name(bus, owner, path));
        g_variant_iter_free(children);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return names;
}

}  // namespace quorvane::test
