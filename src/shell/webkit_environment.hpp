#pragma once
// What the shell hands WebKit through the environment: its own process reads these settings, and so do the web
// and network processes WebKit starts, which inherit them. Each is set only where the environment names none
// (the user's choice wins), and none reaches the programs the app starts (see common/program_environment.hpp).

namespace quorvane::shell {

struct WebKitVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
};

// The WebKitGTK library this process runs with (not the one it was built against).
WebKitVersion running_webkit_version();

// Whether `version` is of the series whose behaviour the undocumented settings below were measured with.
bool is_measured_webkit_series(WebKitVersion version);

// These three before any thread that may read the environment starts, and before gtk_init.
bool has_gpu_render_node();
void skip_gl_without_gpu(bool has_render_node);
void defer_script_compilation(WebKitVersion webkit);

// These two after gtk_init, which opens the display they ask about.
void choose_web_renderer();
void name_missing_render_node(bool has_render_node, WebKitVersion webkit);

}  // namespace quorvane::shell
