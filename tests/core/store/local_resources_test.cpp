/*
 * Exercises saving, changing and deleting resources of a local profile, and adding a page's origin
 * to a resource's url field. The constructor and seed() lay down a small web of records that point
 * at one another; the tests then call store functions and check the outcome text, where an empty
 * string means success, along with the revision, the records and the file. Four different deletes
 * share one table, cascades, which is run once with working saves and once with broken ones.
 * contour() and accounts() hand out copies, so values taken before a call can be compared after
 * it.
 */
#include "store/local_resources.hpp"

#include <gtest/gtest.h>

#include "store/local_profile.hpp"
#include "store/local_templates.hpp"
#include "store/local_tree.hpp"
#include "support/error_text.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using json::JsonValue;

// A local profile beside a remote one ("other"). Project 1 holds environment 1 with resources 10 (custom
// template 19) and 11; project 2 holds environment 2 with resource 20, whose entry 102 logs in through 10
// and entry 103 through 11. Resources 10 and 20 have certificates; both profiles keep accounts of 10.
class LocalResourcesTest : public test::StoreFixture {
protected:
    LocalResourcesTest() {
        auto guard = store();
        id = create_local_profile_record(*guard, "Мой").value().id;
        EXPECT_TRUE(upsert_profile(*guard, Profile{"other", "r", "https://127.0.0.1:1", "u", std::nullopt, "t",
                                                   std::nullopt, ProfileKind::remote}));
        // id has to be set first: seed() finds the contour by it and writes it into the accounts.
        seed(*guard);
    }

    // The records above, anew, and saved.
    void seed(VaultStore& vault) {
        // Resources, entries, certificates and accounts are assigned whole, so a loop can call
        // this again after a case has deleted some. The revision is not put back, which is why the
        // cascade test reads it after seeding.
        Snapshot& s = vault.data.contours.at(id).edit().snapshot;
        s.projects = {{.id = 1, .name = "p1"}, {.id = 2, .name = "p2"}};
        s.environments = {{.id = 1, .project_id = 1, .name = "e1"}, {.id = 2, .project_id = 2, .name = "e2"}};
        s.folders = {{.id = 5, .environment_id = 1, .name = "f"}};
        s.templates.push_back(Template{19, "custom-00000000", "mine", TemplateKind::custom,
                                       JsonValue::parse(R"([{"name":"url","type":"url","required":true}])"), "", "c",
                                       "c"});
        s.resources = {{.id = 10, .environment_id = 1, .name = "Web", .template_id = 19, .updated_at = "u10"},
                       {.id = 11, .environment_id = 1, .name = "db", .template_id = 1},
                       {.id = 20, .environment_id = 2, .name = "app", .template_id = 1}};
        // Entries 102 and 103 both sit on resource 20 but log in through 10 and 11, so a delete in
        // environment 1 has references to clear in entries that survive it.
        s.entries = {entry(100, 10), entry(101, 11), entry(102, 20, 10), entry(103, 20, 11)};
        s.certificates = {{.resource_id = 10, .cn = "web"}, {.resource_id = 20, .cn = "app"}};
        // Account 3 has the same resource id in another profile, so a delete that matched on
        // resource_id alone would take it too.
        vault.data.personal_accounts = {account(1, id, 10), account(2, id, 20), account(3, "other", 10)};
        EXPECT_TRUE(save_vault_file(vault));
    }

    static Entry entry(std::int64_t entry_id, std::int64_t resource_id, std::optional<std::int64_t> source = {}) {
        Entry e;
        e.id = entry_id;
        e.resource_id = resource_id;
        e.name = "e" + std::to_string(entry_id);
        e.password = "secret";
        e.auth_source_resource_id = source;
        return e;
    }
    static PersonalAccount account(std::int64_t account_id, std::string profile_id, std::int64_t resource_id) {
        return PersonalAccount{.id = account_id,
                               .profile_id = std::move(profile_id),
                               .resource_id = resource_id,
                               .name = "a",
                               .username = "u",
                               .password = "p"};
    }

    Contour contour() { return store()->data.contours.at(id); }
    std::vector<PersonalAccount> accounts() { return store()->data.personal_accounts; }

