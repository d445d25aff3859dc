/*
 * Drives and observes an X display through one Xlib connection that every method shares, so
 * connected() must hold before any other method is called. Windows are found among the direct
 * children of the root window, and the ids returned are what the caller passes to the other
 * methods. The waiting methods repeat a fresh query until it fits or the wait runs out. Since a
 * window can vanish between two requests, an error handler for the whole process turns BadWindow
 * into an ordinary failed call. Typing goes through a separate xdotool process, not through this
 * connection.
 */
#include "shell/x_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "support/wait_until.hpp"

extern char** environ;

namespace quorvane::test {
namespace {

// Runs xdotool with these arguments and waits for it; true when it succeeded.
bool run_xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    // argv points into the strings of `arguments`, so that vector must not change from here until
    // the spawn. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The search goes through PATH, and passing environ gives xdotool the same DISPLAY as the
    // test.
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Waiting also reaps the child. An xdotool ended by a signal counts as failed, just like a
    // non-zero exit code.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A window the tree listed can be gone by the time it is asked about (a dialog or a menu closing): the request
// then fails with BadWindow, which Xlib's default handler makes fatal to the whole test. Such a window is simply
// not found; every other error is left to the handler that was there before.
XErrorHandler earlier_error_handler = nullptr;

// Xlib ignores the returned value. The call that caused the error reports failure itself, which is
// why the methods below check the results of their window queries.
int skip_vanished_windows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    return earlier_error_handler != nullptr ? earlier_error_handler(display, error) : 0;
}

}  // namespace

// The handler belongs to the process, not to the connection. When a second XSession is made, the
// earlier handler is this very function; storing it would make the function call itself without
// end on any other error.
XSession::XSession() : display_(XOpenDisplay(nullptr)) {
    XErrorHandler earlier = XSetErrorHandler(skip_vanished_windows);
    if (earlier != skip_vanished_windows) earlier_error_handler = earlier;
}

XSession::~XSession() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<unsigned long> XSession::wait_window(const std::string& title, int min_width) {
    std::optional<unsigned long> found;
    // Runs again on each poll and lists the windows anew, as the window may not exist yet on the
    // first pass.
    wait_until([&] {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                XWindowAttributes attributes;
                // The title has to match exactly, and a window with that title but below min_width
                // is passed over and the search goes on.
                if (title == name && XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.width >= min_width)
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found.has_value();
    });
    return found;
}

bool XSession::viewable(unsigned long window) {
    XWindowAttributes attributes;
    XSync(display_, False);
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

bool XSession::wait_viewable(unsigned long window, bool expected) {
    wait_until([&] { return viewable(window) == expected; });
    // Answers the state and not whether the wait succeeded: after waiting for `expected` false, a
    // returned false means the window did go away.
    return viewable(window);
}

XSession::Geometry XSession::geometry(unsigned long window) {
    Geometry geometry;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes)) {
        geometry.width = attributes.width;
        geometry.height = attributes.height;
    }
    // Fields that can't be read stay 0. The minimum counts only when the PMinSize flag says that
    // the window set it.
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display_, window, &hints, &supplied) && (hints.flags & PMinSize)) {
        geometry.min_width = hints.min_width;
        geometry.min_height = hints.min_height;
    }
    return geometry;
}

std::vector<unsigned long> XSession::windows_of(const std::string& name) {
    std::vector<unsigned long> found;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return found;
    // XQueryTree lists children from the bottom of the stack to the top, so the result keeps that
    // order and its last element is the topmost.
    for (unsigned int i = 0; i < count; ++i) {
        XClassHint hint{};
        if (!XGetClassHint(display_, children[i], &hint)) continue;
        if (hint.res_name != nullptr && name == hint.res_name && viewable(children[i])) found.push_back(children[i]);
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::optional<unsigned long> XSession::wait_windows_of(const std::string& name, std::size_t count) {
    std::vector<unsigned long> found;
    // With a `count` of 0 the answer is nullopt even when the wait succeeds, as there is no window
    // to return.
    if (!wait_until([&] { return (found = windows_of(name)).size() == count; }) || found.empty()) return std::nullopt;
    return found.back();
}

bool XSession::type_into(unsigned long window, const std::vector<std::vector<std::string>>& commands) {
    // Keys go to whichever window has the focus, so typing must not start before --sync has seen
    // the focus arrive.
    if (!run_xdotool({"windowfocus", "--sync", std::to_string(window)})) return false;
    for (const auto& command : commands) {
        if (!run_xdotool(command)) return false;
    }
    return true;
}

void XSession::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. It is a request only: the application decides whether to close, and XFlush doesn't
    // wait for that.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XSession::give_focus(unsigned long window) {
    // RevertToNone: if this window goes away, no other window inherits the focus.
    XSetInputFocus(display_, window, RevertToNone, CurrentTime);
    XSync(display_, False);
}

void XSession::take_focus() { give_focus(None); }

std::optional<std::array<int, 3>> XSession::screenshot(const std::filesystem::path& png, unsigned long window, int x,
                                                       int y) {
    Window root = DefaultRootWindow(display_);
    XWindowAttributes screen;
    XGetWindowAttributes(display_, root, &screen);
    XImage* image = XGetImage(display_, root, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    std::vector<guchar> rgb(static_cast<std::size_t>(screen.width) * screen.height * 3);
    for (int row = 0; row < screen.height; ++row) {
        for (int column = 0; column < screen.width; ++column) {
            unsigned long pixel = XGetPixel(image, column, row);
            // Three bytes per pixel, rows without padding: on a screen 100 wide, row 1, column 2
            // starts at (100 + 2) * 3 = 306.
            guchar* out = &rgb[(static_cast<std::size_t>(row) * screen.width + column) * 3];
            out[0] = (pixel >> 16) & 0xff;
            out[1] = (pixel >> 8) & 0xff;
            out[2] = pixel & 0xff;
        }
    }
    int window_x = 0, window_y = 0;
    Window child;
    // x and y count from the window's top left corner while the image covers the whole screen, so
    // a window at (200, 100) with x = 5, y = 7 is sampled at (205, 107).
    XTranslateCoordinates(display_, window, root, 0, 0, &window_x, &window_y, &child);
    unsigned long sample = XGetPixel(image, window_x + x, window_y + y);
    XDestroyImage(image);
    // The pixbuf uses the bytes of `rgb` without copying them and gets no function to free them,
    // so the vector must outlive it.
    GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, screen.width, screen.height,
                                                  screen.width * 3, nullptr, nullptr);
    std::filesystem::create_directories(png.parent_path());
    gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return std::array<int, 3>{static_cast<int>((sample >> 16) & 0xff), static_cast<int>((sample >> 8) & 0xff),
                              static_cast<int>(sample & 0xff)};
}

}  // namespace quorvane::test
