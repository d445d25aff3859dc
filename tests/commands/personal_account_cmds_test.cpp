/*
 * Takes personal accounts through creating, updating, listing and deleting, and compares the
 * answers with the store and the vault file. A form passes the field checks, then the contour and
 * resource lookup, then the rules for creating or updating, and is stored only if saving succeeds.
 * Accounts of all profiles share one list, so the profile id has to be matched along with the
 * account id. The fixture's clock is moved by hand, which makes stamps and expiry dates exact.
 */
#include "commands/personal_account_cmds.hpp"

#include <gtest/gtest.h>

#include "store/personal_accounts.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using json::JsonValue;

// Profiles "pa" and "pb" with contours holding resources 1 and 2; "bare" has no contour. The
// accounts do not care whether a profile is remote or local, nor whether it exists at all.
class PersonalAccountsTest : public test::StoreFixture {
protected:
    // Both contours hold the same resource ids, so a mix-up of profiles shows in the accounts and
    // not as a missing resource.
    PersonalAccountsTest() {
        auto guard = store();
        for (std::string id : {"pa", "pb"}) {
            Contour contour;
            contour.snapshot.resources = {Resource{.id = 1, .name = "db"}, Resource{.id = 2, .name = "web"}};
            guard->data.contours.emplace(id, std::move(contour));
        }
        // Saved at once, so the file already matches memory when a test takes its bytes for
        // comparison.
        EXPECT_TRUE(save_vault_file(*guard));
    }

    // The defaults form a valid new account, so a test names just the fields it is about. Without
    // an id the form creates an account; with one it updates.
    struct Form {
        std::string profile = "pa";
        std::optional<std::int64_t> id;
        std::int64_t resource_id = 1;
        std::string name = "mail";
        std::string username = "me";
        std::string password = "pw";
        std::string otp_secret;
        std::string expires_at;
        std::optional<std::int64_t> period;
    };

    CommandResult submit(const Form& f) {
        // The values are passed by position, so their order must follow the fields of the request
        // and the account inside it.
        return save_personal_account(
            state, f.profile, f.id,
            {f.resource_id, {f.name, f.username, f.password, f.otp_secret, f.expires_at, f.period}});
    }
    std::string save(const Form& f) { return text(submit(f)); }
    std::string list(const std::string& profile) { return text(list_personal_accounts(state, profile)); }
    // Returns a copy, so a list taken before a call can be compared with the one after it.
    std::vector<PersonalAccount> accounts() { return store()->data.personal_accounts; }
    // Puts accounts in place without the form checks, which allows states such as an empty login
    // or the same id in two profiles. Saving keeps the file in step with memory.
    void seed(std::vector<PersonalAccount> seeded) {
        auto guard = store();
        guard->data.personal_accounts = std::move(seeded);
        EXPECT_TRUE(save_vault_file(*guard));
    }
};

TEST_F(PersonalAccountsTest, CreateTrimsStampsFillsTheExpiryAndIsListedForItsProfileOnly) {
    // Name and login lose their outer spaces, but the password keeps its own, since spaces there
    // may be meant. The date is 30 days after the fixture's 2026-03-05.
    const JsonValue expected = JsonValue::parse(R"({"id":1,"profile_id":"pa","resource_id":2,"name":"Почта",
        "username":"me","password":" p w ","otp_secret":"JBFHX9CSUMMI2IFV","expires_at":"2026-04-04",
        "password_period_days":30,"created_at":"2026-03-05T07:08:09+00:00","updated_at":"2026-03-05T07:08:09+00:00"})");
    EXPECT_EQ(save({.resource_id = 2,
                    .name = "  Почта ",
                    .username = " me\t",
                    .password = " p w ",
                    .otp_secret = "JBFHX9CSUMMI2IFV",
                    .period = 30}),
              expected.dump());
    EXPECT_EQ(list("pa"), JsonValue::array({expected}).dump());
    // Memory and the reopened store must agree, so no field may get lost on its way through the
    // file.
    EXPECT_EQ(reopened().personal_accounts, accounts());

    // A given date stands; no period leaves the date empty.
    ASSERT_TRUE(submit({.name = "dated", .expires_at = "2030-01-31", .period = 30}));
    ASSERT_TRUE(submit({.name = "plain"}));
    EXPECT_EQ(accounts()[1].expires_at, "2030-01-31");
    EXPECT_EQ(accounts()[2].expires_at, "");
    EXPECT_EQ(accounts()[2].password_period_days, std::nullopt);

    // Unknown profiles get an empty list, not an error. "PA" is one of them, as ids are compared
    // with letter case.
    for (std::string other : {"pb", "zz", "PA", ""}) EXPECT_EQ(list(other), "[]") << other;
}