    std::string save(std::optional<std::int64_t> resource_id, ResourceFields fields) {
        return test::outcome_text(save_local_resource(*store(), id, resource_id, fields));
    }
    // Valid as it stands for a new resource in environment 1: the name is free there, and url, the
    // field template 19 requires, is given. Tests then spoil one part of it at a time.
    static ResourceFields web(std::string name = "Site", std::int64_t environment = 1) {
        return {.environment_id = environment,
                .name = std::move(name),
                .template_id = 19,
                .data = JsonValue{{"url", "https://a.example"}}};
    }

    std::string id;
};

// Every delete that removes resource 10: what hangs on it goes with it in one edit, the rest stays.
struct CascadeCase {
    const char* what;
    // Takes the profile id as an argument because this table lives outside the fixture, where id
    // does not exist.
    std::function<std::expected<void, StoreError>(VaultStore&, const std::string&)> remove;
    std::vector<std::int64_t> resources_left;
};
// Environment 1 and project 1 take resources 10 and 11 with them. The other two deletes take 10
// alone, template 19 because 10 is built on it while 11 uses template 1.
const CascadeCase cascades[] = {
    {"environment 1", [](VaultStore& s, const std::string& p) { return delete_local_environment(s, p, 1); }, {20}},
    {"project 1", [](VaultStore& s, const std::string& p) { return delete_local_project(s, p, 1); }, {20}},
    {"resource 10", [](VaultStore& s, const std::string& p) { return delete_local_resource(s, p, 10); }, {11, 20}},
    {"template 19", [](VaultStore& s, const std::string& p) { return delete_local_template(s, p, 19); }, {11, 20}},
};

TEST_F(LocalResourcesTest, EveryCascadeTakesEntriesCertificatesAndOwnAccountsAndClearsReferences) {
    for (const CascadeCase& c : cascades) {
        SCOPED_TRACE(c.what);
        seed(*store());
        auto& fresh = *this;
        const std::int64_t before = fresh.contour().revision;
        ASSERT_EQ(test::outcome_text(c.remove(*fresh.store(), fresh.id)), "");
        const Contour after = fresh.contour();
        EXPECT_EQ(after.revision, before + 1);
        std::vector<std::int64_t> resources;
        for (const Resource& r : after.snapshot.resources) resources.push_back(r.id);
        EXPECT_EQ(resources, c.resources_left);
        for (const Entry& e : after.snapshot.entries) {
            EXPECT_NE(e.resource_id, 10) << e.id;
            EXPECT_NE(e.auth_source_resource_id, 10) << e.id;
        }
        // With only resource 20 left, entries 102 and 103 remain, 2 in number; with 11 and 20
        // left, entry 101 remains as well, making 3. Either way 102 is second from the end and 103
        // is last, which the index below relies on.
        ASSERT_EQ(after.snapshot.entries.size(), c.resources_left.size() == 1 ? 2u : 3u);
        EXPECT_EQ(after.snapshot.entries[after.snapshot.entries.size() - 2].auth_source_resource_id, std::nullopt);
        // Entry 103 logs in through 11: its source is cleared when 11 went with the environment or
        // project, and stays 11 when only 10 was deleted.
        EXPECT_EQ(after.snapshot.entries.back().auth_source_resource_id,
                  c.resources_left.size() == 1 ? std::nullopt : std::optional<std::int64_t>(11));
        ASSERT_EQ(after.snapshot.certificates.size(), 1u);
        EXPECT_EQ(after.snapshot.certificates[0].resource_id, 20);
        std::vector<std::int64_t> account_ids;
        for (const PersonalAccount& a : fresh.accounts()) account_ids.push_back(a.id);
        EXPECT_EQ(account_ids, (std::vector<std::int64_t>{2, 3}));  // the other profile's account of 10 stays
        const VaultData file = fresh.reopened();
        EXPECT_EQ(file.contours.at(fresh.id), after);
        EXPECT_EQ(file.personal_accounts, fresh.accounts());
    }
}

TEST_F(LocalResourcesTest, ACascadeWhoseSaveFailsLeavesPayloadAndFileAsBefore) {
    for (const CascadeCase& c : cascades) {
        SCOPED_TRACE(c.what);
        seed(*store());
        auto& fresh = *this;
        const Contour contour_before = fresh.contour();
        // Accounts are held beside the contours in the vault data, so undoing the contour alone
        // would not bring them back; they need a check of their own.
        const auto accounts_before = fresh.accounts();
        const Bytes file_before = fresh.vault_bytes();
        fresh.break_saves();
        EXPECT_EQ(test::outcome_text(c.remove(*fresh.store(), fresh.id)), "cannot access vault file: Is a directory");
        EXPECT_EQ(fresh.contour(), contour_before);
        EXPECT_EQ(fresh.accounts(), accounts_before);
        EXPECT_EQ(fresh.vault_bytes(), file_before);
        // Saves must work again before the next round, because seed() saves and expects success.
        mend_saves();
    }
}

