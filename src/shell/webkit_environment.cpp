#include "shell/webkit_environment.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>

#include "common/program_environment.hpp"

namespace quorvane::shell {

namespace {

bool dmabuf_renderer_disabled() {
    const char* disabled = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    return disabled != nullptr && std::strcmp(disabled, "0") != 0;
}

// WebKitGTK's series in which the undocumented settings below were measured (with 2.50.6). Another series may
// read them differently, or not at all: there WebKit is left to choose.
constexpr unsigned measured_major = 2;
constexpr unsigned measured_minor = 50;

}  // namespace

WebKitVersion running_webkit_version() {
    return {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
}

bool is_measured_webkit_series(WebKitVersion version) {
    return version.major == measured_major && version.minor == measured_minor;
}

// WebKit's DMA-BUF renderer draws nothing on an X server without DRI3 (Xvfb, remote displays):
// there the page would stay blank, so WebKit is told to use its shared-memory renderer instead.
void choose_web_renderer() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "DRI3", &opcode, &event, &error))
        set_for_own_processes("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

bool has_gpu_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// Without a GPU's render node GL can only be Mesa's software renderer, and nothing in the window draws with
// GDK's GL: WebKit draws the page without it there. GDK would still probe the display's GL visuals inside
// gtk_init (about 90 ms under Xvfb), so it is told not to, unless GDK_GL is set already.
void skip_gl_without_gpu(bool has_render_node) {
    if (!has_render_node) set_for_own_processes("GDK_GL", "disable");
}

// Without a GPU's render node and with WebKit's DMA-BUF renderer off, the page is drawn in shared memory and there
// is no render node for WebKit to hand its web process. To find that out, WebKit would still open an EGL display in
// this process when the web process starts, which loads Mesa's software renderer and its LLVM: about 24 MiB here
// for as long as the window lives. Told the node instead, it opens none. The name matches no DRM device, so the
// web process gets what it got before: no device. A node the environment already names is kept. The variable is
// WebKit's own and undocumented: measured with one series, it is named for that series only.
void name_missing_render_node(bool has_render_node, WebKitVersion webkit) {
    if (!has_render_node && dmabuf_renderer_disabled() && is_measured_webkit_series(webkit))
        set_for_own_processes("WEBKIT_WEB_RENDER_DEVICE_FILE", "none");
}

// JavaScriptCore compiles a function to machine code once it has run about 35 times (or a loop 500 turns). The
// unlock screen, the page's first view, runs React's start-up code some hundreds of times per function and then
// waits: compiled, that code only pulls the compiler into the web process (about 4 MiB for as long as the window
// lives) for a screen that never gets hot. Compiled after about 1,300 calls or 20,000 turns instead, the screen
// stays interpreted, while the loops that do run hot, over a large tree or a search of it, are compiled within
// their first milliseconds. The web process reads the setting from the environment it inherits; a value the
// environment already names is kept. The option is JavaScriptCore's own and undocumented, and its counts differ
// between versions: measured with one series, it is named for that series only.
void defer_script_compilation(WebKitVersion webkit) {
    if (is_measured_webkit_series(webkit)) set_for_own_processes("JSC_thresholdForJITAfterWarmUp", "20000");
}

}  // namespace quorvane::shell
