// Resources and entries in the real application: a local node, an environment and an SSH resource made
// in the page, an account with an otpauth link and its live one-time code, the resource's copy with its
// account, Connect starting a terminal emulator (a script first on PATH that records its argv), and all
// of it still there after a restart and unlock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/app_steps.hpp"
#include "shell/gui_session.hpp"
#include "shell/probe_process.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using test::button;
using test::input_labelled;
using test::input_with_placeholder;
using test::menu_item;
using test::tree_row;
using test::WebDriverSession;
using test::with_text;

const std::string otp_secret = "JBSWY3DPEHPK3PXP";
const std::string otpauth_link = "otpauth://totp/Quorvane:root?secret=jbswy3dpehpk3pxp&issuer=Quorvane";

const std::string sidebar = "//aside[contains(concat(' ', @class, ' '), ' sidebar ')]";
const std::string dialog = "//dialog[@open]";
const std::string resource_form = "//form[contains(@class, 'form-card')]";
const std::string account_form = "//form[contains(@class, 'account-form')]";
const std::string resource_title = "//div[contains(@class, 'resource-view')]//h1";
const std::string accounts_card = "//section[contains(@class, 'accounts-card')]";
const std::string otp_code = accounts_card + "//code[contains(@class, 'otp-code')]";
const std::string ssh_section = "//section[contains(@class, 'ssh-connections')]";

std::string labelled_text_area(const std::string& label) {
    return resource_form + "//label[normalize-space(text())='" + label + "']//textarea";
}