TEST_F(LocalResourcesTest, ARefusedDeleteWritesNothing) {
    const Bytes file_before = vault_bytes();
    EXPECT_EQ(test::outcome_text(delete_local_resource(*store(), id, 99)), "не найдено: ресурс");
    EXPECT_EQ(test::outcome_text(delete_local_environment(*store(), id, 99)), "не найдено: среда");
    EXPECT_EQ(test::outcome_text(delete_local_project(*store(), id, 99)), "не найдено: проект");
    EXPECT_EQ(test::outcome_text(delete_local_template(*store(), id, 99)), "не найдено: шаблон");
    EXPECT_EQ(test::outcome_text(delete_local_template(*store(), id, 1)), "встроенные шаблоны нельзя удалить");
    EXPECT_EQ(test::outcome_text(delete_local_resource(*store(), "other", 10)), "это не локальный контур");
    EXPECT_EQ(vault_bytes(), file_before);
    EXPECT_EQ(accounts().size(), 3u);
}

TEST_F(LocalResourcesTest, SaveChecksInOrderAndStoresTheTrimmedName) {
    const Bytes file_before = vault_bytes();
    struct Case {
        std::optional<std::int64_t> resource_id;
        ResourceFields fields;
        std::string outcome;
    };
    // Folder 5 exists, but in environment 1; asked for together with environment 2 it counts as
    // not found.
    ResourceFields other_folder = web();
    other_folder.environment_id = 2;
    other_folder.folder_id = 5;
    ResourceFields no_template = web();
    no_template.template_id = 40;
    ResourceFields bad_data = web();
    bad_data.data = JsonValue{{"url", "ftp://x"}};
    ResourceFields not_object = web();
    not_object.data = JsonValue::array({1});
    const Case cases[] = {
        {std::nullopt, web(" "), "имя должно быть от 1 до 200 символов"},
        {std::nullopt, web("x", 3), "не найдено: среда"},
        {std::nullopt, other_folder, "не найдено: папка"},
        {std::nullopt, no_template, "не найдено: шаблон"},
        {std::nullopt, bad_data, "поле 'url' должно начинаться с http(s)://, ldap:// или ldaps://"},
        {std::nullopt, not_object, "данные должны быть объектом"},
        {std::nullopt, web(" Web "), "ресурс с таким именем уже есть"},
        {77, web(), "не найдено: ресурс"},
    };
    for (const Case& c : cases) EXPECT_EQ(save(c.resource_id, c.fields), c.outcome) << c.outcome;
    EXPECT_EQ(vault_bytes(), file_before);

    EXPECT_EQ(save(std::nullopt, web(" web ")), "");   // letter case counts
    EXPECT_EQ(save(std::nullopt, web("Web", 2)), "");  // another environment
    // Index 3 is the first record after the three seeded ones, the "web" of environment 1. Its id
    // is 21 because the greatest id is taken across the contour: 20 counts although it lies in
    // environment 2.
    const Resource made = contour().snapshot.resources[3];
    EXPECT_EQ(made.id, 21);
    EXPECT_EQ(made.name, "web");
    EXPECT_EQ(made.created_at, made.updated_at);
    EXPECT_EQ(json::write_value(made).size(), 10u);
}

TEST_F(LocalResourcesTest, AChangeMayMoveTheResourceAndKeepsItsIdentity) {
    *now += std::chrono::seconds(1);
    ResourceFields moved = web("db");  // the name of resource 11: no test on a change
    moved.environment_id = 2;
    EXPECT_EQ(save(10, moved), "");
    // Still first in the list: the change rewrites the record where it stands and does not append
    // a new one.
    const Resource changed = contour().snapshot.resources[0];
    EXPECT_EQ(changed.id, 10);
    EXPECT_EQ(changed.environment_id, 2);
    EXPECT_EQ(changed.name, "db");
    EXPECT_EQ(changed.folder_id, std::nullopt);
    EXPECT_EQ(changed.updated_at, "2026-03-05T07:08:10+00:00");
}

