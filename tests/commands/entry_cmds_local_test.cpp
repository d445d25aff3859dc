/*
 * Tests saving and deleting entries in a local profile, where the client itself does the checks
 * that a node would do for a remote one. A form is checked, trimmed and applied to the contour,
 * the revision goes up by one, and the vault is saved; a failed check or save must leave memory
 * and file as they were. The tests compare whole contours, raw file bytes and the reopened vault
 * to prove it. Time comes from a clock the tests can move, which makes the dates exact.
 */
#include "commands/entry_cmds.hpp"

#include <gtest/gtest.h>

#include "commands/profile_cmds.hpp"
#include "store/local_entries.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// A local profile whose contour holds resource 1 and resource 2, the latter an authorization source.
class LocalEntryCommandsTest : public test::StoreFixture {
protected:
    // The resources are added directly, without a command, so the contour is still at revision 1
    // and a test's first save answers 2.
    LocalEntryCommandsTest() {
        id = create_local_profile(state, "Мой").value().at("id").get<std::string>();
        auto guard = store();
        auto& resources = guard->data.contours.at(id).edit().snapshot.resources;
        resources.push_back(Resource{.id = 1, .environment_id = 1, .name = "db"});
        // Only this resource may be named as a source, so source 2 is accepted below and source 1
        // refused.
        resources.push_back(Resource{.id = 2, .environment_id = 1, .name = "sso", .is_auth_source = true});
        EXPECT_TRUE(save_vault_file(*guard));
    }

    // The defaults make a valid new entry, so a test names only what it varies. Designated
    // initializers must follow the order of these members.
    struct Form {
        std::int64_t resource_id = 1;
        std::optional<std::int64_t> entry_id;
        // The update time the form was opened with; it matters only when entry_id is set.
        std::optional<std::string> expected;
        std::string name = "root";
        std::string username = "admin";
        std::string password = "pw";
        std::string otp_secret;
        std::string expires_at;
        std::optional<std::int64_t> period;
        std::string note = "n";
        std::optional<std::int64_t> auth_source;
    };

    std::string save(const Form& f) {
        // The account is filled by position, so these values must stay in the order of its
        // members.
        EntryFields fields{.account = {f.name, f.username, f.password, f.otp_secret, f.expires_at, f.period},
                           .note = f.note,
                           .auth_source_resource_id = f.auth_source};
        return text(save_entry(state, id, f.resource_id, f.entry_id, f.expected, fields));
    }
    // Returns a copy, so a contour taken before a command can be compared with the one after it.
    Contour contour() { return store()->data.contours.at(id); }
    std::vector<Entry> entries() { return contour().snapshot.entries; }

    std::string id;
};

TEST_F(LocalEntryCommandsTest, CreateTrimsFillsTheExpiryAndRefusesADuplicateUnderTheSameResource) {
    // "  root " is stored as "root" and " admin\t" as "admin". No date is given, so the period
    // sets it: 2026-03-05 plus 30 days is 2026-04-04.
    EXPECT_EQ(save({.name = "  root ", .username = " admin\t", .period = 30}), R"({"changed":true,"revision":2})");
    ASSERT_EQ(entries().size(), 1u);
    const Entry entry = entries()[0];
    EXPECT_EQ(entry.id, 1);
    EXPECT_EQ(entry.resource_id, 1);
    EXPECT_EQ(entry.name, "root");
    EXPECT_EQ(entry.username, "admin");
    EXPECT_EQ(entry.expires_at, "2026-04-04");
    EXPECT_EQ(entry.password_period_days, 30);
    EXPECT_EQ(entry.created_at, "2026-03-05T07:08:09+00:00");
    EXPECT_EQ(entry.updated_at, entry.created_at);
    // Compares every entry in the file with the one in memory, not just the fields checked above.
    EXPECT_EQ(reopened().contours.at(id)->snapshot.entries, entries());

    // The name is trimmed before the comparison, so "root " collides with "root". Under resource 2
    // the same name is free.
    EXPECT_EQ(save({.name = "root "}), "запись с таким именем уже есть");
    EXPECT_EQ(save({.resource_id = 2, .name = "root"}), R"({"changed":true,"revision":3})");
    // A date typed into the form wins over the one the period of 30 days would give.
    EXPECT_EQ(save({.name = "other", .expires_at = "2030-01-31", .period = 30}), R"({"changed":true,"revision":4})");
    EXPECT_EQ(entries().back().expires_at, "2030-01-31");
}

