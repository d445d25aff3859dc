// The main road in the real application: the program with the built page, started and driven by
// WebKitWebDriver under a virtual display and a private session bus, against an HTTPS node on 127.0.0.1.
// A fresh data folder: create the vault, create the local node and find the built-in templates in it,
// connect the server node, synchronise and see its projects in the tree; start again and unlock.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/app_steps.hpp"
#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "shell/gui_session.hpp"
#include "support/test_node.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using test::button;
using test::input_labelled;
using test::input_with_placeholder;
using test::passphrase;
using test::tree_row;
using test::WebDriverSession;

const std::string local_name = "Личный";
const std::string node_name = "Прод";
const std::string first_project = "Платёжный шлюз";
const std::string second_project = "Склад";

// The node's store: its admin "ann", two projects, an environment in the first.
std::string node_snapshot() {
    Snapshot snapshot;
    snapshot.revision = 7;
    snapshot.users.push_back(User{1, "ann", Role::admin, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"});
    snapshot.projects.push_back(Project{1, first_project, "", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"});
    snapshot.projects.push_back(Project{2, second_project, "", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"});
    snapshot.environments.push_back(Environment{.id = 10,
                                                .project_id = 1,
                                                .name = "prod",
                                                .created_at = "2024-01-01T00:00:00Z",
                                                .updated_at = "2024-01-01T00:00:00Z"});
    return json::write_text(snapshot);
}

class MainRoad : public test::AppRun {
protected:
    MainRoad() {
        node.route("POST", "/api/auth/login",
                   test::NodeReply::json(200, R"({"token":"t1","user":{"username":"ann"}})"));
        node.route("GET", "/api/sync/snapshot", test::NodeReply::json(200, node_snapshot()));
    }

    test::TestNode node;
};

TEST_F(MainRoad, CreateTheVaultConnectBothNodesAndUnlockAgainAfterARestart) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    {
        auto session = start();
        ASSERT_TRUE(session) << session.error() << "\n" << log();
        WebDriverSession& page = **session;

        // First run: the passphrase twice creates the vault.
        ASSERT_EQ(type(page, input_with_placeholder("Придумайте фразу-пароль"), passphrase), "") << log();
        ASSERT_EQ(type(page, input_labelled("Повторите пароль"), passphrase), "");
        ASSERT_EQ(click(page, button("Создать и войти")), "");
        ASSERT_EQ(click(page, button("Выбрать узел")), "") << log();
        EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "data" / "app.quorvane.desktop" / "vault.bin"));

        // The local node, with the built-in templates in its store.
        ASSERT_EQ(click(page, button("+ Узел")), "");
        ASSERT_EQ(type(page, input_with_placeholder("Например, Личный"), local_name), "");
        ASSERT_EQ(click(page, button("Создать локальный узел")), "");
        ASSERT_TRUE(page.find("//footer//span[normalize-space()='Локальный узел']")) << log();
        auto templates = page.execute_async(R"(
            const done = arguments[arguments.length - 1];
            const ipc = window.__QUORVANE_INTERNALS__;
            ipc.invoke('vault_status', {})
              .then((status) => ipc.invoke('get_tree', { profileId: status.profiles.find((p) => p.kind === 'local').id }))
              .then((tree) => done(tree.templates.length), (error) => done(String(error)));)");
        ASSERT_TRUE(templates) << templates.error();
        EXPECT_EQ(*templates, 18);

        // The server node: sign in over TLS pinned on first use, synchronise, its projects in the tree.
        ASSERT_EQ(click(page, button("Узлы")), "");
        ASSERT_EQ(click(page, button("+ Узел")), "");
        ASSERT_EQ(type(page, input_with_placeholder("Например, Продакшен"), node_name), "");
        ASSERT_EQ(type(page, input_with_placeholder("https://10.0.0.5:7443"), node.url()), "");
        ASSERT_EQ(type(page, input_labelled("Пользователь"), "ann"), "");
        ASSERT_EQ(type(page, input_labelled("Пароль"), "node password"), "");
        ASSERT_EQ(click(page, button("Подключить")), "");
        auto project = page.find(tree_row(first_project));
        ASSERT_TRUE(project) << project.error() << "\n" << log();
        EXPECT_TRUE(page.find(tree_row(second_project)));
        EXPECT_TRUE(page.find("//footer//span[normalize-space()='" + node.url() + "']"));
        EXPECT_EQ(node.count("POST", "/api/auth/login"), 1u);
        EXPECT_GE(node.count("GET", "/api/sync/snapshot"), 1u);
        EXPECT_EQ(node.requests().front().body, R"({"password":"node password","username":"ann"})");
    }

    // Start again once the first instance has gone: the vault is there, locked, and opens with the phrase.
    ASSERT_TRUE(wait_until_gone());
    auto session = start();
    ASSERT_TRUE(session) << session.error() << "\n" << log();
    WebDriverSession& page = **session;
    EXPECT_TRUE(
        page.find("//p[normalize-space()='Локальное хранилище зашифровано. Введите фразу для разблокировки.']"));
    ASSERT_EQ(type(page, input_with_placeholder("Фраза-пароль"), passphrase), "");
    ASSERT_EQ(click(page, button("Разблокировать")), "");

    // The page reopens the node chosen last, with its cached tree; both nodes are listed.
    auto project = page.find(tree_row(first_project));
    EXPECT_TRUE(project) << project.error() << "\n" << log();
    ASSERT_EQ(click(page, button("Узлы")), "") << log();
    EXPECT_TRUE(page.find(tree_row(local_name)));
    EXPECT_TRUE(page.find(tree_row(node_name)));
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
