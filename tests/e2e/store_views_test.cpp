// The views around the tree in the real application: the help dialog's extension pairing (the bridge's
// port and the token of the data folder), a local node's templates view, and a resource import into an
// environment of an HTTPS node, shown in the tree after the synchronisation.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "e2e/app_steps.hpp"
#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "shell/gui_session.hpp"
#include "shell/probe_process.hpp"
#include "support/test_node.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::button;
using test::NodeReply;
using test::NodeRequest;
using test::tree_row;
using test::WebDriverSession;
using test::with_text;

// The [@open] test leaves out a dialog element that is in the document but closed, so paths built
// on this prefix match only what is open at that moment.
const std::string dialog = "//dialog[@open]";

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    // Blank text must leave here, since substr with npos as its start would throw
    // std::out_of_range.
    if (first == std::string::npos) return "";
    // The last index is inclusive, hence the + 1: for " ab\n" first is 1 and last is 2, which
    // gives length 2 and "ab".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

class StoreViews : public test::AppRun {};

TEST_F(StoreViews, TheHelpDialogShowsTheBridgePortAndOnceShownTheTokenOfTheDataFolder) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_with_local_node("Личный");
    ASSERT_TRUE(session) << session.error();
    // One * opens the returned result and the other its pointer; the reference is valid only while
    // session lives.
    WebDriverSession& page = **session;

    ASSERT_EQ(click(page, "//button[@aria-label='Помощь']"), "");
    const std::string rows = dialog + "//div[contains(@class, 'bridge-code-row')]";
    EXPECT_EQ(wait_text(page, rows + "[1]//code", "39627"), "39627") << screen(page);
    // The mask has to be checked before the click below, which replaces it with the token in the
    // same row.
    EXPECT_EQ(wait_text(page, rows + "[2]//code", "••••••••"), "••••••••");
    ASSERT_EQ(click(page, rows + "[2]" + button("Показать")), "");
    // The expected token comes from the running application's data folder, not from a constant,
    // and is trimmed so that a line break at the file's end can't spoil the comparison.
    std::string token = trimmed(test::read_text_file(data_folder() / "bridge_token"));
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(wait_text(page, rows + "[2]//code", token), token);
    EXPECT_TRUE(page.find(rows + "[2]" + button("Скрыть")));
}

TEST_F(StoreViews, ALocalNodeListsTheEighteenBuiltInTemplatesWithoutButtons) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_with_local_node("Личный");
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;

    ASSERT_EQ(click(page, "//header[contains(@class, 'topbar')]" + button("Шаблоны")), "");
    ASSERT_TRUE(page.find("//main//h2[normalize-space()='Шаблоны доступов']")) << screen(page);
    const std::string rows = "//main//table[contains(@class, 'data-table')]/tbody/tr";
    // This wait must precede the single counts below: on a table that has not filled yet, the
    // check for zero buttons would pass without proving anything.
    ASSERT_TRUE(test::wait_until([&] { return count(page, rows) == 18; })) << count(page, rows) << screen(page);
    EXPECT_EQ(count(page, rows + "[normalize-space(td[2])='встроенный']"), 18);
    EXPECT_EQ(count(page, rows + "//button"), 0);
    EXPECT_EQ(count(page, "//main" + button("Новый шаблон")), 0);
    EXPECT_EQ(count(page, rows + "[normalize-space(td[1])='SSH']"), 1);
}

// The node: its admin, a project with an environment, one template; once an import arrived, the
// snapshot holds the imported resources.
class NodeImport : public test::AppRun {
protected:
    NodeImport() {
        node.route("POST", "/api/auth/login", NodeReply::json(200, R"({"token":"t1","user":{"username":"ann"}})"));
        node.route("GET", "/api/sync/snapshot",
                   [this](const NodeRequest&) { return NodeReply::json(200, snapshot(imported.load())); });
        node.route("POST", "/api/resource-imports", [this](const NodeRequest& request) {
            // With exceptions off, malformed JSON becomes a discarded value, and contains is false
            // for anything but an object, so both cases get the 400 and leave the flag unset.
            JsonValue body = JsonValue::parse(request.body, nullptr, false);
            if (body.is_discarded() || !body.contains("operation_id"))
                return NodeReply::json(400, R"({"error":"bad"})");
            // Set before the receipt is returned, so a snapshot requested after the receipt
            // already holds the resources.
            imported = true;
            // The ids 201 and 202 and revision 8 must agree with what snapshot(true) builds; the
            // operation id is echoed from the request.
            JsonValue receipt{{"operation_id", body["operation_id"]}, {"resource_ids", {201, 202}}, {"revision", 8}};
            return NodeReply::json(201, receipt.dump());
        });
    }

