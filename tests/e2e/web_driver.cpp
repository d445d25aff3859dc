/*
 * Drives an application window through the W3C WebDriver protocol: requests go out as JSON over
 * HTTP to a local driver process, and the answer is taken from the reply's "value" member. A
 * driver is started first, polled until its status says ready, and then asked for a session, whose
 * id goes into the path of the later commands. Failures travel back as texts in std::expected.
 */
#include "e2e/web_driver.hpp"

#include <signal.h>

#include <stdexcept>

#include "support/bridge_client.hpp"
#include "support/tls_test_server.hpp"
#include "support/wait_until.hpp"

namespace quorvane::test {

namespace {

// The WebDriver standard's fixed key for an element: an object with this member stands for the
// element in replies and in script arguments alike.
constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";
constexpr int implicit_wait_ms = 20000;

// One request on a connection of its own; the reply's JSON, or a text saying why there is none.
std::expected<JsonValue, std::string> exchange(std::uint16_t port, const std::string& method, const std::string& path,
                                               const JsonValue& body) {
    try {
        test::BridgeClient client(port);
        // A null body sends no content and no Content-Type, as GET and DELETE need; an empty
        // object is not null and goes out as {}.
        std::string text = body.is_null() ? std::string() : body.dump();
        test::HeaderList fields;
        if (!text.empty()) fields.emplace_back("Content-Type", "application/json; charset=utf-8");
        test::RawReply reply = client.exchange(test::request_text(method, path, fields, text));
        if (reply.status == 0) return std::unexpected("no reply to " + method + " " + path);
        // Parsing without exceptions marks bad text as discarded, since the catch below takes
        // runtime errors and not the parser's own exception type.
        JsonValue value = JsonValue::parse(reply.body, nullptr, false);
        if (value.is_discarded()) return std::unexpected("not JSON: " + reply.body);
        return value;
    } catch (const std::runtime_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// The "value" member of a reply, or the driver's error and message.
std::expected<JsonValue, std::string> value_of(std::expected<JsonValue, std::string> reply) {
    if (!reply) return std::unexpected(reply.error());
    JsonValue value = reply->value("value", JsonValue());
    // The driver reports a failure as an object with "error" inside "value", so the HTTP status is
    // not needed to tell it apart.
    if (value.is_object() && value.contains("error"))
        return std::unexpected(value["error"].get<std::string>() + ": " + value.value("message", ""));
    return value;
}

}  // namespace

JsonValue element_reference(const std::string& element) { return JsonValue{{element_key, element}}; }

std::expected<JsonValue, std::string> WebDriverSession::command(const std::string& method, const std::string& path,
                                                                const JsonValue& body) {
    // An empty path addresses the session itself, which is how end() deletes it.
    return value_of(exchange(port_, method, "/session/" + id_ + path, body));
}

std::expected<std::string, std::string> WebDriverSession::find(const std::string& xpath) {
    auto found = command("POST", "/element", JsonValue{{"using", "xpath"}, {"value", xpath}});
    // The driver's error does not say which lookup failed, so the XPath is added.
    if (!found) return std::unexpected(found.error() + " (" + xpath + ")");
    return found->value(element_key, "");
}

std::expected<void, std::string> WebDriverSession::click(const std::string& element) {
    auto done = command("POST", "/element/" + element + "/click", JsonValue::object());
    if (!done) return std::unexpected(done.error());
    return {};
}

std::expected<void, std::string> WebDriverSession::clear(const std::string& element) {
    auto done = command("POST", "/element/" + element + "/clear", JsonValue::object());
    if (!done) return std::unexpected(done.error());
    return {};
}

std::expected<void, std::string> WebDriverSession::type(const std::string& element, const std::string& text) {
    auto done = command("POST", "/element/" + element + "/value", JsonValue{{"text", text}});
    if (!done) return std::unexpected(done.error());
    return {};
}

std::expected<std::string, std::string> WebDriverSession::text(const std::string& element) {
    auto value = command("GET", "/element/" + element + "/text");
    if (!value) return std::unexpected(value.error());
    return value->is_string() ? value->get<std::string>() : std::string();
}

std::expected<JsonValue, std::string> WebDriverSession::execute_async(const std::string& script) {
    // With no arguments passed, the callback is arguments[0] in the script.
    return command("POST", "/execute/async", JsonValue{{"script", script}, {"args", JsonValue::array()}});
}

std::expected<JsonValue, std::string> WebDriverSession::execute(const std::string& script, const JsonValue& arguments) {
    return command("POST", "/execute/sync", JsonValue{{"script", script}, {"args", arguments}});
}

void WebDriverSession::end() {
    if (ended_) return;
    // Set before the request, so that the destructor does not repeat a deletion that failed.
    ended_ = true;
    // The driver may answer that the window refused to close; the session and the application end anyway.
    (void)command("DELETE", "");
}

// port_ is declared before process_, so it already has its value when the command line is built
// from it.
WebDriver::WebDriver(const std::map<std::string, std::string>& environment, const std::filesystem::path& stderr_file)
    : port_(test::closed_port()),
      process_(QUORVANE_WEB_DRIVER, environment, stderr_file, {"--port=" + std::to_string(port_), "--host=127.0.0.1"}) {
}

WebDriver::~WebDriver() {
    if (process_.running()) kill(process_.pid(), SIGTERM);
    process_.wait_exit();
}

bool WebDriver::ready() {
    // A refused connection comes back as an error text, so it counts as not ready and the polling
    // goes on.
    return wait_until([&] {
        auto status = value_of(exchange(port_, "GET", "/status", JsonValue()));
        return status && status->value("ready", false);
    });
}

std::expected<std::unique_ptr<WebDriverSession>, std::string> WebDriver::start_session(const std::string& binary) {
    JsonValue capabilities{{"webkitgtk:browserOptions", {{"binary", binary}, {"args", JsonValue::array()}}}};
    auto created =
        value_of(exchange(port_, "POST", "/session", JsonValue{{"capabilities", {{"alwaysMatch", capabilities}}}}));
    if (!created) return std::unexpected(created.error());
    // The session has its owner before the next request: if setting the timeouts fails, its
    // destructor still deletes the session and the application does not stay open.
    auto session = std::make_unique<WebDriverSession>(port_, created->value("sessionId", ""));
    auto timeouts = value_of(exchange(port_, "POST", "/session/" + created->value("sessionId", "") + "/timeouts",
                                      JsonValue{{"implicit", implicit_wait_ms}}));
    if (!timeouts) return std::unexpected(timeouts.error());
    return session;
}

}  // namespace quorvane::test
