#include "shell/page_host.hpp"

#include <cstdio>
#include <cstring>

#include "app_config.hpp"
#include "common/free_memory.hpp"
#include "common/wipe.hpp"
#include "json/ascii_escapes.hpp"
#include "json/record_mapping.hpp"
#include "json/record_wipe.hpp"
#include "net/cert.hpp"
#include "page_origin.hpp"
#include "shell/page_script.hpp"

namespace quorvane::shell {

namespace {

constexpr const char* handler_name = "quorvane";
constexpr std::size_t max_depth = 127;

// The page is a local document viewer of one vault: WebKit's caches are kept small and released early.
// Limits in MiB; nothing is ever killed for memory (a kill threshold of 0), only caches are given back.
constexpr guint web_process_memory_limit = 256;
constexpr guint network_process_memory_limit = 64;
// Each process measures itself this often and, while above the conservative share of its limit, gives back
// at every measurement. Measured every 5 s (WebKit's default: 30 s), a page that has just read a large tree
// gives back what reading it left within seconds; above three fifths of the limit (the default: one half),
// a page that has given back stays below it, rather than giving back again at every measurement.
constexpr gdouble memory_poll_seconds = 5;
constexpr gdouble conservative_share = 0.6;

WebKitMemoryPressureSettings* memory_pressure_settings(guint limit) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, limit);
    // The strict threshold first: WebKit refuses a conservative threshold that is not below the strict one,
    // and the default strict one is one half.
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, conservative_share);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    webkit_memory_pressure_settings_set_poll_interval(settings, memory_poll_seconds);
    return settings;
}

// With QUORVANE_REPORT_FIRST_FRAME=1 the shell writes "first frame <ns>" to stderr (the realtime clock)
// once the window has painted the page's first content: the start-up figure of the benchmarks.
bool first_frame_report_requested() {
    const char* value = g_getenv("QUORVANE_REPORT_FIRST_FRAME");
    return value != nullptr && std::string_view(value) == "1";
}

constexpr const char* first_render_handler = "quorvane_first_render";  // the name the script below posts to

// WebKit tells that the start page has loaded before the page's module has run, so a frame painted then
// is blank. The page tells instead, two animation frames after its root first holds content: by then the
// frame that drew it has gone to the window, whose next paint shows it.
constexpr const char* first_render_script = R"((() => {
  const observer = new MutationObserver(() => {
    if (document.getElementById("root")?.firstElementChild == null) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.quorvane_first_render.postMessage("")));
  });
  observer.observe(document, { childList: true, subtree: true });
})();)";

void report_first_frame_after_first_render(WebKitUserContentManager* content, WebKitWebView* view,
                                           const char* const* own_pages) {
    WebKitUserScript* script = webkit_user_script_new(first_render_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, first_render_handler);
    std::string signal = std::string("script-message-received::") + first_render_handler;
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager* told, JSCValue*, gpointer shown) {
                         g_signal_handlers_disconnect_by_data(told, shown);
                         auto* widget = GTK_WIDGET(shown);
                         GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
                         if (clock == nullptr) return;
                         g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer) {
                                              g_signal_handlers_disconnect_by_data(painted, GINT_TO_POINTER(1));
                                              std::fprintf(stderr, "first frame %lld\n",
                                                           static_cast<long long>(g_get_real_time()) * 1000);
                                          }),
                                          GINT_TO_POINTER(1));
                         gtk_widget_queue_draw(widget);
                     }),
                     view);
}