TEST_F(PersonalAccountsTest, EveryCheckFailsInItsOrderBeforeAnythingChanges) {
    // One account in each profile: the first gives a name to clash with, the second an id that
    // exists but belongs to another profile.
    seed({PersonalAccount{.id = 1, .profile_id = "pa", .resource_id = 1, .name = "taken", .password = "old"},
          PersonalAccount{.id = 2, .profile_id = "pb", .resource_id = 1, .name = "theirs", .password = "old"}});
    const Bytes file_before = vault_bytes();
    const auto accounts_before = accounts();
    struct Case {
        Form form;
        std::string message;
    };
    // Forms with two faults fix the order of the checks: a blank name is reported before an empty
    // password, and so are a missing contour and a missing resource. The periods 0 and 3651 lie
    // just outside the range of 1 to 3650, and 2025 has no 29 February. A foreign account gets the
    // same answer as one that does not exist.
    for (const Case& c : std::vector<Case>{
             {{.name = " "}, "имя должно быть от 1 до 200 символов"},
             {{.name = " ", .password = ""}, "имя должно быть от 1 до 200 символов"},
             {{.username = " "}, "логин должен быть от 1 до 200 символов"},
             {{.expires_at = "2025-02-29"}, "дата в формате YYYY-MM-DD"},
             {{.period = 0}, "периодичность — от 1 до 3650 дней"},
             {{.period = 3651}, "периодичность — от 1 до 3650 дней"},
             {{.otp_secret = "jbakq3syrdoz7pza"}, "otp — валидный base32-секрет"},
             {{.profile = "bare"}, "не найдено: контур"},
             {{.profile = "bare", .password = ""}, "не найдено: контур"},
             {{.resource_id = 7}, "не найдено: ресурс"},
             {{.resource_id = 7, .password = ""}, "не найдено: ресурс"},
             {{.id = 1, .resource_id = 7}, "не найдено: ресурс"},
             {{.password = ""}, "пароль обязателен"},
             {{.name = " taken "}, "УЗ с таким именем уже есть"},
             {{.id = 9}, "не найдено: личная УЗ"},
             {{.id = 2}, "не найдено: личная УЗ"},  // another profile's account
         }) {
        EXPECT_EQ(save(c.form), c.message) << c.form.name << " " << c.form.profile;
    }
    EXPECT_EQ(text(delete_personal_account(state, "pa", 2)), "не найдено: личная УЗ");
    EXPECT_EQ(text(delete_personal_account(state, "pa", 9)), "не найдено: личная УЗ");
    // Neither the list nor the file may differ after all these refusals, deletes included.
    EXPECT_EQ(accounts(), accounts_before);
    EXPECT_EQ(vault_bytes(), file_before);
}

TEST_F(PersonalAccountsTest, NewIdsFollowTheGreatestOfEveryProfileAndNamesAreUniquePerProfile) {
    seed({PersonalAccount{.id = 2, .profile_id = "pa", .name = "a"},
          PersonalAccount{.id = 5, .profile_id = "pb", .name = "b"}});
    ASSERT_TRUE(submit({.name = "b"}));
    // The greatest id over all profiles is 5, in "pb", so the new account in "pa" gets 6 and not
    // 3.
    EXPECT_EQ(accounts().back().id, 6);
    EXPECT_EQ(accounts().back().profile_id, "pa");
    // "b" was free in "pa" until the account above took it; the one in "pb" did not stand in the
    // way.
    EXPECT_EQ(save({.name = "b"}), "УЗ с таким именем уже есть");
    ASSERT_TRUE(submit({.profile = "pb", .name = "a"}));
    EXPECT_EQ(accounts().back().id, 7);
}

TEST_F(PersonalAccountsTest, AnUpdateKeepsEmptySecretsRestartsThePeriodOnANewPasswordAndMayMoveTheAccount) {
    ASSERT_TRUE(submit({.otp_secret = "JBFHX9CSUMMI2IFV", .period = 30}));
    ASSERT_TRUE(submit({.name = "sibling"}));
    const PersonalAccount created = accounts()[0];
    ASSERT_EQ(created.expires_at, "2026-04-04");

    // Empty password and secret: both kept; the stored date sent back stands while the password is
    // the same.
    *now += 24h;
    // Sends the form a page would return after an edit without touching the secrets. The resource
    // changes from 1 to 2, so an update can move an account.
    ASSERT_TRUE(submit({.id = 1,
                        .resource_id = 2,
                        .name = " sibling ",
                        .username = " you ",
                        .password = "",
                        .expires_at = created.expires_at,
                        .period = 30}));
    PersonalAccount updated = accounts()[0];
    EXPECT_EQ(updated.id, 1);
    EXPECT_EQ(updated.resource_id, 2);
    EXPECT_EQ(updated.name, "sibling");  // no duplicate check on update
    EXPECT_EQ(updated.username, "you");
    EXPECT_EQ(updated.password, "pw");
    EXPECT_EQ(updated.otp_secret, "JBFHX9CSUMMI2IFV");
    // The clock is a day further on, so a date counted afresh would be 2026-04-05. The old one
    // shows that the period was not restarted.
    EXPECT_EQ(updated.expires_at, "2026-04-04");
    EXPECT_EQ(updated.created_at, "2026-03-05T07:08:09+00:00");
    // Only the update stamp follows the clock; the creation stamp above stays at the first day.
    EXPECT_EQ(updated.updated_at, "2026-03-06T07:08:09+00:00");

    // The same password again does not count as a change; a new one starts the period from today.
    ASSERT_TRUE(submit({.id = 1, .password = "pw", .expires_at = "2026-04-04", .period = 10}));
    EXPECT_EQ(accounts()[0].expires_at, "2026-04-04");
    const JsonValue answer =
        JsonValue::parse(save({.id = 1, .password = "new", .expires_at = "2026-04-04", .period = 10}));
    // Today is 2026-03-06 and the period 10 days, which gives 16 March. The form still carried the
    // stored date, and the new password overrides it.
    EXPECT_EQ(answer.at("expires_at"), "2026-03-16");
    EXPECT_EQ(answer.at("password"), "new");
    // An absent period clears it.
    ASSERT_TRUE(submit({.id = 1, .password = ""}));
    EXPECT_EQ(accounts()[0].password_period_days, std::nullopt);
    EXPECT_EQ(reopened().personal_accounts, accounts());
}

