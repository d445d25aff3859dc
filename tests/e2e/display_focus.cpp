/*
 * Keeps one Xlib connection for the object's life and sends both focus changes through set(),
 * which does nothing when the display could not be opened.
 */
#include "e2e/display_focus.hpp"

#include <X11/Xlib.h>

namespace quorvane::test {

DisplayFocus::DisplayFocus() : display_(XOpenDisplay(nullptr)) {}

DisplayFocus::~DisplayFocus() {
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void DisplayFocus::give_to(unsigned long window) { set(window); }

void DisplayFocus::take_away() { set(None); }

void DisplayFocus::set(unsigned long window) {
    if (display_ == nullptr) return;
    auto* display = static_cast<Display*>(display_);
    XSetInputFocus(display, window, RevertToNone, CurrentTime);
    // Waits until the server has processed the request.
    XSync(display, False);
}

}  // namespace quorvane::test