void write_program(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::istringstream in(test::read_text_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Resources : public test::AppRun {
protected:
    Resources() {
        // The terminal emulator the shell looks for first, resolved to a known emulator's name, and an SSH
        // client, both on PATH before the system's folders: the emulator only writes down how it was run.
        std::filesystem::create_directories(programs);
        write_program(programs / "xterm", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argv_file.string() +
                                              ".part'\n"
                                              "mv '" +
                                              argv_file.string() + ".part' '" + argv_file.string() + "'\n");
        std::filesystem::create_symlink(programs / "xterm", programs / "x-terminal-emulator");
        write_program(programs / "ssh", "#!/bin/sh\nexit 0\n");
        extra["PATH"] = programs.string() + ":/usr/bin:/bin";
    }

    std::filesystem::path programs = sandbox.root() / "bin";
    std::filesystem::path argv_file = sandbox.root() / "terminal-argv.txt";
};

TEST_F(Resources, AnSshResourceWithAOneTimeCodeIsCopiedConnectedAndKeptAcrossARestart) {
    ASSERT_TRUE(QUORVANE_PAGE_BUILT) << "web/dist has no built page: run `npm run build` in web/ before building";
    {
        auto session = start_with_local_node("Личный");
        ASSERT_TRUE(session) << session.error();
        WebDriverSession& page = **session;

        // A project from the tree's own menu, an environment from the project's view.
        ASSERT_EQ(open_menu(page, sidebar), "");
        ASSERT_EQ(click(page, menu_item("+ Проект")), "") << log();
        ASSERT_EQ(type(page, dialog + input_labelled("Название"), "Платформа"), "");
        ASSERT_EQ(click(page, dialog + button("Сохранить")), "");
        ASSERT_EQ(click(page, tree_row("Платформа")), "") << screen(page);
        ASSERT_EQ(click(page, button("+ Стенд")), "");
        ASSERT_EQ(type(page, dialog + input_labelled("Название"), "prod"), "");
        ASSERT_EQ(click(page, dialog + button("Сохранить")), "");

        // The SSH resource with its host, port and jump host, from the menu of the selected environment.
        ASSERT_EQ(click(page, tree_row("prod")), "");
        ASSERT_EQ(
            open_menu(page, tree_row("prod") + "/ancestor::div[contains(concat(' ', @class, ' '), ' tree-row ')][1]"),
            "")
            << log();
        ASSERT_EQ(click(page, menu_item("Добавить ресурс")), "") << screen(page);
        ASSERT_EQ(type(page, "(" + resource_form + "//input)[1]", "db"), "") << screen(page);
        ASSERT_EQ(click(page, resource_form + button("SSH")), "") << screen(page);
        ASSERT_EQ(type(page, labelled_text_area("host"), "10.0.0.5"), "");
        ASSERT_EQ(type(page, labelled_text_area("port"), "2222"), "");
        ASSERT_EQ(type(page, labelled_text_area("jump_host"), "ops@bastion.test"), "");
        ASSERT_EQ(click(page, resource_form + button("Сохранить")), "");
        EXPECT_EQ(wait_text(page, resource_title, "db"), "db") << log();

        // An account whose one-time secret comes as an otpauth link; its code is the current step's.
        ASSERT_EQ(click(page, button("+ Учётная запись")), "") << screen(page);
        ASSERT_EQ(type(page, account_form + input_labelled("Название"), "root"), "");
        ASSERT_EQ(type(page, account_form + input_labelled("Логин"), "root"), "");
        ASSERT_EQ(type(page, account_form + input_labelled("Пароль"), "root password"), "");
        ASSERT_EQ(type(page, account_form + input_with_placeholder("Ключ Base32 или ссылка otpauth://"), otpauth_link),
                  "");
        ASSERT_EQ(click(page, account_form + button("Сохранить")), "");
        ASSERT_TRUE(page.find(accounts_card + with_text("root"))) << screen(page);
        EXPECT_TRUE(shows_current_code(page, otp_code, otp_secret));

        // The copy gets the next free name and the account with its secret.
        ASSERT_EQ(click(page, "//header[contains(@class, 'resource-heading')]//button[@aria-label='Действия']"), "");
        ASSERT_EQ(click(page, menu_item("Копировать")), "");
        EXPECT_EQ(wait_text(page, resource_title, "db — копия"), "db — копия") << screen(page);
        EXPECT_TRUE(page.find(accounts_card + with_text("root")));
        EXPECT_TRUE(shows_current_code(page, otp_code, otp_secret));
        EXPECT_TRUE(page.find(tree_row("db")));

        // Connect: the password to the clipboard, then the terminal with the SSH client's argv.
        ASSERT_EQ(click(page, ssh_section + button("Подключиться")), "") << screen(page);
        EXPECT_EQ(wait_text(page, ssh_section + "//p[contains(@class, 'ssh-feedback')]",
                            "Терминал открыт. Пароль выбранной учётки скопирован."),
                  "Терминал открыт. Пароль выбранной учётки скопирован.")
            << screen(page);
        ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(argv_file); })) << log();
        std::string terminal = std::filesystem::canonical(programs / "xterm").string();
        std::string client = (programs / "ssh").string();
        EXPECT_EQ(lines_of(argv_file), (std::vector<std::string>{terminal, "-hold", "-e", client, "-l", "root", "-p",
                                                                 "2222", "-J", "ops@bastion.test", "--", "10.0.0.5"}));
    }

    // After a restart and unlock the project, both resources and the copy's account with its code are there.
    ASSERT_TRUE(wait_until_gone());
    auto session = start();
    ASSERT_TRUE(session) << session.error() << "\n" << log();
    WebDriverSession& page = **session;
    ASSERT_EQ(unlock(page), "") << log();
    ASSERT_EQ(click(page, tree_row("Платформа")), "") << log();
    ASSERT_EQ(click(page, tree_row("prod")), "");
    ASSERT_TRUE(page.find(tree_row("db")));
    ASSERT_EQ(click(page, tree_row("db — копия")), "");
    EXPECT_EQ(wait_text(page, resource_title, "db — копия"), "db — копия");
    EXPECT_TRUE(page.find(accounts_card + with_text("root")));
    EXPECT_TRUE(shows_current_code(page, otp_code, otp_secret));
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) { return quorvane::test::run_tests_in_gui_session(argc, argv); }