bool nesting_within_limit(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth + 1) return false;  // the message's own object is one level
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
        }
    }
    return true;
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer table) {
    auto* assets = static_cast<AssetTable*>(table);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    auto served = is_app_origin_uri(uri) ? serve_asset(*assets, webkit_uri_scheme_request_get_path(request))
                                         : std::unexpected(std::string("unknown host"));
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto size = static_cast<gint64>(served->bytes.size());
    auto* bytes = new std::string(std::move(served->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), +[](gpointer owned) { delete static_cast<std::string*>(owned); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
        if (uri == nullptr || !is_allowed_navigation(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// An answer at least this long (a cached tree) leaves behind, once it and the value it was written from are
// freed, memory that glibc keeps: it is given back when the main loop has nothing else to do.
constexpr std::size_t large_answer_bytes = 1 << 20;
bool release_scheduled = false;

void release_memory_when_idle() {
    if (std::exchange(release_scheduled, true)) return;
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer) -> gboolean {
            release_scheduled = false;
            release_free_memory();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

struct Settlement {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string text;
    bool written_large;  // the answer was written large, whether or not it travels so (a held tree)
};

// The reply is copied for the page as soon as it is returned. A large answer's string is made in a context
// of its own, dropped right after: made in the shared context of the page's messages, the string (20 MiB
// for a cached tree of 10 MB, held in UTF-16) would live until WebKit releases that context, seconds later.
void return_answer(const Settlement& settlement, bool large) {
    JSCContext* context = large ? jsc_context_new() : JSC_CONTEXT(g_object_ref(settlement.context));
    JSCValue* value = jsc_value_new_string(context, settlement.text.c_str());
    webkit_script_message_reply_return_value(settlement.reply, value);
    g_object_unref(value);
    g_object_unref(context);
}

gboolean deliver_settlement(gpointer data) {
    auto* settlement = static_cast<Settlement*>(data);
    const bool large = settlement->text.size() >= large_answer_bytes;
    if (large) make_transport_text(settlement->text);
    return_answer(*settlement, large);
    wipe(settlement->text);  // an answer may hold a secret; the page has its own copy now
    webkit_script_message_reply_unref(settlement->reply);
    g_object_unref(settlement->context);
    if (settlement->written_large) release_memory_when_idle();
    delete settlement;
    return G_SOURCE_REMOVE;
}

// The cached tree is asked for twice at every unlock and again after every synchronisation, mostly unchanged.
// A large successful answer of such a call carries the SHA-256 of its settlement as "digest"; a page that
// still holds the value sends that digest with the same call again, and when the new settlement has the
// same digest it travels as {"held":true}, so that the page reuses its value and neither process copies or
// parses the text again.
bool is_kept_answer(std::string_view command) { return command == "get_tree"; }

// The settlement of a successful answer the page keeps, as it travels: a small one is left as it is.
void keep_answer(std::string& settlement, std::string_view held_digest) {
    if (settlement.size() < large_answer_bytes) return;
    std::string digest = sha256_hex(settlement);
    if (digest == held_digest) {
        settlement = R"({"held":true})";
        return;
    }
    settlement.pop_back();  // the envelope's closing brace
    settlement += R"(,"digest":")" + digest + "\"}";
}

}  // namespace

void make_transport_text(std::string& text) {
    auto count = json::count_characters(text);
    if (!count || count->ascii == text.size() || count->escaped_bytes() >= 2 * count->utf16_units()) return;
    text = json::escape_non_ascii(text, *count);
}

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

void PageReply::keep(std::string held_digest) { held_digest_ = std::move(held_digest); }

PageReply::~PageReply() {
    if (reply_ == nullptr) return;
    // Never settled (a fault): the page's call is rejected rather than left pending.
    settle(std::unexpected(std::string("the call was dropped")));
}

void PageReply::settle(const CommandResult& result) {
    if (reply_ == nullptr) return;
    std::string text = settlement_json(result);
    const bool written_large = text.size() >= large_answer_bytes;
    // Hashed here, off the main loop when a worker answered. A value that failed to be written settles as a
    // small error, which stays as it is.
    if (held_digest_ && result) keep_answer(text, *held_digest_);
    auto* settlement = new Settlement{std::exchange(reply_, nullptr), std::exchange(context_, nullptr), std::move(text),
                                      written_large};
    // Answers travel back on the main loop whichever thread produced them.
    g_main_context_invoke(nullptr, deliver_settlement, settlement);
}

std::expected<PageCall, std::string> parse_page_message(std::string_view text) {
    if (!nesting_within_limit(text)) return std::unexpected(std::string("the call's arguments nest too deeply"));
    // The project's reader, whose texts leave no copy behind as they grow (the arguments may hold secrets);
    // the message is wiped once its payload is taken out.
    auto read = json::read_text<JsonValue>(text);
    if (!read) return std::unexpected(std::string("malformed call"));
    JsonValue message = std::move(*read);
    json::WipeTextsOnExit wipe_message(message);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return std::unexpected(std::string("malformed call"));
    PageCall call;
    call.name = message["cmd"].get<std::string>();
    if (auto held = message.find("held"); held != message.end()) {
        if (!held->is_string()) return std::unexpected(std::string("malformed call"));
        call.held_digest = held->get<std::string>();
    }
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        BytesPayload payload;
        if (!bytes->is_array()) return std::unexpected(std::string("malformed call"));
        for (const auto& byte : *bytes) {
            if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
                return std::unexpected(std::string("malformed call"));
            payload.bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
        }
        call.payload = std::move(payload);
    } else {
        auto payload = message.find("payload");
        call.payload = payload == message.end() ? JsonValue::object() : std::move(*payload);
    }
    return call;
}

bool automation_mode_requested() {
    const char* value = g_getenv("QUORVANE_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1";
}

PageHost::PageHost(const std::filesystem::path& data_dir, AssetTable assets, CallHandler handler, bool automation)
    : assets_(assets), handler_(std::move(handler)) {
    auto web_data = (data_dir / "webview").string();
    auto web_cache = (data_dir / "webview-cache").string();
    WebKitMemoryPressureSettings* network_pressure = memory_pressure_settings(network_process_memory_limit);
    webkit_website_data_manager_set_memory_pressure_settings(network_pressure);  // before the manager exists
    webkit_memory_pressure_settings_free(network_pressure);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* web_pressure = memory_pressure_settings(web_process_memory_limit);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                               "memory-pressure-settings", web_pressure, nullptr));
    webkit_memory_pressure_settings_free(web_pressure);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), serve_scheme_request, &assets_, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    content_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler_name, nullptr);
    g_signal_connect(content_, "script-message-with-reply-received", G_CALLBACK(on_message), this);
    std::string own_pages = std::string(app_origin) + "/*";
    const char* allow[] = {own_pages.c_str(), nullptr};
    std::string script(page_script);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_ref_sink(view_);
    if (first_frame_report_requested()) report_first_frame_after_first_render(content_, view_, allow);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(
        view_, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
}

PageHost::~PageHost() {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(content_, view_);  // the first-frame report's, when still waiting
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(view_);
    g_object_unref(content_);
    g_object_unref(context_);
}

void PageHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    SemanticVersion version = parse_semantic_version(product_version).value_or(SemanticVersion{});
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(product_name).c_str());
    webkit_application_info_set_version(info, version.major, version.minor, version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer host) -> WebKitWebView* {
                         auto* page = static_cast<PageHost*>(host);
                         // One window: the driver drives the page's own view, and gets no second one.
                         if (page->view_handed_to_automation_) return nullptr;
                         page->view_handed_to_automation_ = true;
                         return page->view_;
                     }),
                     self);
}

