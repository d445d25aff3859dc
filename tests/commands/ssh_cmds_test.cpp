// The SSH terminal: the connection rules as one table (agreeing with the page's checks), and real
// launches of a fake terminal emulator on PATH that records the argv it was given.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "commands/ssh_cmds.hpp"
#include "commands/vault_cmds.hpp"
#include "common/program_environment.hpp"
#include "support/store_fixture.hpp"
#include "support/wait_until.hpp"

namespace quorvane {
namespace {

using test::wait_until;

// Every broken rule gives this one text, so a caller cannot tell from it which field was refused.
const std::string invalid = "Invalid SSH host, username, port or jump host";

// The defaults form a valid connection, so a case that changes one argument fails or passes
// because of that argument alone.
SshConnection connection(std::string host = "10.0.0.5", std::string username = "deploy", std::uint16_t port = 22,
                         std::string jump = "") {
    return {std::move(host), std::move(username), port, std::move(jump)};
}

TEST(SshConnectionRules, AcceptWhatThePageAcceptsAndRefuseTheRest) {
    struct Case {
        const char* name;
        SshConnection value;
        bool valid;
    };
    // Limits are tested in pairs: 253 and 254 characters for the host, 256 and 257 for the user
    // name. Port 0 is refused and 65535 accepted; 65536 does not fit the type and is covered where
    // the JSON is read. Strings with a NUL are built with an explicit length, since a plain
    // literal would end at the NUL and hide the bad tail. A leading "-" is refused in host, user
    // and jump host, because ssh could take such a value for an option.
    const Case cases[] = {
        // The page's own cases (its ssh_command tests), with the same verdict.
        {"the default port", connection(), true},
        {"an IPv6 host without brackets", connection("::1"), true},
        {"a jump host with an IPv6 literal", connection("10.0.0.5", "deploy", 22, "ops@[fd00::1]:2200"), true},
        {"a jump host with a backslash and dollar", connection("10.0.0.5", "deploy", 22, "DOM\\ops$@jump"), true},
        {"a plain jump host", connection("10.0.0.5", "deploy", 2200, "bastion"), true},
        {"port 0", connection("10.0.0.5", "deploy", 0), false},
        {"a blank in the user name", connection("10.0.0.5", "de ploy"), false},
        {"a single quote in the user name", connection("10.0.0.5", "o'neil"), false},
        {"a non-ASCII user name", connection("10.0.0.5", "пользователь"), false},
        {"a user name of 257 characters", connection("10.0.0.5", std::string(257, 'u')), false},
        {"a jump host with a password", connection("10.0.0.5", "deploy", 22, "ops:secret@bastion"), false},
        {"a jump host with port 0", connection("10.0.0.5", "deploy", 22, "bastion:0"), false},
        {"a jump host with a blank", connection("10.0.0.5", "deploy", 22, "a b"), false},
        {"a host with ;", connection("db;reboot"), false},
        {"a host with $(x)", connection("$(x)"), false},
        {"a host with a line feed", connection("db\nx"), false},
        {"a non-ASCII host", connection("хост.test"), false},
        {"a host starting with -", connection("-oProxyCommand=x"), false},
        {"an IPv6 host followed by a path", connection("::1]/x"), false},
        {"a host of 254 characters", connection(std::string(254, 'h')), false},
        // The native rules' own edges.
        {"a host of 253 characters", connection(std::string(253, 'h')), true},
        {"a host starting with .", connection(".db"), false},
        {"an empty host", connection(""), false},
        {"a host with a NUL after an address", connection(std::string("::1\0x", 5)), false},
        {"a Windows user name", connection("10.0.0.5", "DOMAIN\\user"), true},
        {"a user name starting with -", connection("10.0.0.5", "-oX"), false},
        {"a user name with a semicolon", connection("10.0.0.5", "a;b"), false},
        {"an empty user name", connection("10.0.0.5", ""), false},
        {"a user name of 256 characters", connection("10.0.0.5", std::string(256, 'u')), true},
        {"port 65535", connection("10.0.0.5", "deploy", 65535), true},
        {"a jump host with user, host and port", connection("10.0.0.5", "deploy", 22, "j@bastion:2200"), true},
        {"a bracketed IPv6 jump host", connection("10.0.0.5", "deploy", 22, "j@[::1]:2200"), true},
        {"a jump host with /", connection("10.0.0.5", "deploy", 22, "bastion/x"), false},
        {"a jump host with ,", connection("10.0.0.5", "deploy", 22, "a,b"), false},
        {"a jump host with a line feed", connection("10.0.0.5", "deploy", 22, "bastion\n"), false},
        {"a jump host with a NUL", connection("10.0.0.5", "deploy", 22, std::string("bastion\0", 8)), false},
        {"a jump host user starting with -", connection("10.0.0.5", "deploy", 22, "-oX@bastion"), false},
        {"a jump host without a host", connection("10.0.0.5", "deploy", 22, "j@"), false},
        {"a jump host starting with -", connection("10.0.0.5", "deploy", 22, "-bastion"), false},
        {"a jump host with an unbracketed IPv6", connection("10.0.0.5", "deploy", 22, "::1"), false},
        {"a jump host with brackets around a name", connection("10.0.0.5", "deploy", 22, "[bastion]"), false},
    };
    for (const auto& c : cases) {
        auto verdict = validate_ssh_connection(c.value);
        // Compares the verdict first, so a wrongly accepted case is reported by name; the text is
        // looked at just for refusals, where an error exists.
        EXPECT_EQ(verdict.has_value(), c.valid) << c.name;
        if (!verdict) {
            EXPECT_EQ(verdict.error(), invalid) << c.name;
        }
    }
}

// The connection as the page's JSON carries it: an object of exactly the four members, or an array of four.
TEST(SshConnectionReading, TakesExactlyTheFourMembers) {
    // Joins the fields with "|" so that one string shows both their values and their order, or
    // gives the reader's error text. For example, the array row yields "h|u|2200|j@b".
    auto read = [](std::string_view text) -> std::string {
        auto value = json::read_value<SshConnection>(json::JsonValue::parse(text));
        if (!value) return value.error().text();
        return value->host + "|" + value->username + "|" + std::to_string(value->port) + "|" + value->jump_host;
    };
    const std::pair<std::string_view, std::string> cases[] = {
        {R"({"host":"h","username":"u","port":22,"jumpHost":""})", "h|u|22|"},
        {R"(["h","u",2200,"j@b"])", "h|u|2200|j@b"},
        {R"({"host":"h","username":"u","port":65535,"jumpHost":""})", "h|u|65535|"},
    };
    for (const auto& [text, fields] : cases) EXPECT_EQ(read(text), fields) << text;
    // Covers wrong counts, an extra or missing member, null, and a name in the wrong case. The
    // port must be an integer within 16 bits: "22" is a string, 22.0 a floating-point number, and
    // -1 and 65536 fall outside the range.
    const std::string_view refused[] = {
        R"(["h","u",22])",
        R"(["h","u",22,"",1])",
        R"({"host":"h","username":"u","port":22,"jumpHost":"","extra":1})",
        R"({"host":"h","username":"u","port":22})",
        R"({"host":"h","username":"u","port":22,"jumpHost":null})",
        R"({"host":"h","username":"u","port":"22","jumpHost":""})",
        R"({"host":"h","username":"u","port":22.0,"jumpHost":""})",
        R"({"host":"h","username":"u","port":-1,"jumpHost":""})",
        R"({"host":"h","username":"u","port":65536,"jumpHost":""})",
        R"({"Host":"h","username":"u","port":22,"jumpHost":""})",
    };
    for (auto text : refused) EXPECT_FALSE(json::read_value<SshConnection>(json::JsonValue::parse(text))) << text;
    EXPECT_EQ(read(R"({"host":"h","username":"u","port":22,"jumpHost":"","extra":1})"),
              "unknown field `extra`, expected one of `host`, `username`, `port`, `jumpHost`");
    EXPECT_EQ(read(R"({"host":"h","username":"u","port":22})"), "missing field `jumpHost`");
}

// A folder on PATH with a fake `ssh` and a fake emulator that writes its argv (one element per line of
// NUL-separated text) and ends.
class SshLaunch : public test::StoreFixture {
protected:
    SshLaunch() {
        // The blank and the single quote in the folder name make any launch that passes through a
        // shell or splits on blanks fail visibly.
        bin = sandbox.root() / "my 'bin";
        std::filesystem::create_directory(bin);
        write_program(bin / "ssh", "#!/bin/sh\nexit 0\n");
        record = sandbox.root() / "argv";
        // Taken before PATH is changed, so the destructor can put it back. The environment belongs
        // to the whole process and would otherwise leak into later tests.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The fake folder comes first so its programs win over installed ones. The system folders
        // stay because the recording scripts call mv.
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        auto guard = store();
        // open_ssh looks the profile up before anything is launched, so p1 has to be in the store.
        guard->data.profiles.push_back(
            Profile{.id = "p1", .name = "node", .server_url = "https://n.test", .username = "u"});
    }
    ~SshLaunch() override { setenv("PATH", saved_path.c_str(), 1); }

