#pragma once
// A StatusNotifierWatcher of our own on the session bus, as a desktop's tray host would run it, and
// the calls a tray host makes on a registered item: its tooltip, its menu's labels, a click on a
// menu item, and Activate (a left click on the icon).

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::test {

class TestWatcher {
public:
    TestWatcher();  // owns org.kde.StatusNotifierWatcher once the constructor returns
    ~TestWatcher();
    TestWatcher(const TestWatcher&) = delete;
    TestWatcher& operator=(const TestWatcher&) = delete;

    // The bus name of the first item that registered (hang guard).
    std::optional<std::string> wait_item();

    std::string tooltip_title(const std::string& item);
    // The labels of the menu's top-level items with their dbusmenu ids.
    std::vector<std::pair<int, std::string>> menu(const std::string& item);
    void click_menu_item(const std::string& item, int id);
    void activate(const std::string& item);

    void record_item(std::string name);

private:
    GVariant* call(const std::string& item, const char* path, const char* interface, const char* method,
                   GVariant* arguments);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> items_;
    bool owned_ = false;
};

}  // namespace quorvane::test
