/*
 * Wraps one GTK top-level window around a content widget; closing only hides it, so the same
 * window and content return at the next bring_to_front.
 */
#include "shell/main_window.hpp"

namespace quorvane::shell {

namespace {

// The window-event handler: a close request is refused and the window hidden.
gboolean on_close_request(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);
    // TRUE ends the delete-event here; otherwise GTK's default handling would destroy the window.
    return TRUE;
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const WindowConfig& config, GdkPixbuf* icon, GtkWidget* content)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    // GTK already owns a new top-level window, so this adds a second reference, which the
    // destructor gives back.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_role(window_, config.label.c_str());
    gtk_window_set_default_size(window_, config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, TRUE);
    if (icon != nullptr) gtk_window_set_icon(window_, icon);
    gtk_container_add(GTK_CONTAINER(window_), content);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_close_request), nullptr);
    gtk_application_add_window(application, window_);
}

MainWindow::~MainWindow() { g_object_unref(window_); }

void MainWindow::bring_to_front() {
    gtk_window_deiconify(window_);
    // The constructor shows nothing, so the first call must make the content visible along with
    // the window.
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

}  // namespace quorvane::shell