TEST_F(LocalEntryCommandsTest, EveryCheckFailsBeforeAnythingChanges) {
    const Bytes file_before = vault_bytes();
    struct Case {
        Form form;
        std::string message;
    };
    // The rows also fix which message wins. A bad source is reported ahead of the empty username
    // it would have excused, and a missing resource ahead of a missing entry. An entry that is
    // gone counts as a stale form when an update time was sent, since it existed when the form was
    // opened, and as not found otherwise. 2025 is no leap year, so its February has no 29th.
    for (const Case& c : std::vector<Case>{
             {{.name = " "}, "имя должно быть от 1 до 200 символов"},
             {{.username = ""}, "логин должен быть от 1 до 200 символов"},
             {{.username = "", .auth_source = 1}, "ресурс не помечен как источник авторизации"},
             {{.username = "", .auth_source = 99}, "не найдено: ресурс-источник"},
             {{.expires_at = "2025-02-29"}, "дата в формате YYYY-MM-DD"},
             {{.period = 0}, "периодичность — от 1 до 3650 дней"},
             {{.otp_secret = "jbakq3syrdoz7pza"}, "otp — валидный base32-секрет"},
             {{.resource_id = 7}, "не найдено: ресурс"},
             {{.entry_id = 5}, "не найдено: запись"},
             {{.entry_id = 5, .expected = "2026-01-01T00:00:00+00:00"}, std::string(stale_form_text)},
             {{.resource_id = 7, .entry_id = 5}, "не найдено: ресурс"},
         }) {
        EXPECT_EQ(save(c.form), c.message);
    }
    // Still the revision from the constructor: no refused form raised it.
    EXPECT_EQ(contour().revision, 1);
    EXPECT_EQ(vault_bytes(), file_before);

    // With the source marked, the empty username passes.
    EXPECT_EQ(save({.username = "", .auth_source = 2}), R"({"changed":true,"revision":2})");
    EXPECT_EQ(entries().at(0).auth_source_resource_id, 2);
}

TEST_F(LocalEntryCommandsTest, AnUpdateNeedsTheUpdateTimeTheFormWasOpenedWith) {
    ASSERT_EQ(save({.period = 30}), R"({"changed":true,"revision":2})");
    const std::string opened_at = entries()[0].updated_at;
    const Contour before = contour();
    // No time, another time, and the right time with a blank after it: the comparison is exact and
    // trims nothing.
    for (std::optional<std::string> stale : {std::optional<std::string>(), std::optional<std::string>("other"),
                                             std::optional<std::string>(opened_at + " ")}) {
        EXPECT_EQ(save({.entry_id = 1, .expected = stale, .name = "renamed"}), stale_form_text);
    }
    EXPECT_EQ(contour(), before);

    // The right time: saved; an empty password clears the stored one and, the stored date sent back,
    // starts a new period from today.
    *now += 24h;
    // The form names resource 2 although the entry belongs to resource 1, to show that the number
    // is ignored on an update.
    EXPECT_EQ(save({.resource_id = 2,
                    .entry_id = 1,
                    .expected = opened_at,
                    .name = " renamed ",
                    .password = "",
                    .expires_at = "2026-04-04",
                    .period = 10,
                    .note = ""}),
              R"({"changed":true,"revision":3})");
    const Entry entry = entries()[0];
    EXPECT_EQ(entry.name, "renamed");
    EXPECT_EQ(entry.resource_id, 1);  // an update never moves the entry
    EXPECT_EQ(entry.password, "");
    EXPECT_EQ(entry.note, "");
    // The new period counts from the moved clock: 2026-03-06 plus 10 days.
    EXPECT_EQ(entry.expires_at, "2026-03-16");
    EXPECT_EQ(entry.created_at, "2026-03-05T07:08:09+00:00");
    EXPECT_EQ(entry.updated_at, "2026-03-06T07:08:09+00:00");

    // An update may take a sibling's name.
    ASSERT_EQ(save({.name = "second"}), R"({"changed":true,"revision":4})");
    EXPECT_EQ(save({.entry_id = 2, .expected = entries()[1].updated_at, .name = "renamed"}),
              R"({"changed":true,"revision":5})");
}