TEST_F(PersonalAccountsTest, DeleteRemovesOnlyTheProfilesAccountAndKeepsTheOrder) {
    // Two accounts share id 2 in different profiles, so a delete that looks at the id alone would
    // remove "b" as well.
    seed({PersonalAccount{.id = 1, .profile_id = "pa", .name = "a"},
          PersonalAccount{.id = 2, .profile_id = "pb", .name = "b"},
          PersonalAccount{.id = 2, .profile_id = "pa", .name = "c"},
          PersonalAccount{.id = 3, .profile_id = "pa", .name = "d"}});
    EXPECT_EQ(text(delete_personal_account(state, "pa", 2)), "null");
    // A second delete finds nothing in "pa", although "pb" still has an account with this id.
    EXPECT_EQ(text(delete_personal_account(state, "pa", 2)), "не найдено: личная УЗ");
    std::vector<std::string> names;
    for (const auto& account : reopened().personal_accounts) names.push_back(account.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d"}));
    // The list for "pa" holds "a" and "d", while the file keeps "b" for the other profile.
    EXPECT_EQ(JsonValue::parse(list("pa")).size(), 2u);
}

TEST_F(PersonalAccountsTest, AFailedSaveLeavesMemoryAndFileAsBefore) {
    ASSERT_TRUE(submit({}));
    const auto before = accounts();
    const Bytes file_before = vault_bytes();
    break_saves();
    // Saving is broken by a directory where the file is expected, and the system's text for that
    // comes through to the user.
    const std::string failure = "cannot access vault file: Is a directory";
    // Create, update and delete are tried in turn, since each changes the list in its own way and
    // has to restore it.
    EXPECT_EQ(save({.name = "second"}), failure);
    EXPECT_EQ(save({.id = 1, .password = "changed"}), failure);
    EXPECT_EQ(text(delete_personal_account(state, "pa", 1)), failure);
    EXPECT_EQ(accounts(), before);
    EXPECT_EQ(vault_bytes(), file_before);

    // The retry applies the change once.
    mend_saves();
    ASSERT_TRUE(submit({.name = "second"}));
    // Two accounts, not three: the failed create left nothing behind that the retry could double.
    EXPECT_EQ(reopened().personal_accounts->size(), 2u);
}

TEST_F(PersonalAccountsTest, ALockedStoreOrABrokenLockAnswersItsText) {
    {
        // The store functions take the guarded store itself. The block ends the guard before the
        // commands below run, because they take the lock on their own.
        auto guard = store();
        EXPECT_EQ(
            upsert_personal_account(*guard, "pa", std::nullopt,
                                    {.resource_id = 1, .account = {.name = "n", .username = "u", .password = "p"}})
                .value()
                .id,
            1);
        lock_vault_store(*guard);
        EXPECT_EQ(list_personal_account_records(*guard, "pa").error().text(), "vault is locked");
        // The request is empty and would fail the field checks, so this answer shows that the
        // locked state is tested first.
        EXPECT_EQ(upsert_personal_account(*guard, "pa", 1, {}).error().text(), "vault is locked");
        EXPECT_EQ(delete_personal_account_record(*guard, "pa", 1).error().text(), "vault is locked");
    }
    for (const auto& result : {list_personal_accounts(state, "pa"), delete_personal_account(state, "pa", 1)}) {
        EXPECT_EQ(text(result), "vault is locked");
    }
    EXPECT_EQ(save({}), "vault is locked");
    // From here the lock itself is broken. The answer changes from locked to busy, so the commands
    // must deal with the lock before they look at the state of the vault.
    poison_store_lock();
    for (const auto& result : {list_personal_accounts(state, "pa"), delete_personal_account(state, "pa", 1)}) {
        EXPECT_EQ(text(result), "vault is busy: poisoned lock: another task failed inside");
    }
    EXPECT_EQ(save({}), "vault is busy: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quorvane
