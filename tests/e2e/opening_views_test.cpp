// What a user sees as views and dialogs open in the real application, with a node whose snapshot
// holds a resource with forty accounts and an environment with forty resources (both far longer
// than the window): every view starts at its top after a long one was scrolled, a required template
// field carries one mark on its name's line, a dialog takes the focus where its user starts, not on
// its close button, and in the window's first size menus open inside it and an SSH section just
// below the content area's lower edge holds its commands before it is scrolled to.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/app_steps.hpp"
#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "shell/gui_session.hpp"
#include "support/test_node.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::button;
using test::menu_item;
using test::NodeReply;
using test::tree_row;
using test::WebDriverSession;

const std::string dialog = "//dialog[@open]";
const std::string sidebar = "//aside[contains(concat(' ', @class, ' '), ' sidebar ')]";
const std::string resource_title = "//div[contains(@class, 'resource-view')]//h1";
const std::string resource_form = "//form[contains(@class, 'form-card')]";
const std::string back_button = "//main/div[contains(@class, 'detail')]/button[@aria-label='Назад']";
const std::string actions_button = "//header[contains(@class, 'resource-heading')]//button[@aria-label='Действия']";

std::string heading(const std::string& name) {
    return "//main//h2[normalize-space()=" + test::xpath_literal(name) + "]";
}

constexpr int web_accounts = 5;

std::string snapshot() {
    Snapshot snapshot;
    snapshot.revision = 3;
    const std::string at = "2024-01-01T00:00:00Z";
    snapshot.users.push_back(User{1, "ann", Role::admin, at, at});
    snapshot.projects.push_back(Project{1, "Склад", "", at, at});
    for (auto [id, name] : {std::pair{10, "prod"}, std::pair{11, "stage"}}) {
        snapshot.environments.push_back(
            Environment{.id = id, .project_id = 1, .name = name, .created_at = at, .updated_at = at});
    }
    snapshot.templates.push_back(Template{
        .id = 7,
        .slug = "server",
        .name = "Server",
        .kind = TemplateKind::custom,
        .schema_json =
            JsonValue::parse(R"([{"name":"host","type":"host","required":true},{"name":"port","type":"port"}])"),
        .created_at = at,
        .updated_at = at});
    snapshot.resources.push_back(Resource{.id = 100,
                                          .environment_id = 10,
                                          .name = "db",
                                          .template_id = 7,
                                          .data = JsonValue{{"host", "10.0.0.5"}},
                                          .created_at = at,
                                          .updated_at = at});
    snapshot.resources.push_back(
        Resource{.id = 101, .environment_id = 10, .name = "cache", .created_at = at, .updated_at = at});
    for (int i = 1; i <= 40; ++i) {
        std::string number = std::to_string(i);
        if (i < 10) number.insert(0, 1, '0');
        snapshot.resources.push_back(Resource{
            .id = 200 + i, .environment_id = 11, .name = "node-" + number, .created_at = at, .updated_at = at});
        snapshot.entries.push_back(Entry{.id = i,
                                         .resource_id = 100,
                                         .name = "account-" + number,
                                         .username = "user" + number,
                                         .created_at = at,
                                         .updated_at = at});
    }
    // An SSH server with a jump host and a few accounts: its SSH section starts just below the window.
    snapshot.templates.push_back(Template{
        .id = 8,
        .slug = "ssh",
        .name = "SSH",
        .kind = TemplateKind::builtin,
        .schema_json = JsonValue::parse(
            R"([{"name":"host","type":"host","required":true},{"name":"port","type":"port"},{"name":"jump_host","type":"text"}])"),
        .created_at = at,
        .updated_at = at});
    snapshot.resources.push_back(Resource{.id = 102,
                                          .environment_id = 10,
                                          .name = "web",
                                          .template_id = 8,
                                          .data = JsonValue{{"host", "10.0.0.9"}, {"jump_host", "ops@bastion.test"}},
                                          .created_at = at,
                                          .updated_at = at});
    for (int i = 1; i <= web_accounts; ++i) {
        std::string login = "web0" + std::to_string(i);
        snapshot.entries.push_back(Entry{.id = 100 + i,
                                         .resource_id = 102,
                                         .name = login,
                                         .username = login,
                                         .password = login + " password",
                                         .created_at = at,
                                         .updated_at = at});
    }
    return json::write_text(snapshot);
}

