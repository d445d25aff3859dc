/*
 * Stands in for the desktop's tray watcher on the session bus, so that a test can find a tray item
 * and use it as a desktop would. A thread with its own main loop answers registrations and stores
 * each name through record_item(), while the test's thread picks the first one up with
 * wait_item(). That name then goes into the calls that read the tooltip and menu or send clicks.
 * The two threads share the list of items under a mutex; the bus connection is set up before the
 * constructor returns.
 */
#include "shell/test_watcher.hpp"

#include <chrono>
#include <future>

namespace quorvane::test {

namespace {

constexpr auto hang_guard = std::chrono::seconds(60);

// GDBus checks incoming calls against this description, so the handler below sees only these
// methods with arguments of these types.
constexpr const char* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

void on_watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        // "&s" borrows the text from parameters, which is enough here because record_item() takes
        // a string of its own. The path itself is not kept.
        g_variant_get(parameters, "(&s)", &service);
        // A service that is an object path means "this path on the sender".
        static_cast<TestWatcher*>(self)->record_item(service[0] == '/' ? sender : service);
    }
    // Every call needs a reply, or its sender waits until the timeout. Registering a host gets
    // this empty reply and nothing else.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer) {
    std::string_view property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    // The list of items stays empty even after a registration; the test learns of items through
    // wait_item().
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace

TestWatcher::TestWatcher() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
        context_ = g_main_context_new();
        // GDBus delivers an object's calls to the context that is the thread's default when the
        // object is registered. Without this line they would go to the global context, which this
        // thread does not run.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_watcher_call, on_watcher_property, nullptr, {}};
        // Registered before the name is requested, so whoever reaches the watcher by its name
        // finds the object in place.
        g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owned_ = result == 1;
            g_variant_unref(reply);
        }
        // Only now may the constructor go on: context_, loop_, bus_ and owned_ have their values,
        // and the reference to ready is no longer needed.
        ready.set_value();
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
}

TestWatcher::~TestWatcher() {
    // The quit runs as a task inside the loop. Called directly it could come before
    // g_main_loop_run() has started, would be lost, and the join would wait forever.
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void TestWatcher::record_item(std::string name) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(name));
}

// Looks every 20 ms and gives up after the guard time with nullopt. The item stays in the list, so
// later calls return the same first one.
std::optional<std::string> TestWatcher::wait_item() {
    auto deadline = std::chrono::steady_clock::now() + hang_guard;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            if (!items_.empty()) return items_.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// Blocks the calling thread for up to 30 seconds, so the item must be served by another thread or
// process. A failure gives null and its text is dropped; a reply belongs to the caller, who must
// unref it.
GVariant* TestWatcher::call(const std::string& item, const char* path, const char* interface, const char* method,
                            GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, item.c_str(), path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

std::string TestWatcher::tooltip_title(const std::string& item) {
    GVariant* reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
    if (reply == nullptr) return "";
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    // The title is the third field of the tooltip. Its text is copied before the values that own
    // it are released; a failed call gives the same "" as an empty title.
    GVariant* title_value = g_variant_get_child_value(boxed, 2);
    std::string text = g_variant_get_string(title_value, nullptr);
    g_variant_unref(title_value);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return text;
}

std::vector<std::pair<int, std::string>> TestWatcher::menu(const std::string& item) {
    std::vector<std::pair<int, std::string>> labels;
    GVariant* path_reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
    if (path_reply == nullptr) return labels;
    GVariant* boxed = nullptr;
    g_variant_get(path_reply, "(v)", &boxed);
    std::string menu_path = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(path_reply);

    // An empty name list asks for all properties. The call starts at the root entry 0, with depth
    // -1 for no limit.
    const gchar* no_properties[] = {nullptr};
    GVariant* reply = call(item, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, no_properties));
    if (reply == nullptr) return labels;
    // The reply holds a revision and then the root entry, whose third field is the list of its
    // children. Only this first level is returned.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* wrapped = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(wrapped);
        gint32 id = 0;
        GVariant* properties = nullptr;
        GVariant* grandchildren = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &id, &properties, &grandchildren);
        // An entry without a label, such as a separator, keeps "". The found text is borrowed from
        // properties, so it is copied into labels before the release.
        const gchar* label = "";
        g_variant_lookup(properties, "label", "&s", &label);
        labels.emplace_back(id, label);
        g_variant_unref(properties);
        g_variant_unref(grandchildren);
        g_variant_unref(child);
        g_variant_unref(wrapped);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return labels;
}

// Takes an id from menu(), but always sends to "/MenuBar", so the item's menu has to be there. A
// failed call goes unreported and shows only in the missing effect.
void TestWatcher::click_menu_item(const std::string& item, int id) {
    GVariant* reply = call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
}

void TestWatcher::activate(const std::string& item) {
    GVariant* reply =
        call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
    if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace quorvane::test
