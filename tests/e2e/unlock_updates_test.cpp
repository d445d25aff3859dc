// The unlock screen's updates in the real application, before any passphrase: the test program's updater
// asks an HTTPS feed on 127.0.0.1 (its certificate issued by a test authority the program trusts), the
// offer's button opens the updates dialog with the release notes cut to the offered version's section and
// rendered by the page itself; a feed without a release leaves the unlock screen without a button.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/app_steps.hpp"
#include "shell/gui_session.hpp"
#include "support/certificate_factory.hpp"
#include "support/test_node.hpp"
#include "support/update_fixtures.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::button;
using test::NodeReply;
using test::WebDriverSession;

const std::string feed_path = "/quorvane/stable/latest.json";
const std::string dialog = "//dialog[@open]";
const std::string update_button = "//button[contains(concat(' ', @class, ' '), ' update-button ')]";
const std::string notes = dialog + "//div[contains(concat(' ', @class, ' '), ' update-markdown ')]";

// Sections for an older and a newer version around the offered one's, markdown of each kind the notes
// use, and markup that must stay text.
const std::string release_notes =
    "# Quorvane Desktop 1.7.47\n"
    "\n"
    "- Older fix that is already installed\n"
    "\n"
    "# Quorvane Desktop 1.7.48\n"
    "\n"
    "Faster **synchronisation** of large vaults.\n"
    "\n"
    "- Import of SSH resources\n"
    "- The [release page](https://example.org/quorvane/1.7.48) explains more\n"
    "- Raw <b>markup</b> <img src=\"x\" onerror=\"window.notesRan = true\"> stays text\n"
    "\n"
    "<div class=\"from-notes\"><script>window.notesRan = true</script></div>\n"
    "\n"
    "# Quorvane Desktop 1.7.49\n"
    "\n"
    "A later release that is not offered yet.\n";

class UnlockUpdates : public test::AppRun {
protected:
    UnlockUpdates() : node(ca.issue({.common_name = "127.0.0.1"})) {
        auto anchor = sandbox.root() / "feed_authority.pem";
        test::write_file(anchor, as_bytes(ca.certificate().certificate_pem));
        extra["QUORVANE_TEST_UPDATE_FEED"] = node.url() + feed_path;
        extra["QUORVANE_TEST_UPDATE_KEY"] = key.public_key_setting();
        extra["QUORVANE_TEST_UPDATE_ANCHOR"] = anchor.string();
    }

    void serve_release(const std::string& version, const std::string& body) {
        std::string package =
            test::gzip_compress(test::tar_archive({test::TarEntry{.name = "quorvane", .data = "new"}}));
        JsonValue feed{
            {"version", version},
            {"notes", body},
            {"pub_date", "2026-12-19T10:00:00Z"},
            {"url", node.url() + "/quorvane.tar.gz"},
            {"signature", test::sign_minisign(key, as_bytes(package), test::MinisignAlgorithm::prehashed).setting()}};
        node.route("GET", feed_path, NodeReply::json(200, feed.dump()));
        node.route("GET", "/quorvane.tar.gz", NodeReply::text(200, package, "application/gzip"));
    }

    std::expected<std::unique_ptr<WebDriverSession>, std::string> start_test_program() {
        auto session = driver().start_session(QUORVANE_UPDATE_TEST_APP);
        if (!session) return std::unexpected(session.error() + "\n" + log());
        return session;
    }

    // The attribute of the first element the XPath selects now ("(none)" without one).
    static std::string attribute(WebDriverSession& page, const std::string& xpath, const std::string& name) {
        auto value = page.execute(
            "const node = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
            ".singleNodeValue; return node ? node.getAttribute(arguments[1]) : '(none)';",
            JsonValue::array({xpath, name}));
        if (!value) return value.error();
        return value->is_string() ? value->get<std::string>() : value->dump();
    }

