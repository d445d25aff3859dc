/*
 * Checks three ways from stored data to the user's desktop: searching entries, building quick
 * actions for an entry, and opening links. Search and quick actions read a contour that the
 * fixture fills with both complete and deliberately broken references; tests then change single
 * fields and compare the results. Quick actions follow an entry to its resource and on to the
 * template, and that chain decides which commands and secrets are offered. Shell quoting is
 * checked from a shared table of cases, and links go to a recording launcher, so nothing is
 * opened.
 */
#include "commands/lookup_cmds.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/profile_cmds.hpp"
#include "store/quick_actions.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using json::JsonValue;

// A local profile whose contour holds environment "prod" with resources of the ssh, k8s and web templates.
class LookupCommandsTest : public test::StoreFixture {
protected:
    LookupCommandsTest() {
        id = create_local_profile(state, "Мой").value().at("id").get<std::string>();
        auto guard = store();
        Snapshot& snapshot = guard->data.contours.at(id).edit().snapshot;
        snapshot.environments.push_back(Environment{.id = 1, .project_id = 1, .name = "prod"});
        snapshot.templates.push_back(Template{.id = 101, .slug = "ssh", .schema_json = JsonValue::array()});
        // The last field has no name. It must yield no action and cause no error, as the expected
        // list for entry 2 shows.
        snapshot.templates.push_back(Template{
            .id = 102,
            .slug = "k8s",
            .schema_json = JsonValue::parse(R"([{"name":"ca_cert","type":"file"},{"name":"context","type":"text"},
                                                {"name":"kubeconfig","type":"file"},{"type":"secret"}])")});
        snapshot.resources.push_back(Resource{
            .id = 1, .environment_id = 1, .name = "bastion", .template_id = 101, .data = JsonValue{{"host", "h"}}});
        snapshot.resources.push_back(
            Resource{.id = 2,
                     .environment_id = 1,
                     .name = "cluster",
                     .template_id = 102,
                     .data = JsonValue{{"kubeconfig", "KC"}, {"context", "ctx"}, {"ca_cert", "CA"}}});
        // Has no template id, so quick actions for its entry stop at the template step.
        snapshot.resources.push_back(Resource{.id = 3, .environment_id = 1, .name = "plain"});
        snapshot.entries.push_back(
            Entry{.id = 1, .resource_id = 1, .name = "root", .username = "u", .password = "секрет"});
        // The note holds the word for password, while the password value of entry 1 is another
        // word. Search can thus be shown to read notes and leave passwords out.
        snapshot.entries.push_back(Entry{.id = 2,
                                         .resource_id = 2,
                                         .name = "admin",
                                         .username = "k",
                                         .password = "pw",
                                         .note = "Мой пароль от кластера"});
        // Points to resource 99, which does not exist, so search and quick actions meet a broken
        // reference.
        snapshot.entries.push_back(Entry{.id = 3, .resource_id = 99, .name = "orphan"});
        snapshot.entries.push_back(Entry{.id = 4, .resource_id = 3, .name = "plain"});
    }

    Resource& resource(std::int64_t resource_id) {
        auto& resources = store()->data.contours.at(id).edit().snapshot.resources;
        // The id must be one of the resources added by the constructor, because the search result
        // is used without a check.
        return *std::find_if(resources.begin(), resources.end(),
                             [&](const Resource& r) { return r.id == resource_id; });
    }
    void set_ssh(JsonValue data, std::string username = "u") {
        // Replaces the whole data object, so no port or jump host is left over from the case
        // before. Entry 0 in the list is "root", the account of resource 1.
        resource(1).data = std::move(data);
        store()->data.contours.at(id).edit().snapshot.entries.at(0).username = std::move(username);
    }
    // The values of the actions of one kind.
    std::vector<std::string> values(std::string_view kind, std::int64_t entry_id = 1) {
        // The result has a name of its own so that the array stays alive while the loop below
        // walks through it.
        auto actions = quick_actions(state, id, entry_id);
        std::vector<std::string> out;
        for (const JsonValue& action : actions.value()) {
            if (action.at("kind") == kind) out.push_back(action.at("value").get<std::string>());
        }
        return out;
    }
    std::vector<std::string> found_names(const std::string& query) {
        std::vector<std::string> out;
        auto hits = search(state, id, query);
        for (const JsonValue& hit : hits.value()) out.push_back(hit.at("entry").at("name"));
        return out;
    }

    std::string id;
};

TEST_F(LookupCommandsTest, SearchMatchesNameLoginAndNoteInAnyCaseButNeverThePassword) {
    // An empty query finds nothing, while the single space below finds every entry in stored
    // order.
    EXPECT_EQ(text(search(state, id, "")), "[]");
    EXPECT_EQ(found_names(" "), (std::vector<std::string>{"root", "admin", "orphan", "plain"}));
    // The query is in capitals and the note in small letters, so the comparison must fold case
    // beyond ASCII.
    EXPECT_EQ(found_names("ПАРОЛЬ"), std::vector<std::string>{"admin"});
    EXPECT_EQ(found_names("ROO"), std::vector<std::string>{"root"});
    EXPECT_TRUE(found_names("секрет").empty());  // only the password holds it
    EXPECT_TRUE(found_names("pw").empty());
}

TEST_F(LookupCommandsTest, AHitCarriesTheWholeEntryAndItsPathWithQuestionMarksForWhatIsMissing) {
    JsonValue hits = search(state, id, "orphan").value();
    ASSERT_EQ(hits.size(), 1u);
    // The environment is reached through the resource, so a missing resource leaves both parts of
    // the path unknown.
    EXPECT_EQ(hits[0].at("path"), "? / ? / orphan");
    EXPECT_EQ(hits[0].at("entry").at("resource_id"), 99);
    // The password is no ground for a match, but a hit still carries it with the rest of the
    // entry.
    EXPECT_TRUE(hits[0].at("entry").contains("password"));
    JsonValue admin = search(state, id, "admin").value();
    EXPECT_EQ(admin[0].at("path"), "prod / cluster / admin");
}

TEST_F(LookupCommandsTest, SearchAndQuickActionsNeedAContourAndAnUnlockedStore) {
    EXPECT_EQ(text(search(state, "nope", "x")), "no synced data for profile nope");
    EXPECT_EQ(text(quick_actions(state, "nope", 1)), "no synced data for profile nope");
    // The next three follow the lookup chain, each breaking one step later: no entry, then entry 3
    // with a missing resource, then entry 4 whose resource has no template.
    EXPECT_EQ(text(quick_actions(state, id, 77)), "entry 77 not found");
    EXPECT_EQ(text(quick_actions(state, id, 3)), "resource 99 not found");
    EXPECT_EQ(text(quick_actions(state, id, 4)), "template not found");
    lock_vault_store(*store());
    EXPECT_EQ(text(search(state, id, "x")), "vault is locked");
}

TEST_F(LookupCommandsTest, AKubernetesResourceOffersItsActionsInOrder) {
    JsonValue actions = quick_actions(state, id, 2).value();
    std::vector<std::string> kinds;
    for (const JsonValue& action : actions)
        kinds.push_back(action.at("kind").get<std::string>() + ":" + action.at("label").get<std::string>());
    // The two Kubernetes actions come first, then one secret per file field in the order of the
    // schema, then the password. The text field "context" goes into the command but is not offered
    // as a secret.
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"copy_kubeconfig:Kubeconfig", "kubectl_command:kubectl-команда",
                                        "copy_secret:ca_cert", "copy_secret:kubeconfig", "copy_secret:password"}));
    EXPECT_EQ(actions[1].at("value"), "kubectl --context ctx get nodes");
}