    static std::string snapshot(bool with_imported) {
        Snapshot snapshot;
        // The revision rises together with the content, from 7 without resources to 8 with them.
        snapshot.revision = with_imported ? 8 : 7;
        const std::string at = "2024-01-01T00:00:00Z";
        snapshot.users.push_back(User{1, "ann", Role::admin, at, at});
        snapshot.projects.push_back(Project{1, "Склад", "", at, at});
        snapshot.environments.push_back(
            Environment{.id = 10, .project_id = 1, .name = "prod", .created_at = at, .updated_at = at});
        // The only template of the node; its required url field is why each imported resource
        // carries a url in its data.
        snapshot.templates.push_back(
            Template{.id = 3,
                     .slug = "web",
                     .name = "Web",
                     .kind = TemplateKind::custom,
                     .schema_json = JsonValue::parse(R"([{"name":"url","type":"url","required":true}])"),
                     .created_at = at,
                     .updated_at = at});
        if (with_imported) {
            for (auto [id, name] : {std::pair{201, "app-01"}, std::pair{202, "app-02"}}) {
                snapshot.resources.push_back(
                    Resource{.id = id,
                             .environment_id = 10,
                             .name = name,
                             .template_id = 3,
                             .data = JsonValue{{"url", "https://" + std::string(name) + ".test"}},
                             .created_at = at,
                             .updated_at = at});
            }
        }
        return json::write_text(snapshot);
    }

    // Declared before the node, so it is destroyed after it: the node's handlers use this flag
    // through the captured this. Being atomic, it can be shared by handlers on different threads.
    std::atomic<bool> imported = false;
    test::TestNode node;
};

TEST_F(NodeImport, TwoResourcesImportedIntoAnEnvironmentAreShownAfterTheSynchronisation) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_with_server_node(node.url());
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    ASSERT_EQ(click(page, tree_row("Склад")), "") << screen(page);
    // This selection decides the import's target, checked at the end as environment 10.
    ASSERT_EQ(click(page, tree_row("prod")), "");

    ASSERT_EQ(click(page, "//header[contains(@class, 'detail-header')]" + button("Импорт ресурсов")), "")
        << screen(page);
    // Only app-02 has an account, so the dialog's totals differ (2 and 1) and swapped numbers
    // would be noticed.
    const std::string document =
        R"({"resources":[{"name":"app-01","data":{"url":"https://app-01.test"}},)"
        R"({"name":"app-02","data":{"url":"https://app-02.test"},"accounts":[{"username":"deploy","password":"pw"}]}]})";
    ASSERT_EQ(type(page, dialog + "//textarea", document), "");
    EXPECT_TRUE(page.find(dialog + with_text("Ресурсов: 2. Учёток: 1.")));
    ASSERT_EQ(click(page, dialog + button("Импортировать")), "");
    EXPECT_EQ(wait_text(page, dialog + "//p[@role='status']", "Импортировано ресурсов: 2."),
              "Импортировано ресурсов: 2.")
        << screen(page) << log();
    ASSERT_EQ(click(page, dialog + button("Закрыть")), "");

    // The first snapshot holds no resources, so these rows can't be left over from before the
    // import.
    EXPECT_TRUE(page.find(tree_row("app-01"))) << screen(page);
    EXPECT_TRUE(page.find(tree_row("app-02")));
    // Besides catching a repeated import, this guarantees that the loop below checks a request;
    // with none, its expectations would be skipped silently.
    ASSERT_EQ(node.count("POST", "/api/resource-imports"), 1u);
    for (const auto& request : node.requests()) {
        if (request.method != "POST" || request.path != "/api/resource-imports") continue;
        JsonValue sent = JsonValue::parse(request.body);
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        EXPECT_EQ(sent["target"], (JsonValue{{"id", 10}, {"kind", "environment"}}));
        // No step above picks a template and the typed document names none, so the page itself
        // supplies the id.
        EXPECT_EQ(sent["template_id"], 3);
        EXPECT_EQ(sent["resources"].size(), 2u);
        // The account must stay nested under the second resource, with its password unchanged.
        EXPECT_EQ(sent["resources"][1]["accounts"][0]["password"], "pw");
    }
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
