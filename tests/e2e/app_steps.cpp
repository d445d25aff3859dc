/*
 * Builds XPath strings from the texts on the page and uses them to drive the application through a
 * WebDriver session. A step finds its element, acts on it and answers with an error string; longer
 * flows stop at the first non-empty answer and pass it up. Sessions come from one driver, created
 * on first use with an environment and error file in the fixture's sandbox, so `extra` must be
 * filled before the first start. The start_with_ functions then run in a fixed order: session,
 * vault, node.
 */
#include "e2e/app_steps.hpp"

#include <chrono>

#include "shell/bus_name.hpp"
#include "shell/probe_process.hpp"
#include "store/totp.hpp"
#include "support/wait_until.hpp"

namespace quorvane::test {

// XPath 1.0 strings have no escape, so text with an apostrophe is cut at each one and the
// apostrophes go in double quotes: it's becomes concat('it', "'", 's').
std::string xpath_literal(const std::string& text) {
    if (text.find('\'') == std::string::npos) {
        std::string quoted = "'";
        quoted.append(text).push_back('\'');
        return quoted;
    }
    std::string joined = "concat(";
    std::size_t start = 0;
    while (true) {
        std::size_t quote = text.find('\'', start);
        joined += '\'';
        // With no further apostrophe, npos as the count takes the rest. An apostrophe at the very
        // end leaves start equal to the size, which append accepts, giving a valid empty '' piece.
        joined.append(text, start, quote == std::string::npos ? std::string::npos : quote - start);
        joined += '\'';
        if (quote == std::string::npos) break;
        joined += ", \"'\", ";
        start = quote + 1;
    }
    return joined + ")";
}

// normalize-space() trims the button's whole text and joins runs of blanks, so `text` must be the
// complete caption with single blanks; part of a caption matches nothing.
std::string button(const std::string& text) { return "//button[normalize-space()=" + xpath_literal(text) + "]"; }
std::string input_with_placeholder(const std::string& text) {
    return "//input[@placeholder=" + xpath_literal(text) + "]";
}
// text() yields the label's own text nodes and normalize-space() takes the first, so a mark in a
// nested element does not spoil the match.
std::string input_labelled(const std::string& label) {
    return "//label[normalize-space(text())=" + xpath_literal(label) + "]//input";
}
// The blanks put around @class make the test match a whole class name: "tree-name open" matches,
// "tree-names" does not.
std::string tree_row(const std::string& name) {
    return "//*[contains(concat(' ', @class, ' '), ' tree-name ') and normalize-space()=" + xpath_literal(name) + "]";
}
// The not() drops an element whose child has the same whole text: for a button holding just a span
// "OK", the span alone is selected.
std::string with_text(const std::string& text) {
    std::string literal = xpath_literal(text);
    return "//*[normalize-space()=" + literal + " and not(*[normalize-space()=" + literal + "])]";
}
std::string menu_item(const std::string& text) {
    return "//*[@role='menuitem' and normalize-space()=" + xpath_literal(text) + "]";
}

AppRun::AppRun() = default;

std::map<std::string, std::string> AppRun::environment() const {
    std::map<std::string, std::string> values{{"XDG_DATA_HOME", (sandbox.root() / "data").string()},
                                              {"HOME", sandbox.root().string()},
                                              {"QUORVANE_AUTOMATION", "1"}};
    // Applied last, so an entry in `extra` replaces a default of the same name, HOME for example.
    for (const auto& [name, value] : extra) values[name] = value;
    return values;
}

std::string AppRun::log() const { return read_text_file(errors()); }

// EXPECT_TRUE is used because ASSERT_ macros need a void function: a driver that is not ready
// marks the test failed, yet is still returned. Later calls reuse it and do not read environment()
// again.
WebDriver& AppRun::driver() {
    if (!driver_) {
        driver_ = std::make_unique<WebDriver>(environment(), errors());
        EXPECT_TRUE(driver_->ready()) << log();
    }
    return *driver_;
}

std::expected<std::unique_ptr<WebDriverSession>, std::string> AppRun::start() {
    return driver().start_session(QUORVANE_APP_BINARY);
}

std::expected<std::unique_ptr<WebDriverSession>, std::string> AppRun::start_with_local_node(const std::string& name) {
    auto session = start();
    if (!session) return std::unexpected(session.error() + "\n" + log());
    if (auto done = create_vault(**session); !done.empty()) return std::unexpected(done + "\n" + log());
    // screen() has to run before the return: leaving with an error destroys the session that it
    // reads from.
    if (auto done = add_local_node(**session, name); !done.empty())
        return std::unexpected(done + "\n" + screen(**session));
    return session;
}

// Node name, user and password are fixed here, so the node behind `url` must accept that login.
std::expected<std::unique_ptr<WebDriverSession>, std::string> AppRun::start_with_server_node(const std::string& url) {
    auto session = start();
    if (!session) return std::unexpected(session.error() + "\n" + log());
    if (auto done = create_vault(**session); !done.empty()) return std::unexpected(done + "\n" + log());
    if (auto done = add_server_node(**session, "Прод", url, "ann", "node password"); !done.empty())
        return std::unexpected(done + "\n" + screen(**session));
    return session;
}

bool AppRun::wait_until_gone() {
    return wait_until([] { return !bus_name_has_owner("app.quorvane.desktop"); });
}

// The script probes the element's centre: a box at left 40 and 100 wide is probed at x 90. A hit
// on the element or something inside it needs no scrolling; another element there, or null for a
// point outside the window, does.
std::string AppRun::click(WebDriverSession& page, const std::string& xpath) {
    auto element = page.find(xpath);
    if (!element) return element.error();
    // As a user scrolls a hidden control into sight first: the driver scrolls only what lies outside the
    // window, and a control at the content area's lower edge lies inside it, behind the status bar.
    if (auto shown = page.execute(R"(
            const element = arguments[0], box = element.getBoundingClientRect();
            const seen = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
            if (!element.contains(seen)) element.scrollIntoView({block: 'center', inline: 'nearest'});)",
                                  JsonValue::array({element_reference(*element)}));
        !shown)
        return shown.error() + " (" + xpath + ")";
    auto clicked = page.click(*element);
    return clicked ? "" : clicked.error() + " (" + xpath + ")";
}

