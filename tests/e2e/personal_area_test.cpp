// The personal area and the access management in the real application against an HTTPS node: the
// sites gathered page by page with a revealed password hidden when the window loses the focus, the
// live code of a cached two-factor secret, polls failing on a cached secret that is no Base32 while the
// add dialog keeps what was typed, and an administrator's new editor reaching the node.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "e2e/app_steps.hpp"
#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "shell/gui_session.hpp"
#include "shell/x_session.hpp"
#include "support/test_node.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::button;
using test::input_labelled;
using test::NodeReply;
using test::NodeRequest;
using test::WebDriverSession;
using test::with_text;

// The `@open` condition leaves out a closed dialog that is still in the page, so this path serves
// both to reach fields in the open dialog and to count that none is open.
const std::string dialog = "//dialog[@open]";
const std::string at = "2024-01-01T00:00:00Z";
// The snapshot serves this secret and the two-factor test derives its expectation from it, so the
// two cannot drift apart.
const std::string totp_secret = "JBFHX9CSUMMI2IFV";
// At 200 a page this makes two full pages and a last one of 50, so the gathering has to cope with
// a partial page.
constexpr int site_count = 450;

// The label is matched whole, after trimming, and is pasted between single quotes, so it must not
// contain an apostrophe itself.
std::string tab(const std::string& label) {
    return "//header[contains(@class, 'topbar')]//button[contains(@class, 'tab') and normalize-space()='" + label +
           "']";
}

// The offset of a sites request ("/api/sites?limit=200&offset=400" → 400), -1 without one.
int offset_of(const std::string& target) {
    auto at_offset = target.find("offset=");
    if (at_offset == std::string::npos) return -1;
    // The 7 skips the length of "offset=". Parsing stops at the first non-digit, so later
    // parameters do no harm, but a value without digits makes `std::stoi` throw.
    return std::stoi(target.substr(at_offset + 7));
}

std::string site_url(int id) { return "https://site" + std::to_string(id) + ".test/login"; }

// A page of the node's 450 personal sites, 200 a page, in id order.
NodeReply sites_page(const NodeRequest& request) {
    // A request without an offset gives -1, which fails the loop's first condition and yields an
    // empty page. Offset 400 yields ids 401 to 450, where `site_count` ends the loop before the
    // page is full.
    int offset = offset_of(request.target);
    JsonValue sites = JsonValue::array();
    for (int id = offset + 1; offset >= 0 && id <= site_count && id <= offset + 200; ++id)
        sites.push_back({{"id", id},
                         {"url", site_url(id)},
                         {"username", "user" + std::to_string(id)},
                         {"created_at", at},
                         {"updated_at", at}});
    // The total stays 450 on every page, even an empty one, and does not count the sites in this
    // reply.
    JsonValue page{
        {"sites", sites}, {"total", site_count}, {"can_write", true}, {"can_transfer", true}, {"scope", "personal"}};
    return NodeReply::json(200, page.dump());
}

// The node's admin "ann" with one cached authenticator; its secret becomes one that is no Base32 once
// `broken_secret` is set. New users join the snapshot once the node created them.
class PersonalArea : public test::AppRun {
protected:
    PersonalArea() {
        node.route("POST", "/api/auth/login", NodeReply::json(200, R"({"token":"t1","user":{"username":"ann"}})"));
        // The snapshot is built anew for each request, so a flag changed during a test shows in
        // the next synchronisation.
        node.route("GET", "/api/sync/snapshot",
                   [this](const NodeRequest&) { return NodeReply::json(200, snapshot()); });
        node.route("GET", "/api/sites", sites_page);
        // Site 7 is the only one with a credentials route, so a test that reveals a password has
        // to do it on that row.
        node.route("GET", "/api/sites/7/credentials",
                   NodeReply::json(200, R"({"username":"user7","password":"node pw 7"})"));
        node.route("POST", "/api/users", [this](const NodeRequest& request) {
            // With exceptions turned off, a malformed body comes back as a discarded value and is
            // answered with 400 instead of throwing inside the handler.
            JsonValue body = JsonValue::parse(request.body, nullptr, false);
            if (body.is_discarded()) return NodeReply::json(400, R"({"error":"bad"})");
            // Only the editor role sets the flag. Another role would still get a 201 here but
            // would not appear in the snapshot.
            created_editor = body.value("role", "") == "editor";
            return NodeReply::json(201, JsonValue{{"id", 2},
                                                  {"username", body.value("username", "")},
                                                  {"role", body.value("role", "")},
                                                  {"created_at", at},
                                                  {"updated_at", at}}
                                            .dump());
        });
    }