class OpeningViews : public test::AppRun {
protected:
    OpeningViews() {
        node.route("POST", "/api/auth/login", NodeReply::json(200, R"({"token":"t1","user":{"username":"ann"}})"));
        node.route("GET", "/api/sync/snapshot", NodeReply::json(200, snapshot()));
    }

    // A session signed in to the node, with the project and its environment "prod" open.
    std::expected<std::unique_ptr<WebDriverSession>, std::string> start_in_prod() {
        auto session = start_with_server_node(node.url());
        if (!session) return session;
        if (auto done = click(**session, tree_row("Склад")); !done.empty())
            return std::unexpected(done + screen(**session));
        if (auto done = click(**session, tree_row("prod")); !done.empty())
            return std::unexpected(done + screen(**session));
        return session;
    }

    // Opens the resource and waits for its heading.
    static std::string show_resource(WebDriverSession& page, const std::string& name) {
        if (auto done = click(page, tree_row(name)); !done.empty()) return done;
        std::string shown = wait_text(page, resource_title, name);
        return shown == name ? "" : "the resource view shows " + shown;
    }

    // Opens the resource's form from its actions menu.
    static std::string edit_resource(WebDriverSession& page, const std::string& name) {
        if (auto done = show_resource(page, name); !done.empty()) return done;
        if (auto done = click(page, actions_button); !done.empty()) return done;
        return click(page, menu_item("Редактировать"));
    }

    static int number(WebDriverSession& page, const std::string& script) {
        auto value = page.execute(script);
        return value && value->is_number() ? int(value->get<double>()) : -1;
    }
    static int content_scroll(WebDriverSession& page) {
        return number(page, "return document.querySelector('main.content').scrollTop;");
    }
    // Scrolls the content area to its end; how far it went.
    static int scroll_to_end(WebDriverSession& page) {
        return number(page,
                      "const pane = document.querySelector('main.content');"
                      "pane.scrollTop = pane.scrollHeight; return pane.scrollTop;");
    }
    // How far the breadcrumbs' top lies below the content area's top (negative: cut off above it).
    static int breadcrumbs_offset(WebDriverSession& page) {
        return number(page,
                      "return document.querySelector('main.content .breadcrumbs').getBoundingClientRect().top"
                      " - document.querySelector('main.content').getBoundingClientRect().top;");
    }
    // The focused element: its tag, its button text or its field's label, and whether an open
    // dialog holds it.
    static std::string focused(WebDriverSession& page) {
        auto value = page.execute(R"(
            const element = document.activeElement;
            const label = element.closest('label');
            const name = element.tagName === 'BUTTON' ? element.textContent.trim() : label ? label.childNodes[0].textContent.trim() : '';
            return [element.tagName, name, element.closest('dialog[open]') ? 'in the dialog' : 'outside'].join(' | ');)");
        return value && value->is_string() ? value->get<std::string>() : "(not readable)";
    }

    // The open menu's items, then whether its box lies inside the window, with the box when it does not.
    static std::string open_menu_layout(WebDriverSession& page) {
        auto value = page.execute(R"(
            const menu = document.querySelector('[role=menu]');
            if (!menu) return 'no menu';
            const box = menu.getBoundingClientRect();
            const items = [...menu.querySelectorAll('[role=menuitem]')].map((item) => item.textContent).join(' | ');
            const inside = box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
            return items + (inside ? ': inside the window' : `: x ${box.left}-${box.right}, y ${box.top}-${box.bottom}`);)");
        return value && value->is_string() ? value->get<std::string>() : "(not readable)";
    }

    test::TestNode node;
};