TEST_F(LocalResourcesTest, TheFormNeedsTheStoredUpdateTimeAndAnEnvironment) {
    auto form = [&](std::optional<std::int64_t> resource, std::optional<std::string> expected,
                    std::optional<std::int64_t> environment) {
        return test::outcome_text(save_local_resource_form(*store(), id, resource, expected, environment, web()));
    };
    const std::string stale = "Данные изменились. Обновите форму перед сохранением.";
    // The expected time is compared with the stored one, and a missing resource counts as having
    // none. So 77 with "u10" is stale, while 77 with no time passes that check and is refused
    // later as not found.
    EXPECT_EQ(form(10, std::nullopt, 1), stale);
    EXPECT_EQ(form(10, "u9", 1), stale);
    EXPECT_EQ(form(77, "u10", 1), stale);
    EXPECT_EQ(form(77, std::nullopt, 1), "не найдено: ресурс");
    EXPECT_EQ(form(10, "u10", std::nullopt), "environment_id is required");
    EXPECT_EQ(form(std::nullopt, std::nullopt, std::nullopt), "environment_id is required");
    // This success gives resource 10 a new update time, so "u10" would be stale in a call after
    // it.
    EXPECT_EQ(form(10, "u10", 1), "");
}

TEST_F(LocalResourcesTest, APagesOriginIsAddedOnceAndCorruptDataIsRefusedUnwritten) {
    struct Case {
        JsonValue data;
        std::string page;
        std::string outcome;  // "true", "false" or the error text
        JsonValue after;
    };
    // Only the origin is added: the page on port 8080 loses its path /x and keeps the port. Blank
    // lines in the stored value are dropped, and the new origin goes on a line of its own. A
    // stored url with a path already covers its origin, so the first case adds nothing.
    const Case cases[] = {
        {{{"url", "https://a.example/login"}},
         "https://a.example/other",
         "false",
         {{"url", "https://a.example/login"}}},
        {{{"url", "https://a.example\n\n  "}},
         "http://b.example:8080/x",
         "true",
         {{"url", "https://a.example\nhttp://b.example:8080"}}},
        {{{"url", "   "}}, "https://b.example/x", "true", {{"url", "https://b.example"}}},
        {{{"host", "h"}}, "https://b.example", "true", {{"host", "h"}, {"url", "https://b.example"}}},
        {nullptr, "https://b.example", "true", {{"url", "https://b.example"}}},
        {{{"url", 5}}, "https://b.example", "Поле URL ресурса повреждено", {{"url", 5}}},
        {JsonValue::array({1}), "https://b.example", "Поле URL ресурса повреждено", JsonValue::array({1})},
        {7, "https://b.example", "Поле URL ресурса повреждено", 7},
        {{{"url", "x"}}, "ftp://x", "Нужен HTTP(S) origin", {{"url", "x"}}},
        {{{"url", "x"}}, "not a url", "Нужен HTTP(S) origin", {{"url", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.dump() + " + " + c.page);
        // Set directly, past the save function, which refuses data that is not an object and so
        // could not set up the corrupt cases.
        store()->data.contours.at(id).edit().snapshot.resources[1].data = c.data;
        {
            // Saved so that the file holds this case's data before its bytes are copied; the block
            // ends the guard before the next store() call.
            auto guard = store();
            ASSERT_TRUE(save_vault_file(*guard));
        }
        const std::int64_t revision = contour().revision;
        const Bytes file_before = vault_bytes();
        auto added = add_local_resource_url(*store(), id, 11, c.page);
        EXPECT_EQ(added ? (*added ? "true" : "false") : added.error().text(), c.outcome);
        EXPECT_EQ(contour().snapshot.resources[1].data, c.after);
        // An origin that is already there is a success that changes nothing, so "false" is held to
        // the same as an error: no revision step and no write.
        if (added && *added) {
            EXPECT_EQ(contour().revision, revision + 1);
            EXPECT_EQ(reopened().contours.at(id)->snapshot.resources[1].data, c.after);
        } else {
            EXPECT_EQ(contour().revision, revision);
            EXPECT_EQ(vault_bytes(), file_before);
        }
    }
    EXPECT_EQ(test::outcome_text(add_local_resource_url(*store(), id, 99, "https://b.example")), "не найдено: ресурс");
}

}  // namespace
}  // namespace quorvane