    std::string snapshot() const {
        Snapshot snapshot;
        // Each combination of the flags has its own revision: 7 with neither, 8 with the broken
        // secret, 9 with the new editor, 10 with both. A changed snapshot therefore never repeats
        // an earlier number.
        snapshot.revision = 7 + (broken_secret ? 1 : 0) + (created_editor ? 2 : 0);
        snapshot.users.push_back(User{1, "ann", Role::admin, at, at});
        if (created_editor) snapshot.users.push_back(User{2, "dave", Role::editor, at, at});
        snapshot.authenticators.push_back(
            CachedAuthenticator{Authenticator{3, "https://github.test/login", "GitHub", at, at},
                                broken_secret ? "not base32!" : totp_secret});
        return json::write_text(snapshot);
    }

    std::vector<int> site_offsets() const {
        std::vector<int> offsets;
        // The path is compared whole, so a request for `/api/sites/7/credentials` is not taken for
        // a page.
        for (const auto& request : node.requests())
            if (request.method == "GET" && request.path == "/api/sites") offsets.push_back(offset_of(request.target));
        return offsets;
    }

    // The flags are atomic because test bodies and route handlers both use them. They are declared
    // before `node`, so they are destroyed after it and outlive the handlers that read them.
    std::atomic<bool> broken_secret = false;
    std::atomic<bool> created_editor = false;
    test::TestNode node;
};

TEST_F(PersonalArea, SitesAreGatheredOverThreePagesAndAShownPasswordHidesWhenTheWindowLosesTheFocus) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_with_server_node(node.url());
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    test::XSession x;
    ASSERT_TRUE(x.connected());
    auto window = x.wait_window("Quorvane", 200);
    ASSERT_TRUE(window);
    x.give_focus(*window);

    ASSERT_EQ(click(page, tab("Сайты")), "");
    // The row that reveals more sites is excluded, so counting this path counts sites only.
    const std::string rows =
        "//section[contains(@class, 'sites-view')]//tbody/tr[not(contains(@class, 'reveal-more'))]";
    const std::string search = "//input[@aria-label='Поиск по сайту или логину']";
    ASSERT_TRUE(page.find(rows + "[1]/td[normalize-space()='" + site_url(1) + "']")) << screen(page);
    // The exact comparison also fails on a repeated or a fourth request, and it expects all three
    // pages to have been requested by the time the first row shows.
    EXPECT_EQ(site_offsets(), (std::vector<int>{0, 200, 400}));
    // Sites of the second and the last page are there.
    for (int id : {201, 450, 7}) {
        // The trailing ".test/" makes the search unique: "site7" alone also occurs in site70 to
        // site79. Site 7 comes last so that its row is the one left for the password steps.
        ASSERT_EQ(replace_text(page, search, "site" + std::to_string(id) + ".test/"), "");
        ASSERT_TRUE(test::wait_until([&] { return count(page, rows) == 1; })) << id << screen(page);
        EXPECT_EQ(texts(page, rows + "/td[1]"), (std::vector<std::string>{site_url(id)}));
    }

    // Show asks the node for the password; the window losing the focus masks it again.
    ASSERT_TRUE(test::wait_until([&] {
        // Focus has to be confirmed first, since a window that never had it cannot lose it and the
        // masking would not be exercised.
        auto focused = page.execute("return document.hasFocus();");
        return focused && *focused == true;
    })) << "the page never had the focus";
    ASSERT_EQ(click(page, rows + button("Показать")), "");
    const std::string password = rows + "/td[contains(@class, 'sites-password')]";
    EXPECT_EQ(wait_text(page, password, "node pw 7"), "node pw 7") << screen(page);
    x.take_focus();
    // The mask has eight bullets for a nine-character password, so it does not follow the real
    // length.
    EXPECT_EQ(wait_text(page, password, "••••••••"), "••••••••");
    EXPECT_TRUE(page.find(rows + button("Показать")));
}