    // Each child element of the notes as its tag name and its rendered text.
    static std::vector<std::pair<std::string, std::string>> notes_blocks(WebDriverSession& page) {
        auto found = page.execute(R"(
            const root = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
                .singleNodeValue;
            return root ? [...root.children].map((child) => [child.tagName, child.innerText.trim()]) : null;)",
                                  JsonValue::array({notes}));
        std::vector<std::pair<std::string, std::string>> blocks;
        if (!found || !found->is_array()) return {{"script failed", found ? found->dump() : found.error()}};
        for (const auto& block : *found) blocks.emplace_back(block[0].get<std::string>(), block[1].get<std::string>());
        return blocks;
    }

    test::TestCa ca;
    test::TestNode node;
    test::MinisignKeyPair key = test::make_minisign_key();
};

TEST_F(UnlockUpdates, TheUnlockScreenOffersTheReleaseWithTheNotesOfItsOwnSectionBeforeAnyPassphrase) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    serve_release("1.7.48", release_notes);
    auto session = start_test_program();
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;

    // The button of the unlock screen, beside the untouched first-run form.
    EXPECT_EQ(wait_text(page, update_button, "Обновить 1.7.48"), "Обновить 1.7.48") << screen(page) << log();
    EXPECT_EQ(attribute(page, update_button, "title"), "Доступна версия 1.7.48");
    EXPECT_EQ(attribute(page, update_button, "aria-label"), "Обновить: Доступна версия 1.7.48");
    EXPECT_EQ(attribute(page, update_button + "/span", "class"), "update-button-version");
    EXPECT_EQ(count(page, "//div[contains(@class, 'unlock-screen')]//form" + update_button), 1);
    const std::string passphrase_field = test::input_with_placeholder("Придумайте фразу-пароль");
    EXPECT_EQ(attribute(page, passphrase_field, "type"), "password");
    EXPECT_EQ(page.execute("return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE,"
                           " null).singleNodeValue?.value ?? '(none)';",
                           JsonValue::array({passphrase_field}))
                  .value_or(JsonValue("(unreadable)")),
              JsonValue(""));

    ASSERT_EQ(click(page, update_button), "");
    EXPECT_EQ(wait_text(page, dialog + "/div[contains(@class, 'modal-header')]/h3", "Обновления"), "Обновления");
    const std::string section = dialog + "//section[contains(@class, 'update-section')]";
    EXPECT_EQ(texts(page, section + "/h3"), std::vector<std::string>{"Обновления"});
    EXPECT_EQ(wait_text(page, section + "/p", "Текущая версия: 1.7.47"), "Текущая версия: 1.7.47");
    EXPECT_EQ(texts(page, section + "/div[contains(@class, 'update-offer')]/p"),
              (std::vector<std::string>{"Доступна версия 1.7.48", "Изменения после 1.7.47 по 1.7.48 включительно:"}));

    // Only the offered version's section, rendered from the parser's tree: the heading shown a level
    // down, emphasis, the list, the web link; the markup written in the notes is their text.
    const std::vector<std::pair<std::string, std::string>> expected_blocks = {
        {"H5", "Quorvane Desktop 1.7.48"},
        {"P", "Faster synchronisation of large vaults."},
        {"UL",
         "Import of SSH resources\nThe release page explains more\n"
         "Raw <b>markup</b> <img src=\"x\" onerror=\"window.notesRan = true\"> stays text"},
        {"P", "<div class=\"from-notes\"><script>window.notesRan = true</script></div>"},
    };
    EXPECT_EQ(notes_blocks(page), expected_blocks) << screen(page);
    EXPECT_EQ(texts(page, notes + "//strong"), std::vector<std::string>{"synchronisation"});
    EXPECT_EQ(texts(page, notes + "/ul/li").size(), 3u);
    EXPECT_EQ(texts(page, notes + "//a"), std::vector<std::string>{"release page"});
    EXPECT_EQ(attribute(page, notes + "//a", "href"), "https://example.org/quorvane/1.7.48");
    EXPECT_EQ(count(page, notes + "//*[self::b or self::img or self::div or self::script]"), 0);
    EXPECT_EQ(count(page, "//*[contains(@class, 'from-notes')]"), 0);
    EXPECT_EQ(page.execute("return window.notesRan === undefined;").value_or(JsonValue(false)), JsonValue(true));

    // The offer's buttons: the first click asks to confirm, cancelling goes back; the check button.
    const std::string offer = section + "/div[contains(@class, 'update-offer')]";
    EXPECT_EQ(texts(page, section + "/button"), std::vector<std::string>{"Проверить обновления"});
    ASSERT_EQ(click(page, offer + button("Обновить")), "");
    EXPECT_EQ(wait_text(page, offer + "/p[@role='alert']",
                        "Приложение закроется для установки и запустится снова. Несохранённые изменения в формах будут "
                        "потеряны. Сохраните их перед продолжением."),
              "Приложение закроется для установки и запустится снова. Несохранённые изменения в формах будут "
              "потеряны. Сохраните их перед продолжением.");
    EXPECT_EQ(texts(page, offer + "/div[contains(@class, 'update-actions')]/button"),
              (std::vector<std::string>{"Установить и перезапустить", "Отмена"}));
    ASSERT_EQ(click(page, offer + button("Отмена")), "");
    EXPECT_EQ(wait_text(page, offer + "/button", "Обновить"), "Обновить");
    EXPECT_EQ(count(page, offer + "/p[@role='alert']"), 0);

    // Closed by its button, and opened again by Escape; then the unlock screen is as it was, and the
    // dialog asked the feed nothing more.
    ASSERT_EQ(click(page, dialog + "//button[@aria-label='Закрыть']"), "");
    EXPECT_TRUE(test::wait_until([&] { return count(page, dialog) == 0; })) << screen(page);
    ASSERT_EQ(click(page, update_button), "");
    ASSERT_EQ(type(page, section + button("Проверить обновления"), "\uE00C"), "");
    EXPECT_TRUE(test::wait_until([&] { return count(page, dialog) == 0; })) << screen(page);
    EXPECT_EQ(count(page, button("Создать и войти")), 1);
    EXPECT_EQ(node.count("GET", feed_path), 1u);
    EXPECT_EQ(node.count("GET", "/quorvane.tar.gz"), 0u);
}

