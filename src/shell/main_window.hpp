#pragma once
// Window "main": the configured size, minimum size, title and icon; a close request hides it
// instead of destroying it, and showing it again unminimises, shows and presents it.

#include <gtk/gtk.h>

#include "app_config.hpp"

namespace quorvane::shell {

class MainWindow {
public:
    MainWindow(GtkApplication* application, const WindowConfig& config, GdkPixbuf* icon, GtkWidget* content);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    // Unminimise, show, then give it the focus.
    void bring_to_front();

private:
    GtkWindow* window_;
};

}  // namespace quorvane::shell
