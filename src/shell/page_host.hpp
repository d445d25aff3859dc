#pragma once
// The page host: a WebKitGTK view whose pages come from the embedded asset table under our own
// secure, CORS-enabled scheme on one fixed origin, with a persistent website data folder (local
// storage survives restarts). Page calls arrive through a script message handler with reply; calls
// that arrive while one is being handled (a synchronous body running a nested loop, such as the
// save dialog) are queued and handled afterwards in arrival order. Navigation away from the origin
// and new windows are refused.
//
// Test-only automation mode: with QUORVANE_AUTOMATION=1 in the environment (off otherwise; the program
// takes no options), the web context allows automation and the view is created controlled by it, so
// that WebKitWebDriver, which starts the program with WEBKIT_INSPECTOR_SERVER set, can drive the real
// window. The driver's first request for a browsing context gets the page's own view; a second gets none.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "command_dispatch.hpp"
#include "embedded_assets.hpp"

namespace quorvane::shell {

// The answer slot of one page call. settle() may be called from any thread, at most once; the
// answer reaches the page on the main thread.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~PageReply();
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    // The answer is one the page keeps (a large cached tree); `held_digest` is what the page holds, if anything.
    void keep(std::string held_digest);
    void settle(const CommandResult& result);

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::optional<std::string> held_digest_;  // set for an answer the page keeps
};

struct PageCall {
    bool from_app_origin = false;  // the calling view shows a page of the application's origin
    std::string name;
    Payload payload;
    std::string held_digest;  // the digest of the kept answer the page still holds for this call, or empty
    std::unique_ptr<PageReply> reply;
};

// True when QUORVANE_AUTOMATION is exactly "1".
bool automation_mode_requested();

class PageHost {
public:
    // Called on the main thread, one call at a time; the handler settles each call's reply.
    using CallHandler = std::function<void(PageCall)>;

    PageHost(const std::filesystem::path& data_dir, AssetTable assets, CallHandler handler, bool automation = false);
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    WebKitWebView* view() const { return view_; }
    void load_start_page();

    // Calls a callback the page registered, with one JSON value.
    void deliver_to_callback(std::uint32_t id, const JsonValue& value);

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    void enqueue(PageCall call);
    void drain();

    AssetTable assets_;
    CallHandler handler_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::deque<PageCall> queue_;
    bool busy_ = false;
    bool view_handed_to_automation_ = false;
};

// WebKit holds a string with any character above U+007F in two bytes a character, and the reply's text is
// copied three times on its way to the page (in both processes). A large answer's few such characters are
// escaped when that makes the text shorter than its UTF-16 form: JSON.parse reads the same value from it.
// The page host does it to every answer of 1 MiB or more before it hands the answer over.
void make_transport_text(std::string& text);

// Parses one message of the page script ({"cmd", "payload"} or {"cmd", "bytes"}, either with an optional
// "held" digest); refuses nesting deeper than 127 arrays and objects.
std::expected<PageCall, std::string> parse_page_message(std::string_view text);

}  // namespace quorvane::shell
