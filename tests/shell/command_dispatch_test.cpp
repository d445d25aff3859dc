/*
 * Tests the path of a page command from its name and payload to its settlement: the dispatcher
 * finds the row, reads the arguments in order, runs the body on the calling thread or the pool,
 * and hands one result to the callback. Most tests go through a fixture that builds a new
 * dispatcher for each call over one shared, locked store, so a "vault is locked" answer proves
 * that the arguments were accepted and the body ran. A table with a single echo command covers the
 * argument kinds, and the last tests cover the JSON envelope, the threads and the tray menu.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "command_table.hpp"
#include "runtime.hpp"
#include "shell/fake_app.hpp"
#include "support/sandbox.hpp"
#include "tray.hpp"

namespace quorvane {
namespace {

using namespace args;
using test::FakeApp;
using test::Sandbox;

// A value that an argument kind's reader takes, and one that it refuses with the reason it gives (a record's
// reason goes on with the record's name). A JSON argument takes every value; no record is taken blind.
struct KindSample {
    // Without an accepted value the walk over a row's keys has to stop at this key, because the
    // keys after it could not be reached.
    std::optional<JsonValue> accepted;
    // Without a refused value there is no mistyped case to try for the kind.
    std::optional<JsonValue> refused;
    std::string_view reason;
};
// The refused values are close misses where the kind has one: "1" for an integer, -1 for an
// unsigned integer. The record's reason ends in a space because the record's name follows it, so
// it can be compared only as a prefix.
KindSample sample_of(ArgumentKind kind) {
    switch (kind) {
        case ArgumentKind::text: return {JsonValue("p1"), JsonValue(5), "invalid type: integer `5`, expected a string"};
        case ArgumentKind::integer: return {JsonValue(1), JsonValue("1"), "invalid type: string \"1\", expected i64"};
        case ArgumentKind::unsigned_integer:
            return {JsonValue(1), JsonValue(-1), "invalid value: integer `-1`, expected u64"};
        case ArgumentKind::boolean:
            return {JsonValue(false), JsonValue("no"), "invalid type: string \"no\", expected a boolean"};
        case ArgumentKind::text_list:
            return {JsonValue::array(), JsonValue("a"), "invalid type: string \"a\", expected a sequence"};
        case ArgumentKind::json_value: return {JsonValue(nullptr), std::nullopt, ""};
        case ArgumentKind::record: return {std::nullopt, JsonValue(5), "invalid type: integer `5`, expected struct "};
    }
    // Reached only by a value outside the listed kinds; the switch has no default, which lets a
    // compiler warn when a new kind is not handled.
    return {};
}

// Builds the refusal for a key left out, in which the key and the command each stand twice. For
// "unlock_vault" and "passphrase" it gives: invalid args `passphrase` for command `unlock_vault`:
// command unlock_vault missing required key passphrase.
std::string missing_key_text(std::string_view command, std::string_view key) {
    const std::string name(command), k(key);
    return "invalid args `" + k + "` for command `" + name + "`: command " + name + " missing required key " + k;
}

// Runs jobs at once on the calling thread, so that async rows settle before dispatch returns.
class InlinePool final : public WorkerPool {
public:
    // The job finishes inside post(), so a result that it writes through a reference to a local
    // variable arrives while that variable still exists.
    void post(std::move_only_function<void()> job) override { job(); }
};

// What a call left behind. `answered` tells whether the callback ran, which `result` alone cannot
// show, because the fixture writes a text there itself when no row has the name.
struct Settled {
    bool answered = false;
    CommandResult result;
};

// Gives each test a fresh sandbox, store, fake application and inline pool. No vault is created or
// unlocked here, so commands that need an open vault stop with their locked text. State kept in
// the store or the fake application lasts from one call to the next within a test.
class DispatchTest : public ::testing::Test {
protected:
    // Sends one call through a dispatcher of its own and returns how it settled. `rows` is a span
    // and holds no copy, so a caller that passes its own table must keep it alive during the call.
    Settled call_payload(std::string name, Payload payload, std::span<const CommandRow> rows = command_table()) {
        CommandDispatcher dispatcher(rows, pool);
        // Rows that work on the store get it from this context, so it is handed over before the
        // first call. The thread test below leaves this out because its rows inject nothing.
        dispatcher.manage(CommandContext{store});
        Settled settled;
        // The callback writes to a local variable by reference, which is sound because both sync
        // rows and the inline pool answer before invoke_handler returns.
        Invocation invocation{std::move(name), std::move(payload), &app, [&settled](CommandResult result) {
                                  settled.answered = true;
                                  settled.result = std::move(result);
                              }};
        // False means that no row has this name. The callback does not run then, so the text is
        // filled in here and `answered` stays false. Refused arguments are a different case: the
        // row was found, and the refusal comes through the callback.
        if (!dispatcher.invoke_handler(invocation))
            settled.result = std::unexpected(command_not_found_text(invocation.name));
        return settled;
    }
    // The text must be valid JSON, as a parse error would throw out of the test; any JSON type may
    // be passed, also an array or null, to see how the dispatcher takes a payload without keys.
    Settled call(std::string name, std::string_view json, std::span<const CommandRow> rows = command_table()) {
        return call_payload(std::move(name), Payload(JsonValue::parse(json)), rows);
    }

    // A paired bridge, so that bridge_settings answers.
    DispatchTest() {
        // The members below are already built when this body runs, so the sandbox folder can be
        // used. The tests rely on this setup for rows without required keys, which have to succeed
        // when called with an empty object.
        app.data_dir = sandbox.root();
        app.served_token = "tok";
        std::ofstream(sandbox.root() / "bridge_token") << "tok\n";
    }

    // The order of these members matters: the store takes its path from the sandbox, so the
    // sandbox is built first, and it is destroyed after the store.
    Sandbox sandbox;
    SharedVaultStore store = new_shared_vault_store(sandbox.vault_path());
    FakeApp app;
    InlinePool pool;
};

// The value a call settled with, or its text.
std::string answer_of(const Settled& settled) {
    // An error comes back as it is, while a value is dumped as JSON. A string value would carry
    // quotes, so it cannot be mistaken for an error with the same words.
    return settled.result ? settled.result->dump() : settled.result.error();
}

// Each row is reached by its own name (the dispatcher takes the first row of a name, so a second one would
// never run), and a row that works with the window runs on the main thread, where GTK's objects live.
TEST_F(DispatchTest, EveryRowHasANameOfItsOwnAndTheWindowsRowsRunOnTheMainThread) {
    std::set<std::string_view> names;
    for (const CommandRow& row : command_table()) {
        // insert() reports false in `second` when the name is already in the set, which is how a
        // duplicate row shows up.
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " stands twice";
        // Only rows that take the application are held to this; the other rows are free to run
        // either way.
        if (row.injected == Injected::app) {
            EXPECT_EQ(row.runs, Runs::sync) << row.name;
        }
    }
}

TEST_F(DispatchTest, AnEmptyObjectNamesTheFirstRequiredKeyOrRunsTheBody) {
    for (const CommandRow& row : command_table()) {
        Settled settled = call(std::string(row.name), "{}");
        ASSERT_TRUE(settled.answered) << row.name;
        // Optional keys are passed over, because leaving them out is no error. The first required
        // key in the row's order is the one that the refusal must name.
        auto required = std::find_if(row.arguments.begin(), row.arguments.end(),
                                     [](const ArgumentKey& key) { return !key.optional; });
        // With no required key, {} is a complete payload, so the body really runs here and must
        // succeed even on a locked store. A new command without required keys has to meet this
        // too, or the fixture must give it what it needs.
        if (required == row.arguments.end()) {
            EXPECT_TRUE(settled.result.has_value()) << row.name << ": " << settled.result.error();
            continue;
        }
        ASSERT_FALSE(settled.result.has_value()) << row.name;
        EXPECT_EQ(settled.result.error(), missing_key_text(row.name, required->key));
    }
}

// Every row, one key after the other in reading order (the keys before it given good values): a mistyped value
// is refused under its key with the reader's reason, a required key left out as missing; with every key good
// the call reaches the body, whose answer is its own (on this locked store mostly "vault is locked"). A record
// argument stands last in its row, and its rows reach their bodies with the page's own payloads below.
TEST_F(DispatchTest, EveryRowAnswersItsArgumentErrorsUnderTheirKeysAndWithGoodOnesReachesItsBody) {
    for (const CommandRow& row : command_table()) {
        const std::string name(row.name);
        // The payload grows by one good value per key. For a row with a text key a and then an
        // integer key b, the calls are {"a":5}, {}, {"a":"p1","b":"1"}, {"a":"p1"} and at last
        // {"a":"p1","b":1}. The keys after the one under test are still absent, so these calls
        // also prove that the earlier key is reported first.
        JsonValue payload = JsonValue::object();
        bool all_good = true;
        for (const ArgumentKey& key : row.arguments) {
            const std::string k(key.key);
            const KindSample sample = sample_of(key.kind);
            // A JSON argument has no refused sample, since it takes any value; for it only the
            // missing key is tried.
            if (sample.refused) {
                payload[k] = *sample.refused;
                const Settled settled = call_payload(name, Payload(payload));
                ASSERT_TRUE(settled.answered) << name << " " << k;
                ASSERT_FALSE(settled.result.has_value()) << name << " " << k;
                const std::string refusal =
                    "invalid args `" + k + "` for command `" + name + "`: " + std::string(sample.reason);
                if (key.kind == ArgumentKind::record) {
                    // The record's name follows the sample's reason and differs from row to row,
                    // so only the beginning is compared.
                    EXPECT_TRUE(settled.result.error().starts_with(refusal)) << settled.result.error();
                } else {
                    EXPECT_EQ(settled.result.error(), refusal);
                }
                // The bad value is taken out again so that the next call sees the key as absent,
                // not as mistyped.
                payload.erase(k);
            }
            // An optional key may be left out, so the call would go on to a later key and its
            // refusal would name that one instead.
            if (!key.optional) {
                EXPECT_EQ(answer_of(call_payload(name, Payload(payload))), missing_key_text(name, k));
            }
            if (!sample.accepted) {
                // The loop variable refers to the row's own element, so comparing addresses tells
                // whether this is the last key. A key placed after a record would never be tried
                // by this loop, and the check makes such a row fail.
                EXPECT_EQ(&key, &row.arguments.back()) << name << ": " << k << " is not the last key";
                all_good = false;
                break;
            }
            payload[k] = *sample.accepted;
        }
        // A row with a record never got a full payload, so its body is not called here.
        if (!all_good) continue;
        const Settled settled = call_payload(name, Payload(payload));
        ASSERT_TRUE(settled.answered) << name;
        // Only the beginning that argument refusals share is ruled out. A success or any error of
        // the body's own passes, as both show that the arguments were read.
        EXPECT_FALSE(answer_of(settled).starts_with("invalid args `")) << answer_of(settled);
    }
}

TEST_F(DispatchTest, NamesMatchExactlyOrAreNotFound) {
    // The names are near misses of real ones: another case, a trailing space, a shortened name.
    // They show that the lookup neither folds case, nor trims, nor matches a prefix.
    for (std::string name : {"Get_tree", "vault_status ", "VAULT_STATUS", "vault", ""}) {
        Settled settled = call(name, "{}");
        // The callback must stay silent for an unknown name; the text compared next was stored by
        // the fixture after invoke_handler returned false.
        EXPECT_FALSE(settled.answered) << name;
        EXPECT_EQ(settled.result.error(), "Command " + name + " not found");
    }
}

TEST_F(DispatchTest, VaultCommandsAnswerTheLockedStatusAndIgnoreInjectedAndExtraMembers) {
    // first_run is true because the fixture never creates a vault. The comparison is between
    // parsed values, so the order of the members does not matter.
    const JsonValue locked = JsonValue::parse(R"({"contours":[],"first_run":true,"locked":true,"profiles":[]})");
    // vault_status needs no key, so even an array or null is good enough as a payload. The "state"
    // member in the last payload must have no effect on the answer.
    for (std::string_view payload : {"{}", "[]", "null", R"({"state":"x","extra":1})"}) {
        Settled settled = call("vault_status", payload);
        ASSERT_TRUE(settled.result.has_value()) << payload;
        EXPECT_EQ(*settled.result, locked) << payload;
    }
    EXPECT_EQ(call("unlock_vault", R"({"passphrase":5})").result.error(),
              "invalid args `passphrase` for command `unlock_vault`: invalid type: integer `5`, expected a string");
    // An array has no named members, so a required key counts as missing and not as mistyped.
    EXPECT_EQ(
        call("unlock_vault", "[]").result.error(),
        "invalid args `passphrase` for command `unlock_vault`: command unlock_vault missing required key passphrase");
}

TEST_F(DispatchTest, StoreCommandsReadTheirKeysBeforeTheBodyRuns) {
    struct Case {
        std::string_view name;
        std::string_view payload;
        std::string_view refusal;
    };
    // A refusal names the first bad key in the row's order, whatever else is absent: with
    // expectedUpdatedAt 7 and no name, the call fails on expectedUpdatedAt, which is read earlier.
    // Null is refused for a required text such as profileId but passes for an optional key such as
    // entryId. A floating point number is refused for an integer even when it is whole, as 3.0
    // shows. Where the answer is "vault is locked", every argument was accepted. The add_profile
    // case fails on its name, so its body never gets to use the server address.
    const Case cases[] = {
        {"rename_profile", R"({"profileId":"p","name":5})",
         "invalid args `name` for command `rename_profile`: invalid type: integer `5`, expected a string"},
        {"rename_profile", R"({"name":"n"})",
         "invalid args `profileId` for command `rename_profile`: command rename_profile missing required key "
         "profileId"},
        {"get_tree", R"({"profileId":"p"})", "vault is locked"},
        {"remove_profile", R"({"profileId":null})",
         "invalid args `profileId` for command `remove_profile`: invalid type: null, expected a string"},
        {"create_local_profile", R"({"name":"Local","state":null})", "vault is locked"},
        {"add_profile", R"({"serverUrl":"https://127.0.0.1:1","username":"u","password":"p","name":5})",
         "invalid args `name` for command `add_profile`: invalid type: integer `5`, expected a string"},
        {"reauth_profile", R"({"profileId":"p","password":"x"})", "vault is locked"},
        {"inspect_profile_certificate", R"({"profileId":"p"})", "vault is locked"},
        {"confirm_profile_certificate", R"({"profileId":"p","serverUrl":"u","savedFingerprint":"a"})",
         "invalid args `acceptedFingerprint` for command `confirm_profile_certificate`: command "
         "confirm_profile_certificate missing required key acceptedFingerprint"},
        {"sync_profile", R"({"profileId":"p"})", "vault is locked"},
        {"save_entry", R"({"profileId":"p","resourceId":5,"entryId":null,"name":"n","username":"u","password":"",
                          "otpSecret":"","expiresAt":"","passwordPeriodDays":null,"note":""})",
         "vault is locked"},
        {"save_entry", R"({"profileId":"p","resourceId":"5"})",
         "invalid args `resourceId` for command `save_entry`: invalid type: string \"5\", expected i64"},
        {"save_entry", R"({"profileId":"p","resourceId":5,"expectedUpdatedAt":7})",
         "invalid args `expectedUpdatedAt` for command `save_entry`: invalid type: integer `7`, expected a string"},
        {"delete_entry", R"({"profileId":"p","entryId":3.0})",
         "invalid args `entryId` for command `delete_entry`: invalid type: floating point `3.0`, expected i64"},
        // The form's fields are arguments of their own: read in order, each refused under its own key.
        {"save_entry", R"({"profileId":"p","resourceId":5,"name":"n","username":"u","password":7})",
         "invalid args `password` for command `save_entry`: invalid type: integer `7`, expected a string"},
        {"save_entry", R"({"profileId":"p","resourceId":5,"name":"n","username":"u","password":"","otpSecret":"",
                          "expiresAt":"","passwordPeriodDays":"30","note":""})",
         "invalid args `passwordPeriodDays` for command `save_entry`: invalid type: string \"30\", expected i64"},
        {"save_entry", R"({"profileId":"p","resourceId":5,"name":"n","username":"u","password":"","otpSecret":"",
                          "expiresAt":""})",
         "invalid args `note` for command `save_entry`: command save_entry missing required key note"},
        {"save_entry", R"({"profileId":"p","resourceId":5,"name":"n","username":"u","password":"","otpSecret":"",
                          "expiresAt":"","note":"","authSourceResourceId":"2"})",
         "invalid args `authSourceResourceId` for command `save_entry`: invalid type: string \"2\", expected i64"},
        {"save_personal_account", R"({"profileId":"p","name":"n"})",
         "invalid args `resourceId` for command `save_personal_account`: command save_personal_account missing "
         "required key resourceId"},
        {"save_personal_account", R"({"profileId":"p","resourceId":1,"name":"n","username":"u","password":"p",
                          "otpSecret":"","expiresAt":"","passwordPeriodDays":1.5})",
         "invalid args `passwordPeriodDays` for command `save_personal_account`: invalid type: floating point "
         "`1.5`, expected i64"},
        {"save_personal_account", R"({"profileId":"p","resourceId":1,"name":"n","username":"u","password":"p",
                          "otpSecret":"","expiresAt":""})",
         "vault is locked"},
    };
    for (const auto& c : cases) {
        Settled settled = call(std::string(c.name), c.payload);
        ASSERT_FALSE(settled.result.has_value()) << c.name << " " << c.payload;
        EXPECT_EQ(settled.result.error(), c.refusal) << c.name << " " << c.payload;
    }
}

TEST_F(DispatchTest, AFormListsItsFieldsAsTheKeysThePageSends) {
    // A question mark stands for an optional key. The order counts as well as the names, because
    // it decides which of several bad arguments is reported. A change here therefore changes what
    // the page must send or which refusal it sees.
    const std::map<std::string_view, std::string_view> expected = {
        {"save_entry",
         "profileId resourceId entryId? expectedUpdatedAt? name username password otpSecret expiresAt "
         "passwordPeriodDays? note authSourceResourceId?"},
        {"save_personal_account",
         "profileId personalAccountId? resourceId name username password otpSecret expiresAt passwordPeriodDays?"},
        {"save_resource",
         "profileId resourceId? expectedUpdatedAt? environmentId? name templateId folderId? isAuthSource data iconB64"},
        {"save_environment", "profileId environmentId name url dns hosts description"},
        {"save_member", "profileId memberId? projectId name role email telegram"},
        {"delete_member", "profileId memberId"},
        {"save_tree_item", "profileId kind itemId? parentId? parentFolderId? moveToRoot? name description? iconB64?"},
        {"delete_tree_item", "profileId kind itemId"},
        {"save_template", "profileId templateId? name schemaJson instructionsMd"},
        {"delete_template", "profileId templateId"},
        {"list_users", "profileId"},
        {"save_user", "profileId userId? username password? role?"},
        {"delete_user", "profileId userId"},
    };
    for (const CommandRow& row : command_table()) {
        auto it = expected.find(row.name);
        // Rows that are not in the map are left alone, so a new command does not have to be listed
        // here.
        if (it == expected.end()) continue;
        // Rebuilds the row's keys in the notation of the map: a key "profileId" followed by an
        // optional key "itemId" becomes "profileId itemId?".
        std::string keys;
        for (const ArgumentKey& key : row.arguments) {
            // Appended piece by piece: GCC 12 (-O3) misreads `"…" + std::string` as an overlapping copy.
            if (!keys.empty()) keys += ' ';
            keys.append(key.key);
            if (key.optional) keys += '?';
        }
        EXPECT_EQ(keys, it->second) << row.name;
    }
}

// The argument texts of the page's wrappers, as its own tests pin them, reach the bodies (which answer
// "vault is locked" on this locked store); list_users has no wrapper.
TEST_F(DispatchTest, ThePagesWrapperTextsOfTheStoreWritesReachTheirBodies) {
    // Null or absent ids stand beside given ones, so both forms of an optional key are shown to
    // pass. Long payloads are split into adjacent raw strings, which the compiler joins into one
    // text without a gap.
    const std::pair<std::string_view, std::string_view> calls[] = {
        {"save_tree_item", R"({"profileId":"p1","kind":"folder","itemId":null,"parentId":4,"name":"F","iconB64":""})"},
        {"delete_tree_item", R"({"profileId":"p1","kind":"resource","itemId":3})"},
        {"save_resource", R"({"profileId":"p1","resourceId":3,"expectedUpdatedAt":"t","environmentId":2,"name":"R",)"
                          R"("templateId":1,"folderId":null,"isAuthSource":false,"data":{"host":"h"},"iconB64":""})"},
        {"save_member", R"({"profileId":"p1","memberId":null,"projectId":1,"name":"N","role":"QA","email":"e",)"
                        R"("telegram":"t"})"},
        {"save_environment", R"({"profileId":"p1","environmentId":2,"name":"E","url":"u","dns":"d","hosts":"h",)"
                             R"("description":"x"})"},
        {"delete_member", R"({"profileId":"p1","memberId":4})"},
        {"save_template", R"({"profileId":"p1","templateId":null,"name":"T","schemaJson":[{"name":"host",)"
                          R"("type":"host"}],"instructionsMd":""})"},
        {"delete_template", R"({"profileId":"p1","templateId":8})"},
        {"save_user", R"({"profileId":"p1","userId":2,"username":"bob","password":"12345678"})"},
        {"delete_user", R"({"profileId":"p1","userId":2})"},
        {"list_users", R"({"profileId":"p1"})"},
        // Any JSON value is data or a schema, null included.
        {"save_template", R"({"profileId":"p1","name":"T","schemaJson":null,"instructionsMd":""})"},
        {"save_resource",
         R"({"profileId":"p1","name":"R","templateId":1,"isAuthSource":true,"data":"x","iconB64":""})"},
    };
    for (const auto& [name, payload] : calls) {
        Settled settled = call(std::string(name), payload);
        ASSERT_TRUE(settled.answered) << name;
        // The value is dumped when there is one, so that a call that wrongly succeeds shows its
        // answer in the failure message.
        EXPECT_EQ(settled.result ? settled.result->dump() : settled.result.error(), "vault is locked") << payload;
    }
    // Being optional excuses a key from being present, not from having the right type: "yes" is
    // refused although moveToRoot could have been left out.
    EXPECT_EQ(
        call("save_tree_item", R"({"profileId":"p1","kind":"folder","moveToRoot":"yes","name":"F"})").result.error(),
        "invalid args `moveToRoot` for command `save_tree_item`: invalid type: string \"yes\", expected a boolean");
    // A JSON argument accepts null as a value, but the key itself must be there. This is the
    // difference between this payload, which has no data member, and one with "data":null.
    EXPECT_EQ(call("save_resource", R"({"profileId":"p1","name":"R","templateId":1,"isAuthSource":false,"iconB64":""})")
                  .result.error(),
              "invalid args `data` for command `save_resource`: command save_resource missing required key data");
}

// The page's wrapper texts of the store's remaining commands (and the four it never calls) reach their bodies,
// which answer a locked store by their own roads' texts.
TEST_F(DispatchTest, ThePagesWrapperTextsOfTheRemainingStoreCommandsReachTheirBodies) {
    const std::string locked = "vault is locked";
    // The site commands, and those that save or delete an authenticator, answer a locked store
    // with this text, while most others use the one above. Keeping both apart pins which wording
    // the page receives.
    const std::string unlock = "Разблокируйте Desktop";
    const std::string op(32, '0');
    // Some answers do not mention the lock. open_url refuses the file scheme by its own rule, and
    // copy_catalog fails to find profile a. import_resources gets JSON inside a string:
    // {"resources":[]} has 16 characters, and the error points to column 16, its closing brace.
    // update_site appears with and without a password, which shows that this member of the record
    // may be absent.
    const std::tuple<std::string_view, std::string, std::string> calls[] = {
        {"search", R"({"profileId":"p1","query":"x"})", locked},
        {"quick_actions", R"({"profileId":"p1","entryId":5})", locked},
        {"open_url", R"({"url":"file:///etc/passwd"})", "only HTTP, HTTPS, LDAP and LDAPS links are allowed"},
        {"open_ssh",
         R"({"profileId":"p1","connection":{"host":"10.0.0.5","username":"deploy","port":22,"jumpHost":""}})", locked},
        {"refresh_certificate", R"({"profileId":"p1","resourceId":3})", locked},
        {"delete_certificate", R"({"profileId":"p1","resourceId":3})", locked},
        {"save_generated_passwords", R"({"profileId":"p1","passwords":["a","b"],"comment":null})", locked},
        {"delete_generated_password", R"({"profileId":"p1","id":9})", locked},
        {"resource_private_data", R"({"profileId":"p1","resourceId":3})", locked},
        {"entry_secret", R"({"profileId":"p1","entryId":5})", locked},
        {"entry_grants", R"({"profileId":"p1","entryId":5})", locked},
        {"put_entry_grant", R"({"profileId":"p1","entryId":5,"userId":2,"expiresAt":null})", locked},
        {"delete_entry_grant", R"({"profileId":"p1","entryId":5,"userId":2})", locked},
        {"access_teams", R"({"profileId":"p1"})", locked},
        {"save_access_team", R"({"profileId":"p1","teamId":null,"name":"Ops","role":"editor"})", locked},
        {"delete_access_team", R"({"profileId":"p1","teamId":6})", locked},
        {"set_access_team_user", R"({"profileId":"p1","teamId":6,"userId":2,"include":true})", locked},
        {"share_recipients", R"({"profileId":"p1"})", locked},
        {"scope_grants", R"({"profileId":"p1","kind":"project","id":1})", locked},
        {"put_scope_grant",
         R"({"profileId":"p1","kind":"project","id":1,"recipientKind":"team","recipientId":6,)"
         R"("expiresAt":null})",
         locked},
        {"delete_scope_grant", R"({"profileId":"p1","kind":"project","id":1,"grantId":11})", locked},
        {"copy_catalog",
         R"({"request":{"sourceProfileId":"a","destinationProfileId":"b","operationId":")" + op +
             R"(","kind":"project","id":1,"destinationKind":"project","destinationId":2}})",
         "profile a not found"},
        {"import_resources", R"({"profileId":"p1","requestJson":"{\"resources\":[]}"})",
         "INVALID_IMPORT: Некорректный JSON: строка 1, столбец 16"},
        {"list_authenticator_codes", R"({"profileId":"p1"})", locked},
        {"save_authenticator", R"({"profileId":"p1","input":{"url":"https://s/login","name":"S","secret":"K"}})",
         unlock},
        {"delete_authenticator", R"({"profileId":"p1","id":3})", unlock},
        {"list_sites", R"({"profileId":"p1","offset":200})", unlock},
        {"site_credentials", R"({"profileId":"p1","id":3})", unlock},
        {"update_site", R"({"profileId":"p1","id":3,"input":{"url":"u","username":"n","updated_at":"t"}})", unlock},
        {"update_site",
         R"({"profileId":"p1","id":3,"input":{"url":"u","username":"n","password":"pw","updated_at":"t"}})", unlock},
        {"delete_site", R"({"profileId":"p1","id":3})", unlock},
        {"transfer_site", R"({"profileId":"p1","id":3,"input":{"environment_id":2,"name":"R","updated_at":"t"}})",
         unlock},
    };
    for (const auto& [name, payload, answer] : calls) {
        Settled settled = call(std::string(name), payload);
        ASSERT_TRUE(settled.answered) << name;
        EXPECT_EQ(settled.result ? settled.result->dump() : settled.result.error(), answer) << payload;
    }
    const std::string with_name =
        R"({"request":{"sourceProfileId":"a","destinationProfileId":"b","operationId":"x",)"
        R"("kind":"project","id":1,"destinationKind":"project","destinationId":2,"name":"n"}})";
    // The request record does not ignore a member it does not know, unlike the top level of a
    // payload, where vault_status above accepts an extra key. Only the start of the text is
    // compared, so what follows the field's name is left open.
    EXPECT_TRUE(call("copy_catalog", with_name)
                    .result.error()
                    .starts_with("invalid args `request` for command `copy_catalog`: unknown field `name`"))
        << call("copy_catalog", with_name).result.error();
    // A member missing inside a record is reported with the short "missing field" text under the
    // record's own key, here `input`, and not with the longer text for a missing top-level key.
    EXPECT_TRUE(call("save_authenticator", R"({"profileId":"p1","input":{"url":"u","name":"S"}})")
                    .result.error()
                    .starts_with("invalid args `input` for command `save_authenticator`: missing field `secret`"));
    // The offset 200 is accepted in the table above and -1 is refused while the arguments are
    // read, before the body could answer that the store is locked. The reason after the colon is
    // not pinned here.
    EXPECT_TRUE(call("list_sites", R"({"profileId":"p1","offset":-1})")
                    .result.error()
                    .starts_with("invalid args `offset` for command `list_sites`: "));
}

TEST_F(DispatchTest, ABytePayloadRefusesEveryKeyButLeavesArgumentFreeCommandsRunning) {
    // Bytes have no keys to look up, and the refusal says so instead of calling the key missing.
    // The page can thus tell a wrong kind of payload from an incomplete one.
    EXPECT_EQ(call_payload("set_ui_language", Payload(BytesPayload{{1, 2}})).result.error(),
              "invalid args `language` for command `set_ui_language`: command set_ui_language expected a value for "
              "key language but the IPC call used a bytes payload");
    // With no key to read, the kind of payload does not matter.
    EXPECT_TRUE(call_payload("vault_status", Payload(BytesPayload{{1}})).result.has_value());
}

TEST_F(DispatchTest, SetUiLanguageTakesExactlyEnOrRu) {
    struct Case {
        std::string_view payload;
        bool accepted;
        // The tray's language expected after the call, also when the call is refused.
        std::string_view tray;
    };
    // The order of the cases matters, because the fake application keeps its language between
    // calls. The first sets en, the next three are refused and must leave en in place, and the
    // last changes it to ru. The refused ones differ from an accepted value only in case, a region
    // suffix or a trailing space.
    const Case cases[] = {
        {R"({"language":"en"})", true, "en"},     {R"({"language":"EN"})", false, "en"},
        {R"({"language":"en-GB"})", false, "en"}, {R"({"language":"ru "})", false, "en"},
        {R"({"language":"ru"})", true, "ru"},
    };
    for (const auto& c : cases) {
        Settled settled = call("set_ui_language", c.payload);
        if (c.accepted) {
            ASSERT_TRUE(settled.result.has_value()) << c.payload;
            // A command that has nothing to return settles with null, so the page still receives a
            // value.
            EXPECT_EQ(*settled.result, JsonValue(nullptr));
        } else {
            EXPECT_EQ(settled.result.error(), "unsupported interface language") << c.payload;
        }
        EXPECT_EQ(app.tray_language, c.tray) << c.payload;
    }
    // The language is valid here, so the error can come only from the missing tray.
    app.has_tray = false;
    EXPECT_EQ(call("set_ui_language", R"({"language":"en"})").result.error(), "tray is unavailable");
}

// A record argument as the record readers take it.
struct Target {
    std::string url;
    std::int64_t port = 0;
    bool operator==(const Target&) const = default;
};

}  // namespace
}  // namespace quorvane

// A specialization has to stand in a namespace that encloses the template's own, which the unnamed
// namespace does not, so both namespaces are closed first and opened again below. It must also
// come before the first use of the record as an argument, in kinds_table().
template <>
struct quorvane::json::Record<quorvane::Target> {
    // This name appears in the refusal text: a string given for the record yields "expected struct
    // Target".
    static constexpr std::string_view name = "Target";
    // The order counts when the record is given as an array: ["v",2] is read as url "v" and port
    // 2. As an object, the members are found by these names.
    static constexpr auto members = std::tuple{field<&Target::url>("url"), field<&Target::port>("port")};
};

namespace quorvane {
namespace {

// Every argument kind in one command; the body answers what it received.
std::expected<JsonValue, std::string> echo(std::int64_t id, std::uint64_t offset, std::optional<std::int64_t> item,
                                           std::optional<std::string> note, JsonValue data,
                                           std::vector<std::string> words, bool flag, Target target) {
    // An optional argument that was not given is answered as null, so the tests can tell it from
    // one that was. The answer's member is "item" although the page's key is "itemId"; the
    // expected answers below use the former and the payloads the latter.
    return JsonValue{{"id", id},
                     {"offset", offset},
                     {"item", item ? JsonValue(*item) : JsonValue()},
                     {"note", note ? JsonValue(*note) : JsonValue()},
                     {"data", data},
                     {"words", words},
                     {"flag", flag},
                     {"target", JsonValue{{"url", target.url}, {"port", target.port}}}};
}

std::vector<CommandRow> kinds_table() {
    std::vector<CommandRow> rows;
    // The keys are matched to the parameters of echo by position, not by name, so their order and
    // kinds must follow its signature. Their order is also the order in which errors are found.
    rows.push_back(command("echo", Runs::sync, inject_nothing, echo, arg<Integer>("id"), arg<Unsigned>("offset"),
                           arg<Optional<Integer>>("itemId"), arg<Optional<Text>>("note"), arg<Json>("data"),
                           arg<TextList>("words"), arg<Bool>("flag"), arg<RecordOf<Target>>("target")));
    return rows;
}

TEST_F(DispatchTest, ArgumentKindsAcceptTheirValuesAndRefuseOthersWithTheReadersReason) {
    // The table is held in a local variable because the calls below only refer to it through a
    // span.
    const auto rows = kinds_table();
    // A payload that is valid as it stands, so a failure in a case comes from its change alone. It
    // leaves out the two optional keys, and the first case, which changes nothing, shows them
    // answered as null.
    const JsonValue base =
        JsonValue::parse(R"({"id":-7,"offset":0,"data":null,"words":[],"flag":false,"target":{"url":"u","port":22}})");
    struct Case {
        std::string_view change;  // merged into the base payload
        std::string_view answer;  // members of the answer to compare, or the refusal text
    };
    // The integer cases sit at the limits: 9223372036854775807 is the largest signed 64-bit value,
    // and one more is refused for id but accepted for offset, which goes up to
    // 18446744073709551615. Types are not converted: "3", 3.0 and null are no integers, and
    // neither 0 nor "true" is a boolean. A bad element of a list is reported under the list's key,
    // with the reason that fits the element and without its position.
    const Case cases[] = {
        {R"({})", R"({"id":-7,"item":null,"note":null,"data":null,"words":[],"flag":false})"},
        {R"({"id":9223372036854775807,"offset":18446744073709551615})",
         R"({"id":9223372036854775807,"offset":18446744073709551615})"},
        {R"({"offset":9223372036854775808})", R"({"offset":9223372036854775808})"},
        {R"({"itemId":null,"note":null})", R"({"item":null,"note":null})"},
        {R"({"itemId":4,"note":"n"})", R"({"item":4,"note":"n"})"},
        {R"({"data":{"any":[1,"x"]},"words":["a","b"]})", R"({"data":{"any":[1,"x"]},"words":["a","b"]})"},
        {R"({"target":["v",2]})", R"({"target":{"url":"v","port":2}})"},
        {R"({"id":3.0})", "invalid args `id` for command `echo`: invalid type: floating point `3.0`, expected i64"},
        {R"({"id":"3"})", "invalid args `id` for command `echo`: invalid type: string \"3\", expected i64"},
        {R"({"id":9223372036854775808})",
         "invalid args `id` for command `echo`: invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":null})", "invalid args `id` for command `echo`: invalid type: null, expected i64"},
        {R"({"offset":-1})", "invalid args `offset` for command `echo`: invalid value: integer `-1`, expected u64"},
        {R"({"offset":1.5})",
         "invalid args `offset` for command `echo`: invalid type: floating point `1.5`, expected u64"},
        {R"({"itemId":"4"})", "invalid args `itemId` for command `echo`: invalid type: string \"4\", expected i64"},
        {R"({"note":5})", "invalid args `note` for command `echo`: invalid type: integer `5`, expected a string"},
        {R"({"words":["a",1]})",
         "invalid args `words` for command `echo`: invalid type: integer `1`, expected a string"},
        {R"({"words":"a"})",
         "invalid args `words` for command `echo`: invalid type: string \"a\", expected a sequence"},
        {R"({"flag":"true"})",
         "invalid args `flag` for command `echo`: invalid type: string \"true\", expected a boolean"},
        {R"({"flag":0})", "invalid args `flag` for command `echo`: invalid type: integer `0`, expected a boolean"},
        {R"({"target":{"url":"u"}})", "invalid args `target` for command `echo`: missing field `port`"},
        {R"({"target":"u"})",
         "invalid args `target` for command `echo`: invalid type: string \"u\", expected struct Target"},
    };
    for (const auto& c : cases) {
        JsonValue payload = base;
        // update() replaces whole members and does not merge nested objects. The change
        // {"target":{"url":"u"}} therefore drops the port of the base payload, which is what makes
        // the "missing field" case work.
        payload.update(JsonValue::parse(c.change));
        Settled settled = call_payload("echo", Payload(payload), rows);
        ASSERT_TRUE(settled.answered) << c.change;
        // An expected answer is a JSON object and starts with a brace, while a refusal is plain
        // text, so the first character decides which check applies.
        if (c.answer.starts_with("{")) {
            ASSERT_TRUE(settled.result.has_value()) << c.change << ": " << settled.result.error();
            const JsonValue expected = JsonValue::parse(c.answer);
            // Only the members listed in the case are compared, so a case can name just what its
            // change affects.
            for (const auto& [member, value] : expected.items())
                EXPECT_EQ((*settled.result)[member], value) << c.change << " member " << member;
        } else {
            ASSERT_FALSE(settled.result.has_value()) << c.change;
            EXPECT_EQ(settled.result.error(), c.answer);
        }
    }
}

TEST_F(DispatchTest, TheFirstFailingArgumentInOrderSettlesTheCall) {
    const auto rows = kinds_table();
    // Both values are bad and flag comes first in the text, yet id is reported: the order of the
    // row decides, not that of the payload.
    EXPECT_EQ(call("echo", R"({"flag":1,"id":"x"})", rows).result.error(),
              "invalid args `id` for command `echo`: invalid type: string \"x\", expected i64");
    // The id is good, so reading goes on to offset, the next key. The other required keys are
    // missing too, but the first failure ends the reading.
    EXPECT_EQ(call("echo", R"({"id":1})", rows).result.error(),
              "invalid args `offset` for command `echo`: command echo missing required key offset");
}

TEST(Settlement, ValuesAndTextsTravelInTheEnvelope) {
    // The members come out sorted by name, a before b, because the JSON object keeps its keys in
    // order and not as they were written.
    EXPECT_EQ(settlement_json(JsonValue{{"b", 1}, {"a", nullptr}}), R"({"ok":{"a":null,"b":1}})");
    EXPECT_EQ(settlement_json(JsonValue(nullptr)), R"({"ok":null})");
    EXPECT_EQ(settlement_json(std::unexpected(std::string("vault is locked"))), R"({"err":"vault is locked"})");
    // A reply that cannot be serialised is refused with the serialiser's message, never dropped.
    EXPECT_EQ(settlement_json(JsonValue(std::string("\xff"))),
              R"({"err":"[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"})");
}

// Uses the real worker pool instead of the inline one. The bodies and callbacks pass their results
// through promises, so the test waits for the pool's work without sleeping or sharing unguarded
// variables.
TEST(DispatchThreads, SyncRowsRunOnTheCallingThreadAndAsyncRowsOnThePool) {
    std::promise<std::thread::id> sync_thread, async_thread;
    std::vector<CommandRow> rows;
    // The body returns no value, and such a success is settled as null, as the check on the async
    // call below shows.
    rows.push_back(command("on_main", Runs::sync, inject_nothing, [&]() -> std::expected<void, std::string> {
        sync_thread.set_value(std::this_thread::get_id());
        return {};
    }));
    rows.push_back(command(
        "on_pool", Runs::async, inject_nothing,
        [&](std::int64_t) -> std::expected<void, std::string> {
            // A promise can be set only once, and a second attempt throws. The refused call to the
            // same row must therefore not reach this body.
            async_thread.set_value(std::this_thread::get_id());
            return {};
        },
        arg<Integer>("n")));
    Runtime runtime(2);
    CommandDispatcher dispatcher(rows, runtime);
    std::promise<CommandResult> refused, settled;
    Invocation sync_call{"on_main", JsonValue::object(), nullptr, [](CommandResult) {}};
    Invocation async_call{"on_pool", JsonValue{{"n", 1}}, nullptr, [&](CommandResult r) { settled.set_value(r); }};
    // The argument is the text "1" and not the number, so this call is answered with a refusal
    // instead of running the body.
    Invocation bad_call{"on_pool", JsonValue{{"n", "1"}}, nullptr, [&](CommandResult r) { refused.set_value(r); }};
    ASSERT_TRUE(dispatcher.invoke_handler(sync_call));
    ASSERT_TRUE(dispatcher.invoke_handler(async_call));
    // True even though the argument is bad: the return value only says that a row with this name
    // was found, and the refusal arrives through the callback.
    ASSERT_TRUE(dispatcher.invoke_handler(bad_call));
    EXPECT_EQ(sync_thread.get_future().get(), std::this_thread::get_id());
    // get() blocks until the body has run on the pool, so the comparison cannot come too early. If
    // the job were never run, the test would hang here instead of failing.
    EXPECT_NE(async_thread.get_future().get(), std::this_thread::get_id());
    EXPECT_EQ(settled.get_future().get(), JsonValue(nullptr));
    EXPECT_EQ(refused.get_future().get().error(),
              "invalid args `n` for command `on_pool`: invalid type: string \"1\", expected i64");
}

TEST(TrayMenu, LabelsAndActions) {
    EXPECT_EQ(tray_menu_labels("en").show, "Open Quorvane");
    EXPECT_EQ(tray_menu_labels("en").quit, "Quit");
    // English is chosen only by an exact "en". Other values, the upper case form and an unknown
    // language included, get the Russian labels, so the menu is never left without text.
    for (std::string_view other : {"ru", "EN", "", "de"}) {
        EXPECT_EQ(tray_menu_labels(other).show, "Открыть Quorvane");
        EXPECT_EQ(tray_menu_labels(other).quit, "Выйти");
    }
    EXPECT_EQ(tray_menu_action("show"), TrayAction::show);
    EXPECT_EQ(tray_menu_action("quit"), TrayAction::quit);
    // Ids are compared with their case, and an unknown one maps to `none` instead of raising an
    // error, so a caller has to handle that value as well.
    EXPECT_EQ(tray_menu_action("Show"), TrayAction::none);
}

}  // namespace
}  // namespace quorvane