    void write_program(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path) << text;
        // Without the execute bit the file could not be started as a program. Calling this again
        // for the same path replaces the text.
        chmod(path.c_str(), 0755);
    }
    // An emulator of this name that records its argv into `record`.
    void fake_terminal(const std::string& name) {
        // Each argument is written with a closing NUL, so blanks or line feeds inside a value
        // cannot blur its borders. $0 comes first and shows which path was executed. The list goes
        // to a ".part" file and is then renamed, so a reader that sees the record sees all of it.
        write_program(bin / name, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                      record.string() + ".part'\nmv '" + record.string() + ".part' '" +
                                      record.string() + "'\n");
    }
    std::vector<std::string> recorded() {
        // The launch returns before the script has finished, hence the wait. If it times out, the
        // test is marked failed and an empty list is returned.
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(record); }));
        std::ifstream in(record, std::ios::binary);
        std::vector<std::string> argv;
        // The NUL after the last argument ends that argument and adds no empty element, while an
        // argument that is itself empty would still be kept.
        for (std::string part; std::getline(in, part, '\0');) argv.push_back(part);
        // Removing the record makes the next call wait for the next launch instead of reading this
        // one again.
        std::filesystem::remove(record);
        return argv;
    }
    // Puts the full path of the fake ssh between the terminal's own options and ssh's arguments,
    // which is the order of the expected argv.
    std::vector<std::string> with_ssh(std::vector<std::string> prefix, std::vector<std::string> rest) {
        prefix.push_back((bin / "ssh").string());
        prefix.insert(prefix.end(), rest.begin(), rest.end());
        return prefix;
    }

    std::filesystem::path bin;
    std::filesystem::path record;
    std::string saved_path;
};