std::string AppRun::open_menu(WebDriverSession& page, const std::string& xpath) {
    // Shift held, F10, every key released: the WebDriver key codes.
    return type(page, xpath, "\uE008\uE03A\uE000");
}

// Does not clear the field, so text already there stays; replace_text() clears it first.
std::string AppRun::type(WebDriverSession& page, const std::string& xpath, const std::string& text) {
    auto element = page.find(xpath);
    if (!element) return element.error();
    auto typed = page.type(*element, text);
    return typed ? "" : typed.error() + " (" + xpath + ")";
}

std::string AppRun::replace_text(WebDriverSession& page, const std::string& xpath, const std::string& text) {
    auto element = page.find(xpath);
    if (!element) return element.error();
    if (auto cleared = page.clear(*element); !cleared) return cleared.error() + " (" + xpath + ")";
    auto typed = page.type(*element, text);
    return typed ? "" : typed.error() + " (" + xpath + ")";
}

std::string AppRun::wait_text(WebDriverSession& page, const std::string& xpath, const std::string& expected) {
    std::string seen;
    // The element is looked up again on every pass, so one that the page redraws meanwhile is
    // still followed. The wait's own result is dropped because callers compare the returned text.
    wait_until([&] {
        auto element = page.find(xpath);
        if (!element) {
            seen = element.error();
            return false;
        }
        auto text = page.text(*element);
        seen = text ? *text : text.error();
        return text && *text == expected;
    });
    return seen;
}

int AppRun::count(WebDriverSession& page, const std::string& xpath) {
    auto found = page.execute(
        "return document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null)"
        ".snapshotLength;",
        JsonValue::array({xpath}));
    // A failed script gives -1 rather than 0, so a wait for "no such element" is not ended by an
    // error.
    return found && found->is_number_integer() ? found->get<int>() : -1;
}

// The XPath must select HTML elements: text nodes have no innerText, and trim() would then fail
// the script.
std::vector<std::string> AppRun::texts(WebDriverSession& page, const std::string& xpath) {
    auto found = page.execute(R"(
        const nodes = document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
        const out = [];
        for (let i = 0; i < nodes.snapshotLength; ++i) out.push(nodes.snapshotItem(i).innerText.trim());
        return out;)",
                              JsonValue::array({xpath}));
    std::vector<std::string> out;
    // The error comes back as the single text, so a comparison with the expected list fails and
    // prints the reason.
    if (!found || !found->is_array()) return {"script failed: " + (found ? found->dump() : found.error())};
    for (const auto& text : *found) out.push_back(text.get<std::string>());
    return out;
}

