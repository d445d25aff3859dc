#include "shell/webkit_environment.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_environment.hpp"

namespace quorvane::shell {

namespace {

bool dmabuf_renderer_disabled() {
    const char* disabled = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    return disabled != nullptr && std::strcmp(disabled, "0") != 0;
}

// The libraries of WebKit's stack that receive most of the loader's symbol lookups, as the build names them
// (the program is linked with them first).
constexpr std::string_view lookup_first_libraries = QUORVANE_LOOKUP_FIRST_LIBRARIES;

// The files this process has loaded, as the loader opened them.
std::vector<std::string> loaded_files() {
    std::vector<std::string> files;
    dl_iterate_phdr(
        +[](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0')
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &files);
    return files;
}

// The loader's list of the libraries to look in first: each named file as this process loaded it, in the build's
// order. The loader splits the list at colons and spaces, so a path holding one is left out.
std::string lookup_first_list() {
    const auto files = loaded_files();
    std::string list;
    for (const auto name : std::views::split(lookup_first_libraries, ' ')) {
        const std::string_view wanted(name.begin(), name.end());
        auto file = std::ranges::find_if(
            files, [&](const std::string& path) { return std::filesystem::path(path).filename() == wanted; });
        if (file == files.end() || file->find_first_of(": ") != std::string::npos) continue;
        list += (list.empty() ? "" : ":") + *file;
    }
    return list;
}

}  // namespace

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
// web process gets what it got before: no device. A node the environment already names is kept.
void name_missing_render_node(bool has_render_node) {
    if (!has_render_node && dmabuf_renderer_disabled()) set_for_own_processes("WEBKIT_WEB_RENDER_DEVICE_FILE", "none");
}

// JavaScriptCore compiles a function to machine code once it has run about 35 times (or a loop 500 turns). The
// unlock screen, the page's first view, runs React's start-up code some hundreds of times per function and then
// waits: compiled, that code only pulls the compiler into the web process (about 4 MiB for as long as the window
// lives) for a screen that never gets hot. Compiled after about 1,300 calls or 20,000 turns instead, the screen
// stays interpreted, while the loops that do run hot, over a large tree or a search of it, are compiled within
// their first milliseconds. The web process reads the setting from the environment it inherits; a value the
// environment already names is kept.
void defer_script_compilation() { set_for_own_processes("JSC_thresholdForJITAfterWarmUp", "20000"); }

// The dynamic loader looks each symbol up library by library, in load order, and WebKit's web and network
// processes load some 170 libraries before they start. A few receive most of the lookups: one speech voice
// alone refers to 31,000 of its own symbols, each found only after every library loaded ahead of it was asked.
// The program is linked with these first; named in LD_PRELOAD, they come first in WebKit's processes as well,
// and each of those reaches its start about 35 ms sooner. They are loaded there anyway, and none defines a
// symbol that a library ahead of it in WebKit's own order defines, so every symbol keeps the library it came
// from (a test checks both on the machine it runs on).
void look_up_stack_libraries_first() {
    const std::string list = lookup_first_list();
    if (!list.empty()) set_for_own_processes("LD_PRELOAD", list.c_str());
}

}  // namespace quorvane::shell