// Children of this process that have ended and were never reaped.
int zombie_children() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Names in /proc that are not process numbers, such as "self", convert to 0 and are
        // skipped.
        if (std::atoi(entry.path().filename().c_str()) <= 0) continue;
        // A process may end between the listing and this read. The text is then empty, no ")" is
        // found, and the entry is passed over.
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The program name stands in parentheses and may itself contain blanks or ")", so the last
        // one marks its end. From "12 (a) b) Z 7" the scan starts at "Z 7" and reads state Z and
        // parent 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent);
        if (parent == getpid() && state == 'Z') ++zombies;
    }
    return zombies;
}

TEST_F(SshLaunch, TheTerminalGetsOneElementPerValueAndIsNeverWaitedFor) {
    fake_terminal("xterm");
    // The launcher follows this link: the expected argv starts with xterm's own path and carries
    // xterm's "-hold", not the name of the link.
    std::filesystem::create_symlink(bin / "xterm", bin / "x-terminal-emulator");
    const std::string xterm = (bin / "xterm").string();

    // Values are separate elements with no quoting. "--" ends ssh's options, so the host can be
    // read as nothing but a host.
    EXPECT_EQ(open_ssh(state, "p1", connection("10.0.0.5", "deploy", 2200, "j@[::1]:2200")),
              CommandResult(json::JsonValue(nullptr)));
    EXPECT_EQ(recorded(),
              with_ssh({xterm, "-hold", "-e"}, {"-l", "deploy", "-p", "2200", "-J", "j@[::1]:2200", "--", "10.0.0.5"}));

    // An empty jump host leaves out -J altogether, while the port is passed even when it is 22.
    // The backslash arrives unchanged.
    EXPECT_EQ(open_ssh(state, "p1", connection("::1", "DOMAIN\\user")), CommandResult(json::JsonValue(nullptr)));
    EXPECT_EQ(recorded(), with_ssh({xterm, "-hold", "-e"}, {"-l", "DOMAIN\\user", "-p", "22", "--", "::1"}));

    // Without the alternatives link, the first emulator of the table found on PATH, with its own options.
    std::filesystem::remove(bin / "x-terminal-emulator");
    // The link and its target both have to go, or xterm would still be found ahead of konsole.
    std::filesystem::remove(bin / "xterm");
    fake_terminal("konsole");
    EXPECT_EQ(open_ssh(state, "p1", connection()), CommandResult(json::JsonValue(nullptr)));
    EXPECT_EQ(recorded(),
              with_ssh({(bin / "konsole").string(), "--hold", "-e"}, {"-l", "deploy", "-p", "22", "--", "10.0.0.5"}));

    // A link to a program the table does not know gets Debian's "-e".
    fake_terminal("someterm");
    std::filesystem::create_symlink(bin / "someterm", bin / "x-terminal-emulator");
    EXPECT_EQ(open_ssh(state, "p1", connection()), CommandResult(json::JsonValue(nullptr)));
    EXPECT_EQ(recorded(),
              with_ssh({(bin / "someterm").string(), "-e"}, {"-l", "deploy", "-p", "22", "--", "10.0.0.5"}));

    // Ended terminals are reaped in the background, not by open_ssh before it returns, so the
    // count is polled until it reaches zero.
    EXPECT_TRUE(wait_until([] { return zombie_children() == 0; }));
}