TEST_F(PersonalArea, TheTwoFactorViewShowsTheCurrentStepsCodeOfACachedSecret) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_with_server_node(node.url());
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    ASSERT_EQ(click(page, tab("2FA")), "");
    EXPECT_TRUE(shows_current_code(
        page, "//li[contains(@class, 'desktop-authenticator-row')]//code[@aria-label='Код GitHub']", totp_secret))
        << screen(page);
}

TEST_F(PersonalArea, ACachedSecretThatIsNoBase32FailsThePollsAndTheAddDialogKeepsWhatWasTyped) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_with_server_node(node.url());
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    ASSERT_EQ(click(page, tab("2FA")), "");
    // Seeing the code first shows that the good secret was in use, so the later error comes from
    // the synchronisation below.
    ASSERT_TRUE(page.find("//code[@aria-label='Код GitHub']")) << screen(page);
    ASSERT_EQ(click(page, button("+ Добавить код")), "");
    const std::vector<std::pair<std::string, std::string>> typed{
        {"Сайт", "https://gitlab.test/login"}, {"Название", "GitLab"}, {"Секретный ключ", "KRSXG5CTMVRXEZLU"}};
    for (const auto& [label, value] : typed) ASSERT_EQ(type(page, dialog + input_labelled(label), value), "") << label;

    // A synchronisation brings the broken secret into the cache; the next polls fail with the cache's text.
    broken_secret = true;
    // WebDriver passes its completion callback as the last argument. The final `then` handles a
    // rejection from either call, as well as the error thrown when no profile other than a local
    // one exists, so the script always finishes.
    auto synced = page.execute_async(R"(
        const done = arguments[arguments.length - 1];
        const ipc = window.__QUORVANE_INTERNALS__;
        ipc.invoke('vault_status', {})
          .then((status) => ipc.invoke('sync_profile', { profileId: status.profiles.find((p) => p.kind !== 'local').id }))
          .then(() => done('synced'), (error) => done(String(error)));)");
    // A failed script call is caught here, while an error reported by the application arrives as a
    // string and fails the next comparison.
    ASSERT_TRUE(synced) << synced.error();
    EXPECT_EQ(*synced, "synced");
    const std::string error = "//section[contains(@class, 'desktop-authenticators')]/p[contains(@class, 'error')]";
    const std::string text = "Некорректный ключ 2FA в кэше. Обновите синхронизацию Desktop.";
    EXPECT_EQ(wait_text(page, error, text), text) << screen(page);
    for (const auto& [label, value] : typed) {
        // The path starts at an open dialog, so finding the field also shows that the failing
        // polls did not close it.
        auto input = page.find(dialog + input_labelled(label));
        ASSERT_TRUE(input) << label;
        // The property is read by script because the `value` attribute does not follow what is
        // typed.
        auto current = page.execute("return arguments[0].value;", JsonValue::array({test::element_reference(*input)}));
        EXPECT_EQ(current.value_or(JsonValue()), value) << label;
    }
}

TEST_F(PersonalArea, AnAdministratorsNewEditorReachesTheNodeAndIsListedAfterTheSynchronisation) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_with_server_node(node.url());
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    ASSERT_EQ(click(page, tab("Доступ")), "") << screen(page);
    ASSERT_EQ(click(page, button("+ Новый пользователь")), "") << screen(page);
    const std::string form = "//form[contains(@class, 'admin-form')]";
    ASSERT_EQ(type(page, form + input_labelled("Логин"), "dave"), "");
    ASSERT_EQ(type(page, form + input_labelled("пароль (мин. 8)"), "editor pw 1"), "");
    ASSERT_EQ(click(page, form + "//select/option[@value='editor']"), "");
    ASSERT_EQ(click(page, form + button("Создать пользователя")), "");

    const std::string listed =
        "//section[contains(@class, 'access-management')]//aside[contains(@class, 'sidebar')]" + with_text("dave");
    EXPECT_TRUE(page.find(listed)) << screen(page);
    // Exactly one request is required, which also keeps the loop below from passing without having
    // compared anything.
    ASSERT_EQ(node.count("POST", "/api/users"), 1u);
    for (const auto& request : node.requests()) {
        if (request.method == "POST" && request.path == "/api/users") {
            // The body is compared as text, so an additional field or another key order fails too.
            EXPECT_EQ(request.body, R"({"password":"editor pw 1","role":"editor","username":"dave"})");
        }
    }
    EXPECT_EQ(count(page, dialog), 0) << "a new editor is no promotion";
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
