#pragma once
// The tray icon: our own StatusNotifierItem on the session bus with a dbusmenu menu, so that a left
// click (Activate) shows the window and the tooltip reads "Quorvane". While no StatusNotifierWatcher
// is on the bus, a GtkStatusIcon stands in; no tray at all is a normal state, not a failure.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tray.hpp"

namespace quorvane::shell {

class TrayIcon {
public:
    // Called on the main thread with the action of a chosen menu item, or TrayAction::show for a
    // left click on the icon.
    using ActionHandler = std::function<void(TrayAction)>;

    // `bus` may be null (no session bus): then only the fallback icon is used.
    TrayIcon(GDBusConnection* bus, GdkPixbuf* icon, std::string_view language, ActionHandler handler);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Replaces the menu with one in this language; the old menu is dropped.
    void set_menu_language(std::string_view language);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Decodes a PNG picture (our own embedded icon; the loader is fixed to PNG).
GdkPixbuf* decode_png_icon(std::string_view png, std::string* error);

}  // namespace quorvane::shell