TEST_F(LocalEntryCommandsTest, NewIdsFollowTheGreatestAndDeletesTouchNothingElse) {
    {
        auto guard = store();
        auto& snapshot = guard->data.contours.at(id).edit().snapshot;
        snapshot.entries.push_back(Entry{.id = 3, .resource_id = 1, .name = "a"});
        snapshot.entries.push_back(Entry{.id = 7, .resource_id = 2, .name = "b"});
        // This account refers to resource 1, as entry 3 does, and must outlive the deletion of
        // that entry.
        guard->data.personal_accounts.edit().push_back(PersonalAccount{.id = 1, .profile_id = id, .resource_id = 1});
    }
    ASSERT_EQ(save({.name = "c"}), R"({"changed":true,"revision":2})");
    // The next id is the greatest plus one, 7 + 1, and the gap after 3 isn't filled.
    EXPECT_EQ(entries().back().id, 8);

    EXPECT_EQ(text(delete_entry(state, id, 3)), R"({"changed":true,"revision":3})");
    EXPECT_EQ(text(delete_entry(state, id, 3)), "не найдено: запись");
    const Contour after = reopened().contours.at(id);
    ASSERT_EQ(after.snapshot.entries.size(), 2u);
    EXPECT_EQ(after.snapshot.entries[0].id, 7);
    EXPECT_EQ(after.snapshot.entries[1].id, 8);
    EXPECT_EQ(after.snapshot.resources.size(), 2u);
    EXPECT_EQ(reopened().personal_accounts->size(), 1u);
}

TEST_F(LocalEntryCommandsTest, AFailedSaveLeavesMemoryAndFileAsBefore) {
    // Gives the failing delete an entry to remove, so that both commands get as far as saving.
    ASSERT_EQ(save({}), R"({"changed":true,"revision":2})");
    const Contour before = contour();
    const Bytes file_before = vault_bytes();
    // Both failures come after the contour was changed in memory, so each command has to undo its
    // own change.
    break_saves();
    EXPECT_EQ(save({.name = "second"}), "cannot access vault file: Is a directory");
    EXPECT_EQ(text(delete_entry(state, id, 1)), "cannot access vault file: Is a directory");
    EXPECT_EQ(contour(), before);
    EXPECT_EQ(vault_bytes(), file_before);

    mend_saves();
    // The revision follows on from 2, so the failed attempts used up no number. That "second"
    // isn't refused as a duplicate shows the first attempt left no entry behind.
    EXPECT_EQ(save({.name = "second"}), R"({"changed":true,"revision":3})");
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(LocalEntryCommandsTest, TheBridgeCreatesAnAuthorizationEntryWithAnEmptyUsername) {
    // Calls the function beneath the command while already holding the store, so the guard is
    // passed in.
    auto guard = store();
    auto entry = save_local_entry(*guard, id, 1, std::nullopt,
                                  EntryFields{.account = {.name = "Авторизация"}, .auth_source_resource_id = 2});
    ASSERT_TRUE(entry) << entry.error().text();
    EXPECT_EQ(entry->id, 1);
    // Allowed only because resource 2 is named as the source. The expiry stays empty too, as
    // neither a date nor a period was given.
    EXPECT_EQ(entry->username, "");
    EXPECT_EQ(entry->expires_at, "");
    EXPECT_EQ(guard->data.contours.at(id)->revision, 2);
}

TEST_F(LocalEntryCommandsTest, ARemoteRoadIdThatNoProfileBearsIsNotFound) {
    EXPECT_EQ(save({}), R"({"changed":true,"revision":2})");
    // "zz" has no local contour, so the command takes the remote way and fails at the profile
    // lookup.
    EXPECT_EQ(text(save_entry(state, "zz", 1, std::nullopt, std::nullopt, {.account = {.name = "a", .username = "b"}})),
              "profile zz not found");
    EXPECT_EQ(text(delete_entry(state, "zz", 1)), "profile zz not found");
    // Once locked, a known and an unknown id get the same answer, so the lock is checked before
    // the lookup.
    lock_vault_store(*store());
    EXPECT_EQ(text(delete_entry(state, "zz", 1)), "vault is locked");
    EXPECT_EQ(save({}), "vault is locked");
}

}  // namespace
}  // namespace quorvane
