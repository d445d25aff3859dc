#pragma once
// What the end-to-end runs share: XPaths of the page's elements by the texts users see, the
// application's environment in a private folder, the driver, and the steps most runs begin with (a new
// vault, a local node, a server node, unlocking after a restart).
//
//   class Resources : public test::AppRun {};
//   auto session = start();                          // the application, its window "main"
//   ASSERT_EQ(create_vault(page), "") << log();      // every step: "" when it worked, else what failed
//   ASSERT_EQ(click(page, button("+ Узел")), "");
//   EXPECT_EQ(wait_text(page, "//h1", "db"), "db");  // the element's text once it is that (or the last seen)

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/web_driver.hpp"
#include "support/sandbox.hpp"

namespace quorvane::test {

inline const std::string passphrase = "  синий кит 42 ";  // sent exactly as typed, blanks included

// An XPath string literal of any text (one with an apostrophe is joined with concat()).
std::string xpath_literal(const std::string& text);
std::string button(const std::string& text);
std::string input_with_placeholder(const std::string& text);
// The input inside the label whose own text is `label`.
std::string input_labelled(const std::string& label);
std::string tree_row(const std::string& name);
// The innermost element whose whole text is `text`.
std::string with_text(const std::string& text);
std::string menu_item(const std::string& text);

class AppRun : public ::testing::Test {
protected:
    AppRun();

    // The application's environment: its data folder in the sandbox, the automation mode, and `extra`.
    std::map<std::string, std::string> environment() const;
    std::filesystem::path data_folder() const { return sandbox.root() / "data" / "app.quorvane.desktop"; }
    std::filesystem::path errors() const { return sandbox.root() / "driver.stderr"; }
    std::string log() const;

    // The driver, started on first use, and a session running the application.
    WebDriver& driver();
    std::expected<std::unique_ptr<WebDriverSession>, std::string> start();
    // A session past the first run: the vault created and a local node, or a server node signed in as
    // "ann" and synchronised.
    std::expected<std::unique_ptr<WebDriverSession>, std::string> start_with_local_node(const std::string& name);
    std::expected<std::unique_ptr<WebDriverSession>, std::string> start_with_server_node(const std::string& url);
    // Waits until the ended session's application has left the session bus, so that the next can start.
    static bool wait_until_gone();

    // Each step answers "" when it worked, else what failed.
    static std::string click(WebDriverSession& page, const std::string& xpath);
    // The element's context menu, opened from the keyboard (Shift+F10) as the page's hint says.
    static std::string open_menu(WebDriverSession& page, const std::string& xpath);
    static std::string type(WebDriverSession& page, const std::string& xpath, const std::string& text);
    static std::string replace_text(WebDriverSession& page, const std::string& xpath, const std::string& text);
    // The element's text once it equals `expected` (a minute's guard), else the last text seen or the error.
    static std::string wait_text(WebDriverSession& page, const std::string& xpath, const std::string& expected);
    // How many elements the XPath selects now (no waiting), -1 when the script failed.
    static int count(WebDriverSession& page, const std::string& xpath);
    // The rendered texts of every element the XPath selects now.
    static std::vector<std::string> texts(WebDriverSession& page, const std::string& xpath);

    // Whether the element shows the one-time code of `secret` (blanks aside) at the current step: read
    // between two clock readings, it must be the code at one of them (a step may end in between).
    static testing::AssertionResult shows_current_code(WebDriverSession& page, const std::string& xpath,
                                                       const std::string& secret);
    // What the page shows now, for a failure's message.
    static std::string screen(WebDriverSession& page);

    // First run: the passphrase twice, then the profile chooser.
    static std::string create_vault(WebDriverSession& page);
    static std::string unlock(WebDriverSession& page);
    static std::string add_local_node(WebDriverSession& page, const std::string& name);
    static std::string add_server_node(WebDriverSession& page, const std::string& name, const std::string& url,
                                       const std::string& user, const std::string& password);

    Sandbox sandbox;
    std::map<std::string, std::string> extra;

private:
    std::unique_ptr<WebDriver> driver_;
};

}  // namespace quorvane::test