TEST_F(OpeningViews, EveryViewOpensAtItsTopAfterALongViewWasScrolled) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_in_prod();
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;

    // From the long resource, scrolled to its end, to the short project: its breadcrumbs on top.
    ASSERT_EQ(show_resource(page, "db"), "") << screen(page);
    EXPECT_GT(scroll_to_end(page), 800);
    ASSERT_EQ(click(page, tree_row("Склад")), "");
    ASSERT_TRUE(page.find(heading("Склад"))) << screen(page);
    EXPECT_EQ(content_scroll(page), 0);
    EXPECT_GE(breadcrumbs_offset(page), 0);

    // From the long environment, scrolled, to its last resource.
    ASSERT_EQ(click(page, tree_row("stage")), "");
    ASSERT_TRUE(page.find(heading("stage"))) << screen(page);
    EXPECT_EQ(content_scroll(page), 0);
    EXPECT_GT(scroll_to_end(page), 300);
    ASSERT_EQ(show_resource(page, "node-40"), "") << screen(page);
    EXPECT_EQ(content_scroll(page), 0);
    EXPECT_GE(breadcrumbs_offset(page), 0);

    // From the long resource, scrolled, to its last account's entry view.
    ASSERT_EQ(show_resource(page, "db"), "");
    EXPECT_EQ(content_scroll(page), 0);
    EXPECT_GT(scroll_to_end(page), 800);
    ASSERT_EQ(click(page, "(//button[contains(@class, 'account-name')])[last()]"), "");
    ASSERT_TRUE(page.find(back_button)) << screen(page);
    EXPECT_EQ(content_scroll(page), 0);
}

TEST_F(OpeningViews, ARequiredFieldOfTheResourceFormCarriesOneMarkOnItsNamesLine) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_in_prod();
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    ASSERT_EQ(edit_resource(page, "db"), "") << screen(page);

    const std::string host = resource_form + "//label[normalize-space(text())='host']";
    ASSERT_TRUE(page.find(host)) << screen(page);
    EXPECT_EQ(texts(page, host), (std::vector<std::string>{"host *"}));
    EXPECT_EQ(texts(page, resource_form + "//label[normalize-space(text())='port']"),
              (std::vector<std::string>{"port"}));
    auto layout = page.execute(R"(
        const label = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
        const marks = label.querySelectorAll('.required');
        const range = document.createRange();
        range.selectNodeContents(label.firstChild);
        const name = range.getBoundingClientRect(), mark = marks[0].getBoundingClientRect();
        const field = label.querySelector('textarea').getBoundingClientRect();
        return [marks.length + ' mark', getComputedStyle(marks[0], '::after').content,
                Math.abs(name.top - mark.top) < 1 && mark.left >= name.right - 1 ? 'on the name line' : 'elsewhere',
                field.top >= name.bottom ? 'field below' : 'field beside'].join(', ');)",
                               JsonValue::array({host}));
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(layout->get<std::string>(), "1 mark, none, on the name line, field below");
}

TEST_F(OpeningViews, ADialogOpensWithTheFocusWhereItsUserStarts) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_in_prod();
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;

    // A dialog with a field: the new project's name.
    ASSERT_EQ(open_menu(page, sidebar), "");
    ASSERT_EQ(click(page, menu_item("+ Проект")), "") << screen(page);
    ASSERT_TRUE(page.find(dialog + "//h3[normalize-space()='Новый проект']")) << screen(page);
    EXPECT_EQ(focused(page), "INPUT | Название | in the dialog");
    ASSERT_EQ(click(page, dialog + button("Отмена")), "");
    ASSERT_TRUE(test::wait_until([&] { return count(page, dialog) == 0; }));

    // A question: the unsaved changes of an edited resource, on its safe choice.
    ASSERT_EQ(edit_resource(page, "db"), "") << screen(page);
    ASSERT_EQ(type(page, resource_form + test::input_labelled("Название"), "2"), "") << screen(page);
    ASSERT_EQ(click(page, tree_row("cache")), "");
    ASSERT_TRUE(page.find(dialog + "//h3[normalize-space()='Сохранить изменения перед переходом?']")) << screen(page);
    EXPECT_EQ(focused(page), "BUTTON | Отмена | in the dialog");
    ASSERT_EQ(click(page, dialog + button("Отмена")), "");
    ASSERT_TRUE(test::wait_until([&] { return count(page, dialog) == 0; }));

    // Neither: the help dialog takes the focus itself, at its start.
    ASSERT_EQ(click(page, "//button[@aria-label='Помощь']"), "");
    ASSERT_TRUE(page.find(dialog + "//h3[normalize-space()='Помощь']")) << screen(page);
    EXPECT_EQ(focused(page), "DIALOG |  | in the dialog");
}

