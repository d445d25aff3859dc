/*
 * Checks the commands on a local profile, which lives in the vault and needs no node: creating it
 * with its contour, reading its tree, renaming and removing it. Commands change the store in
 * memory and save it, so the tests look both at the live store and at reopened(), which reads the
 * file again. The fixture's clock is fixed, which allows exact timestamps, and failures come back
 * as texts to compare.
 */
#include "commands/profile_cmds.hpp"

#include <gtest/gtest.h>

#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

class LocalProfileCommandsTest : public test::StoreFixture {};

TEST_F(LocalProfileCommandsTest, CreateLocalProfileSeedsOneContourAndAnswersItsSummary) {
    // The spaces around the name are trimmed before it is stored, as the summary below shows.
    auto summary = create_local_profile(state, "  Мой  ");
    ASSERT_TRUE(summary) << summary.error();
    const std::string id = summary->at("id").get<std::string>();
    EXPECT_EQ(id.size(), 16u);
    // The id differs from run to run, so it is spliced into the expected text. A local profile has
    // no server, which gives a null fingerprint and an empty server_url.
    EXPECT_EQ(summary->dump(), R"({"fingerprint":null,"id":")" + id +
                                   R"(","kind":"local","name":"Мой","server_url":"","username":"local"})");

    auto tree = get_tree(state, id);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->size(), 17u);
    // A new contour starts at revision 1, already filled with templates numbered 1 to 18, while
    // the lists checked below start empty.
    EXPECT_EQ(tree->at("revision"), 1);
    const auto& templates = tree->at("templates");
    ASSERT_EQ(templates.size(), 18u);
    EXPECT_EQ(templates.front().at("id"), 1);
    EXPECT_EQ(templates.front().at("slug"), "ssh");
    EXPECT_EQ(templates.back().at("id"), 18);
    EXPECT_EQ(templates.back().at("slug"), "ldap");
    EXPECT_EQ(templates.front().at("created_at"), "2026-03-05T07:08:09+00:00");
    for (const char* empty : {"projects", "environments", "resources", "entries", "users", "sites", "tombstones"}) {
        EXPECT_TRUE(tree->at(empty).empty()) << empty;
    }

    // Read back from the file, which proves that the profile and its contour were both saved and
    // not just kept in memory.
    const VaultData stored = reopened();
    ASSERT_EQ(stored.profiles.size(), 1u);
    EXPECT_EQ(stored.profiles[0].kind, ProfileKind::local);
    EXPECT_EQ(stored.contours.at(id)->revision, 1);
    EXPECT_EQ(stored.contours.at(id)->checked_at, "2026-03-05T07:08:09+00:00");

    // A second local profile is refused before its name is looked at.
    EXPECT_EQ(text(create_local_profile(state, "Другой")), "локальный контур уже существует");
    EXPECT_EQ(text(create_local_profile(state, "   ")), "локальный контур уже существует");
}

TEST_F(LocalProfileCommandsTest, ABadNameOrAFailedSaveStoresNoProfile) {
    // The length is checked after trimming, so a name of blanks counts as empty. The next case is
    // one character over the limit of 200.
    EXPECT_EQ(text(create_local_profile(state, " \t ")), "имя должно быть от 1 до 200 символов");
    EXPECT_EQ(text(create_local_profile(state, std::string(201, 'x'))), "имя должно быть от 1 до 200 символов");

    const Bytes file_before = vault_bytes();
    break_saves();
    // The profile and contour added before the failed save must be taken out again, or memory
    // would hold a profile that the file lacks.
    EXPECT_EQ(text(create_local_profile(state, "Мой")), "cannot access vault file: Is a directory");
    EXPECT_TRUE(store()->data.profiles.empty());
    EXPECT_TRUE(store()->data.contours.empty());
    EXPECT_EQ(vault_bytes(), file_before);

    mend_saves();
    // This also proves the rollback: a leftover local profile would make the command answer that
    // one already exists.
    ASSERT_TRUE(create_local_profile(state, "Мой"));
    EXPECT_EQ(reopened().contours.size(), 1u);
}

TEST_F(LocalProfileCommandsTest, RenameTrimsRemoveForgetsAndGetTreeNeedsAContour) {
    {
        // The guard lives in its own block, because the commands below lock the store themselves.
        auto guard = store();
        ASSERT_TRUE(upsert_profile(
            *guard, Profile{"r1", "old", "https://127.0.0.1:9", "ann", "ab", "tok", "pw", ProfileKind::remote}));
        // Receipt keys start with the profile id and a colon. The ids r1 and r10 share their first
        // characters, so removal has to match "r1:" and not just "r1"; otherwise it would drop the
        // receipt of r10 as well.
        guard->data.resource_import_receipts["r1:op"] = 1;
        guard->data.resource_import_receipts["r10:op"] = 2;
    }
    EXPECT_EQ(text(get_tree(state, "r1")), "no synced data for profile r1");
    EXPECT_EQ(text(rename_profile(state, "r1", "  Новое имя \n")), "null");
    EXPECT_EQ(store()->data.profiles[0].name, "Новое имя");
    // Unlike creation, renaming accepts a blank name and stores it as empty.
    EXPECT_EQ(text(rename_profile(state, "r1", "   ")), "null");
    EXPECT_EQ(reopened().profiles[0].name, "");
    EXPECT_EQ(text(rename_profile(state, "zz", "x")), "profile zz not found");

    // Removing an unknown profile succeeds, so a repeated removal is harmless, whereas renaming
    // one is an error.
    EXPECT_EQ(text(remove_profile(state, "zz")), "null");
    EXPECT_EQ(text(remove_profile(state, "r1")), "null");
    const VaultData stored = reopened();
    EXPECT_TRUE(stored.profiles.empty());
    EXPECT_EQ(stored.resource_import_receipts.size(), 1u);
    EXPECT_TRUE(stored.resource_import_receipts.contains("r10:op"));
}

TEST_F(LocalProfileCommandsTest, ALockedOrBrokenStoreAnswersTheFrameTexts) {
    {
        auto guard = store();
        lock_vault_store(*guard);
    }
    // All four commands run while the list is being built, before the loop body starts. The id "x"
    // does not exist, so the answer also shows that the lock state is checked before the profile
    // is looked up.
    for (const auto& result : {create_local_profile(state, "Мой"), get_tree(state, "x"),
                               rename_profile(state, "x", "y"), remove_profile(state, "x")}) {
        EXPECT_EQ(text(result), "vault is locked");
    }
    // The vault is still locked here, and the poisoned lock takes precedence over that.
    poison_store_lock();
    for (const auto& result : {create_local_profile(state, "Мой"), get_tree(state, "x"),
                               rename_profile(state, "x", "y"), remove_profile(state, "x")}) {
        EXPECT_EQ(text(result), "vault is busy: poisoned lock: another task failed inside");
    }
}

}  // namespace
}  // namespace quorvane