TEST_F(UnlockUpdates, AFeedWithoutAReleaseLeavesTheUnlockScreenWithoutAnOffer) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    node.route("GET", feed_path, NodeReply::empty(204));
    auto session = start_test_program();
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    ASSERT_TRUE(test::wait_until([&] { return node.count("GET", feed_path) == 1; })) << log();

    // The answer has reached the page once the help dialog tells the latest version is installed.
    ASSERT_EQ(type(page, test::input_with_placeholder("Придумайте фразу-пароль"), test::passphrase), "");
    ASSERT_EQ(type(page, test::input_labelled("Повторите пароль"), test::passphrase), "");
    ASSERT_EQ(click(page, button("Создать и войти")), "");
    ASSERT_EQ(click(page, "//button[@aria-label='Помощь']"), "");
    const std::string section = dialog + "//section[contains(@class, 'update-section')]";
    EXPECT_EQ(wait_text(page, section + "/p[@role='status']", "Установлена последняя версия."),
              "Установлена последняя версия.")
        << screen(page);
    EXPECT_EQ(count(page, section + "//div[contains(@class, 'update-offer')]"), 0);
    EXPECT_EQ(count(page, update_button), 0);
    ASSERT_EQ(click(page, dialog + "//button[@aria-label='Закрыть']"), "");

    // Locked, the unlock screen's place for the offer stays empty.
    ASSERT_EQ(click(page, "//button[@aria-label='Заблокировать']"), "");
    ASSERT_TRUE(page.find(button("Разблокировать"))) << screen(page);
    EXPECT_EQ(count(page, "//div[contains(@class, 'unlock-screen')]//span[contains(@class, 'update-notification')]"),
              1);
    EXPECT_EQ(texts(page, "//div[contains(@class, 'unlock-screen')]//span[contains(@class, 'update-notification')]"),
              std::vector<std::string>{""});
    EXPECT_EQ(count(page, update_button), 0);
    EXPECT_EQ(node.count("GET", feed_path), 1u);
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