TEST_F(OpeningViews, InTheFirstWindowMenusOpenInsideItAndSshCommandsAreThereBeforeTheirSectionIsScrolledTo) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    auto session = start_in_prod();
    ASSERT_TRUE(session) << session.error();
    WebDriverSession& page = **session;
    auto size = page.execute("return innerWidth + ' × ' + innerHeight;");
    ASSERT_TRUE(size && size->is_string()) << (size ? size->dump() : size.error());
    EXPECT_EQ(size->get<std::string>(), "1200 × 800");
    ASSERT_EQ(show_resource(page, "web"), "") << screen(page);

    // The SSH section, unscrolled, starts below the content area's lower edge, well within a screen.
    const std::string ssh_section = "//section[contains(@class, 'ssh-connections')]";
    ASSERT_TRUE(page.find(ssh_section)) << screen(page);
    auto place = page.execute(R"(
        const pane = document.querySelector('main.content').getBoundingClientRect();
        const below = document.querySelector('.ssh-connections').getBoundingClientRect().top - pane.bottom;
        return [below > 0 ? 'below the content area' : 'in view', below < 300 ? 'near' : 'far'].join(', ');)");
    ASSERT_TRUE(place && place->is_string()) << (place ? place->dump() : place.error());
    EXPECT_EQ(place->get<std::string>(), "below the content area, near");
    std::vector<std::string> commands;
    for (int i = 1; i <= web_accounts; ++i)
        commands.push_back("ssh -J ops@bastion.test web0" + std::to_string(i) + "@10.0.0.9");
    const std::string command_buttons = ssh_section + "//button[contains(@class, 'ssh-command')]";
    EXPECT_TRUE(test::wait_until([&] { return texts(page, command_buttons) == commands; }))
        << testing::PrintToString(texts(page, command_buttons));
    EXPECT_EQ(content_scroll(page), 0);

    // The resource's actions, from the button at the window's right edge: inside it; Escape closes them.
    ASSERT_EQ(click(page, actions_button), "");
    EXPECT_EQ(open_menu_layout(page),
              "Установить иконку | Редактировать | Копировать | Удалить ресурс: inside the window");
    ASSERT_EQ(type(page, actions_button, "\uE00C"), "");
    EXPECT_TRUE(test::wait_until([&] { return count(page, "//*[@role='menu']") == 0; })) << open_menu_layout(page);

    // An account's quick actions, the same.
    ASSERT_EQ(click(page, "//button[contains(@class, 'account-name')][span[normalize-space()='web01']]"), "");
    const std::string quick_button = "//button[@aria-label='Быстрые действия']";
    ASSERT_TRUE(page.find(quick_button)) << screen(page);
    ASSERT_EQ(click(page, quick_button), "");
    std::string quick_menu;
    EXPECT_TRUE(test::wait_until([&] {
        quick_menu = open_menu_layout(page);
        return quick_menu == "SSH-команда | SSH через jump-host | password: inside the window";
    })) << quick_menu;
    ASSERT_EQ(type(page, quick_button, "\uE00C"), "");
    EXPECT_TRUE(test::wait_until([&] { return count(page, "//*[@role='menu']") == 0; })) << open_menu_layout(page);
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