void PageHost::load_start_page() { webkit_web_view_load_uri(view_, std::string(app_start_uri).c_str()); }

void PageHost::deliver_to_callback(std::uint32_t id, const JsonValue& value) {
    std::string script = "window.__QUORVANE_CALLBACK__ && window.__QUORVANE_CALLBACK__(" + std::to_string(id) + ", " +
                         value.dump(-1, ' ', false, JsonValue::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean PageHost::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer self) {
    auto* host = static_cast<PageHost*>(self);
    auto answer = std::make_unique<PageReply>(reply, jsc_value_get_context(value));
    const char* uri = webkit_web_view_get_uri(host->view_);
    bool from_app = uri != nullptr && is_app_origin_uri(uri);
    if (!jsc_value_is_string(value)) {
        answer->settle(std::unexpected(std::string("malformed call")));
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto call = parse_page_message(text);
    // The call's arguments may hold a secret (a new password): this copy of them is wiped. The JSC value's
    // own string is WebKit's, out of reach.
    wipe_memory(text, std::strlen(text));
    g_free(text);
    if (!call) {
        answer->settle(std::unexpected(call.error()));
        return TRUE;
    }
    call->from_app_origin = from_app;
    if (is_kept_answer(call->name)) answer->keep(call->held_digest);
    call->reply = std::move(answer);
    host->enqueue(std::move(*call));
    return TRUE;
}

void PageHost::enqueue(PageCall call) {
    queue_.push_back(std::move(call));
    // A call arriving inside a nested loop waits for the one being handled.
    if (!busy_) drain();
}

void PageHost::drain() {
    while (!queue_.empty()) {
        PageCall call = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        handler_(std::move(call));
        busy_ = false;
    }
}

}  // namespace quorvane::shell
