#pragma once
// The test's view of the X display: finding the application's window by title, whether it is
// viewable, a close request as a window manager sends it, the input focus set as a window manager sets
// it, screenshots of the whole screen, and keys typed as a user types them (through xdotool, into the
// window that has the focus).

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace quorvane::test {

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool connected() const { return display_ != nullptr; }
    // A top-level window with this title at least this wide; waits for it to appear (hang guard).
    std::optional<unsigned long> wait_window(const std::string& title, int min_width);
    bool viewable(unsigned long window);
    // Waits until the window's viewable state is `expected` (hang guard); the final state.
    bool wait_viewable(unsigned long window, bool expected);
    // The window's size and the minimum size it asks the window manager for.
    struct Geometry {
        int width = 0, height = 0, min_width = 0, min_height = 0;
    };
    Geometry geometry(unsigned long window);
    // The viewable top-level windows whose WM_CLASS name is `name` (the program's), in stacking order.
    std::vector<unsigned long> windows_of(const std::string& name);
    // Waits until exactly `count` of them are viewable (hang guard); the last of them, the newest dialog.
    std::optional<unsigned long> wait_windows_of(const std::string& name, std::size_t count);
    // Gives the window the input focus and types: each element one xdotool command line after "xdotool"
    // ({"type", "/tmp/x"} or {"key", "Return"}). False when xdotool failed.
    bool type_into(unsigned long window, const std::vector<std::vector<std::string>>& commands);
    // WM_DELETE_WINDOW, as a window manager's close button sends it.
    void request_close(unsigned long window);
    // The input focus given to the window, or taken from every window (the application's window then
    // loses it, as when the user turns to another program).
    void give_focus(unsigned long window);
    void take_focus();
    // Saves the screen as PNG and answers the RGB colour at (x, y) of the window.
    std::optional<std::array<int, 3>> screenshot(const std::filesystem::path& png, unsigned long window, int x, int y);

private:
    ::_XDisplay* display_ = nullptr;
};

}  // namespace quorvane::test