// The terminal gets the environment the app was started with, not the settings the app made for itself and
// WebKit's processes.
TEST_F(SshLaunch, TheTerminalGetsTheUsersEnvironmentWithoutTheAppsOwnSettings) {
    // The form ${NAME-unset} prints "unset" for a variable that is absent and an empty string for
    // one that is set but empty, so the test proves removal and not just clearing.
    write_program(bin / "xterm",
                  "#!/bin/sh\nprintf '%s\\0' \"${QUORVANE_TEST_TERMINAL_USER-unset}\" "
                  "\"${QUORVANE_TEST_TERMINAL_OWN-unset}\" > '" +
                      record.string() + ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n");
    std::filesystem::create_symlink(bin / "xterm", bin / "x-terminal-emulator");
    // Stands for a variable the user had before the start; it is set directly and must reach the
    // terminal. The next one goes through set_for_own_processes, which marks it as the app's own,
    // and must not.
    setenv("QUORVANE_TEST_TERMINAL_USER", "kept", 1);
    set_for_own_processes("QUORVANE_TEST_TERMINAL_OWN", "1");
    EXPECT_EQ(open_ssh(state, "p1", connection()), CommandResult(json::JsonValue(nullptr)));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"kept", "unset"}));
}

TEST_F(SshLaunch, MissingProgramsAndAFailedStartHaveTheirTexts) {
    std::filesystem::remove(bin / "ssh");
    fake_terminal("xterm");
    // PATH is cut down to the fake folder, as an installed ssh or terminal in the system folders
    // would otherwise be found. A terminal is present here, so the missing client is the sole
    // cause of the error.
    setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(open_ssh(state, "p1", connection()),
              CommandResult(std::unexpected(std::string("OpenSSH client is not installed"))));

    // With ssh back and xterm gone, the other lookup fails. PATH still holds just the fake folder.
    write_program(bin / "ssh", "#!/bin/sh\n");
    std::filesystem::remove(bin / "xterm");
    EXPECT_EQ(open_ssh(state, "p1", connection()),
              CommandResult(std::unexpected(std::string("no terminal emulator found"))));

    // An emulator that cannot be executed: its interpreter does not exist.
    write_program(bin / "xterm", "#!/nonexistent/interpreter\n");
    EXPECT_EQ(open_ssh(state, "p1", connection()),
              CommandResult(std::unexpected(std::string("Cannot open terminal: No such file or directory"))));
    // A start that failed must not leave an unreaped child behind either.
    EXPECT_TRUE(wait_until([] { return zombie_children() == 0; }));
}

TEST_F(SshLaunch, TheVaultAndTheProfileAreCheckedBeforeTheFields) {
    fake_terminal("xterm");
    // An unknown profile is reported even for fields that break the rules.
    EXPECT_EQ(open_ssh(state, "x", connection("-bad")),
              CommandResult(std::unexpected(std::string("profile x not found"))));
    EXPECT_EQ(open_ssh(state, "p1", connection("-bad")), CommandResult(std::unexpected(invalid)));
    ASSERT_TRUE(lock_vault(state).has_value());
    // The connection is valid and the profile was known a moment ago, so the lock alone explains
    // the refusal.
    EXPECT_EQ(open_ssh(state, "p1", connection()), CommandResult(std::unexpected(std::string("vault is locked"))));
    // None of the three refused calls may have started the terminal, which would have left a
    // record.
    EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace quorvane