namespace {

std::uint64_t unix_seconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// Makes a code shown in groups comparable: "123 456" becomes "123456".
std::string without_blanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

}  // namespace

testing::AssertionResult AppRun::shows_current_code(WebDriverSession& page, const std::string& xpath,
                                                    const std::string& secret) {
    // The page moves its codes on a one-second clock, so just after a step begins it may still show the
    // step before; the check waits for the current step's code rather than judging the first reading.
    std::string shown, expected;
    // `shown` and `expected` keep the values of the last pass that found the element, for the
    // failure message; both stay empty if it was never found.
    bool current = wait_until([&] {
        auto element = page.find(xpath);
        if (!element) return false;
        std::uint64_t before = unix_seconds();
        auto text = page.text(*element);
        std::uint64_t after = unix_seconds();
        shown = text ? without_blanks(*text) : text.error();
        auto at_before = totp_code(secret, before), at_after = totp_code(secret, after);
        expected = at_before.value_or("?") + " or " + at_after.value_or("?");
        // A secret that yields no code equals nothing shown, so it ends in a failure with "?" in
        // the message.
        return shown == at_before || shown == at_after;
    });
    if (current) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "shown " << shown << ", expected " << expected;
}

// Answers with text even when the page cannot be read, so it can be put into any failure message.
std::string AppRun::screen(WebDriverSession& page) {
    auto shown = page.execute("return document.body.innerText;");
    if (!shown) return "(page not readable: " + shown.error() + ")";
    return "--- the page shows:\n" + (shown->is_string() ? shown->get<std::string>() : shown->dump()) + "\n---";
}

std::string AppRun::create_vault(WebDriverSession& page) {
    if (auto done = type(page, input_with_placeholder("Придумайте фразу-пароль"), passphrase); !done.empty())
        return done;
    if (auto done = type(page, input_labelled("Повторите пароль"), passphrase); !done.empty()) return done;
    if (auto done = click(page, button("Создать и войти")); !done.empty()) return done;
    // This button follows the vault form, so "" also tells that the page got past creating the
    // vault.
    return click(page, button("Выбрать узел"));
}

// "" means only that the button was clicked; a caller must look for something on the opened page
// to know that the phrase was accepted.
std::string AppRun::unlock(WebDriverSession& page) {
    if (auto done = type(page, input_with_placeholder("Фраза-пароль"), passphrase); !done.empty()) return done;
    return click(page, button("Разблокировать"));
}

std::string AppRun::add_local_node(WebDriverSession& page, const std::string& name) {
    if (auto done = click(page, button("+ Узел")); !done.empty()) return done;
    if (auto done = type(page, input_with_placeholder("Например, Личный"), name); !done.empty()) return done;
    if (auto done = click(page, button("Создать локальный узел")); !done.empty()) return done;
    // The footer shows the kind of node, not `name`, so this confirms that a local node is open
    // without checking what it is called.
    auto footer = page.find("//footer//span[normalize-space()='Локальный узел']");
    return footer ? "" : footer.error();
}

std::string AppRun::add_server_node(WebDriverSession& page, const std::string& name, const std::string& url,
                                    const std::string& user, const std::string& password) {
    if (auto done = click(page, button("+ Узел")); !done.empty()) return done;
    if (auto done = type(page, input_with_placeholder("Например, Продакшен"), name); !done.empty()) return done;
    if (auto done = type(page, input_with_placeholder("https://10.0.0.5:7443"), url); !done.empty()) return done;
    if (auto done = type(page, input_labelled("Пользователь"), user); !done.empty()) return done;
    if (auto done = type(page, input_labelled("Пароль"), password); !done.empty()) return done;
    if (auto done = click(page, button("Подключить")); !done.empty()) return done;
    // Compared as a whole with the footer's text, so `url` must be spelled as the page shows it; a
    // differing trailing slash would fail the step.
    auto footer = page.find("//footer//span[normalize-space()=" + xpath_literal(url) + "]");
    return footer ? "" : footer.error();
}

}  // namespace quorvane::test