TEST_F(LookupCommandsTest, SshCommandsQuoteTheirValuesAndCarryThePortAlsoThroughTheJumpHost) {
    struct Case {
        JsonValue data;
        std::string username;
        std::vector<std::string> ssh;
        std::vector<std::string> jump;
    };
    // Port 22, an empty port and a port given as a number leave -p out. Quoting wraps the whole
    // word, so "u@h;id" is one argument, and a quote inside is written by closing, escaping and
    // reopening. Quoting cannot help with a leading dash, as ssh would still read an option: such
    // a login or port drops both commands, such a jump host only the jump command. No host or no
    // login gives no command.
    const Case cases[] = {
        {{{"host", "h"}, {"port", "22"}}, "u", {"ssh u@h"}, {}},
        {{{"host", "h"}}, "u", {"ssh u@h"}, {}},
        {{{"host", "h"}, {"port", 2222}}, "u", {"ssh u@h"}, {}},
        {{{"host", "h"}, {"port", ""}}, "u", {"ssh u@h"}, {}},
        {{{"host", "h"}, {"port", "2222"}}, "u", {"ssh u@h -p 2222"}, {}},
        {{{"host", "h"}, {"port", "2222"}, {"jump_host", "j"}}, "u", {"ssh u@h -p 2222"}, {"ssh -J j u@h -p 2222"}},
        {{{"host", "h;id"}}, "u", {"ssh 'u@h;id'"}, {}},
        {{{"host", "h"}, {"port", "22 -oX"}}, "u", {"ssh u@h -p '22 -oX'"}, {}},
        {{{"host", "h"}}, "-oProxyCommand=x", {}, {}},
        {{{"host", "h"}, {"port", "-oProxyCommand=x"}}, "u", {}, {}},
        {{{"host", "h"}, {"jump_host", "-oProxyCommand=x"}}, "u", {"ssh u@h"}, {}},
        {{{"host", "h"}, {"jump_host", "j$(id)"}},
         "o'neil",
         {"ssh 'o'\\''neil@h'"},
         {"ssh -J 'j$(id)' 'o'\\''neil@h'"}},
        {{{"host", "h"}}, "", {}, {}},
        {{{"port", "2222"}}, "u", {}, {}},
    };
    for (const Case& c : cases) {
        set_ssh(c.data, c.username);
        EXPECT_EQ(values("ssh_command"), c.ssh) << c.data.dump() << " " << c.username;
        EXPECT_EQ(values("ssh_jump_command"), c.jump) << c.data.dump() << " " << c.username;
    }
}

