#pragma once
// A small W3C WebDriver client for WebKitWebDriver on 127.0.0.1: the driver as a child process, and
// one session whose browser is the application itself (started by the driver, in its automation mode).
//
//   WebDriver driver(environment, stderr_file);          // WebKitWebDriver --port=<free port>
//   auto session = driver.start_session(app_binary);     // the application's window "main"
//   auto button = session->find("//button[normalize-space()='Создать и войти']");   // waits for it
//   session->type(*input, "text"); session->click(*button); session->text(*element);
//   session->execute_async("arguments[0](document.title)");   // the value the script hands back
//   session->execute("return document.title");             // the value a synchronous script returns
//   session->end();                                       // the driver ends the application

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "json/json_value.hpp"
#include "shell/probe_process.hpp"

namespace quorvane::test {

using json::JsonValue;

// An element found earlier, as a script argument: `execute("return arguments[0].value", {reference(id)})`.
JsonValue element_reference(const std::string& element);

class WebDriverSession {
public:
    WebDriverSession(std::uint16_t port, std::string id) : port_(port), id_(std::move(id)) {}
    ~WebDriverSession() { end(); }
    WebDriverSession(const WebDriverSession&) = delete;
    WebDriverSession& operator=(const WebDriverSession&) = delete;

    // The first element the XPath selects, waiting for it up to the implicit wait (20 s); the driver's
    // error otherwise.
    std::expected<std::string, std::string> find(const std::string& xpath);
    std::expected<void, std::string> click(const std::string& element);
    // Empties an input or text area, as a user selecting its text and deleting it.
    std::expected<void, std::string> clear(const std::string& element);
    // Keys typed into the element, which gets the focus first.
    std::expected<void, std::string> type(const std::string& element, const std::string& text);
    std::expected<std::string, std::string> text(const std::string& element);
    // Runs `script` as an asynchronous function: its last argument is the callback whose value answers.
    std::expected<JsonValue, std::string> execute_async(const std::string& script);
    // Runs `script` as a function body with these arguments; the value it returns.
    std::expected<JsonValue, std::string> execute(const std::string& script,
                                                  const JsonValue& arguments = JsonValue::array());
    // Deletes the session; the driver then ends the application. Done once.
    void end();

private:
    std::expected<JsonValue, std::string> command(const std::string& method, const std::string& path,
                                                  const JsonValue& body = JsonValue());

    std::uint16_t port_;
    std::string id_;
    bool ended_ = false;
};

class WebDriver {
public:
    // Starts WebKitWebDriver with these environment changes; its standard error (and the application's)
    // goes to the file.
    WebDriver(const std::map<std::string, std::string>& environment, const std::filesystem::path& stderr_file);
    ~WebDriver();

    // Whether the driver answers its status as ready (waits for it to come up, a minute's guard).
    bool ready();
    // A new session running `binary` with no arguments; the driver's error text when it cannot start.
    std::expected<std::unique_ptr<WebDriverSession>, std::string> start_session(const std::string& binary);

private:
    std::uint16_t port_;
    ProbeProcess process_;
};

}  // namespace quorvane::test
