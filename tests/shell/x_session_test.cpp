// The tests' own X client: a window that is gone by the time it is asked about is not found, and the test goes on.

#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None, Bool) that gtest's headers use as names.
#include <X11/Xlib.h>

#include "shell/x_session.hpp"

namespace quorvane {
namespace {

using test::XSession;

TEST(XSessionTest, AWindowGoneBeforeItIsAskedAboutIsNotFound) {
    XSession x;
    ASSERT_TRUE(x.connected());
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 40, 30, 0, 0, 0);
    XMapWindow(other, gone);
    XSync(other, False);
    XDestroyWindow(other, gone);
    XSync(other, False);

    EXPECT_FALSE(x.viewable(gone));
    EXPECT_EQ(x.geometry(gone).width, 0);
    EXPECT_TRUE(x.windows_of("gone").empty());
    XCloseDisplay(other);
}

}  // namespace
}  // namespace quorvane