TEST_F(LookupCommandsTest, TheKubeconfigAndKubectlActionsAreOfferedEachOnItsOwn) {
    struct Case {
        JsonValue data;
        std::vector<std::string> kinds;
    };
    // Each list ends with the secret for the password. A filled kubeconfig adds two actions, its
    // own and a secret, while a context adds only the command. Empty strings count as absent, so
    // the last case keeps the password alone.
    const Case cases[] = {
        {{{"kubeconfig", "KC"}, {"context", "ctx"}},
         {"copy_kubeconfig", "kubectl_command", "copy_secret", "copy_secret"}},
        {{{"context", "ctx"}}, {"kubectl_command", "copy_secret"}},
        {{{"kubeconfig", "KC"}}, {"copy_kubeconfig", "copy_secret", "copy_secret"}},
        {{{"kubeconfig", ""}, {"context", ""}}, {"copy_secret"}},
    };
    for (const Case& c : cases) {
        resource(2).data = c.data;
        const JsonValue actions = quick_actions(state, id, 2).value();
        std::vector<std::string> kinds;
        for (const JsonValue& action : actions) kinds.push_back(action.at("kind"));
        EXPECT_EQ(kinds, c.kinds) << c.data.dump();
    }
    // Without a kubeconfig the command is still complete, since it names only the context.
    resource(2).data = JsonValue{{"context", "ctx"}};
    EXPECT_EQ(values("kubectl_command", 2), std::vector<std::string>{"kubectl --context ctx get nodes"});
}

TEST_F(LookupCommandsTest, AContextThatReadsAsAnOptionLeavesTheKubectlActionOut) {
    // A value starting with a dash would be read by kubectl as an option, quoted or not, so the
    // action is left out. The space in the second value is harmless once quoted.
    resource(2).data["context"] = "--kubeconfig=/tmp/x";
    EXPECT_TRUE(values("kubectl_command", 2).empty());
    resource(2).data["context"] = "my ctx";
    EXPECT_EQ(values("kubectl_command", 2), std::vector<std::string>{"kubectl --context 'my ctx' get nodes"});
}

// Turns a result into text for the tests below, which run without the store fixture. Success with
// nothing to tell reads "null".
std::string answer(const CommandResult& result) { return result ? result->dump() : result.error(); }

// The page quotes by the same table of cases.
TEST(PosixShellQuote, QuotesAsThePageDoes) {
    std::ifstream file(QUORVANE_SHELL_QUOTE_CASES);
    // Stops with the path in the message, as parsing the text of a file that did not open would
    // hide the cause.
    ASSERT_TRUE(file) << QUORVANE_SHELL_QUOTE_CASES;
    std::stringstream text;
    text << file.rdbuf();
    const JsonValue cases = JsonValue::parse(text.str()).at("cases");
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const JsonValue& c : cases) EXPECT_EQ(posix_shell_quote(c.at(0).get<std::string>()), c.at(1)) << c.dump();
}

TEST(OpenUrl, OnlyCheckedWebAndDirectoryLinksReachTheLauncherAsOneArgument) {
    std::vector<std::string> launched;
    // Stands in for the system launcher and notes each link it is given, so the test sees exactly
    // what would be opened.
    LinkLauncher record = [&](const std::string& link) -> std::expected<void, std::string> {
        launched.push_back(link);
        return {};
    };
    struct Case {
        std::string link;
        std::string answer;
    };
    const Case cases[] = {
        {"HTTPS://X", "null"},
        {"ldaps://dir.example:636/dc=x", "null"},
        {"file:///etc/passwd", "only HTTP, HTTPS, LDAP and LDAPS links are allowed"},
        {"mailto:a@b", "only HTTP, HTTPS, LDAP and LDAPS links are allowed"},
        {"ldap:///dc=example", "only HTTP, HTTPS, LDAP and LDAPS links are allowed"},
        {"javascript:alert(1)", "only HTTP, HTTPS, LDAP and LDAPS links are allowed"},
        {"nope", "invalid URL"},
        {"https://", "invalid URL"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(open_url(c.link, record)), c.answer) << c.link;
    // Just the two accepted links got through, and in parsed form: scheme and host in small
    // letters, with a slash for the empty path.
    EXPECT_EQ(launched, (std::vector<std::string>{"https://x/", "ldaps://dir.example:636/dc=x"}));

    launched.clear();
    EXPECT_EQ(answer(open_url("http://h/a b\t$(id)", record)), "null");
    // The space becomes %20 and the tab disappears, as URL parsing demands. The shell characters
    // stay as they are, because the link is passed as one argument and not as a command line.
    EXPECT_EQ(launched, std::vector<std::string>{"http://h/a%20b$(id)"});

    LinkLauncher failing = [](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected("xdg-open: No such file or directory");
    };
    // The launcher's own error is kept behind a prefix, so the user learns that the link was good
    // and the start failed.
    EXPECT_EQ(answer(open_url("https://x", failing)), "cannot open url: xdg-open: No such file or directory");
}

}  // namespace
}  // namespace quorvane
