/*
 * Tests edits of a local profile's contour, from their refusal to their save and what readers see
 * meanwhile. with_local_contour hands the edit a contour, and with_local_payload the personal
 * accounts as well; once the save succeeds, memory and file hold the new state under a higher
 * revision, and after a failure memory is as it was before. Writers work under the store guard,
 * while readers go through lock_reading() or committed() beside them. Tests swap the file writer
 * in `services` to fail a save or hold it midway, and compare with reopened() to see what reached
 * the file.
 */
#include "store/local_contour.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <tuple>

#include "store/local_profile.hpp"
#include "support/held_work.hpp"
#include "support/held_write.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

// Starts each test with a local profile, whose contour is at revision 1, and a remote one that
// local edits must refuse.
class LocalContourTest : public test::StoreFixture {
protected:
    LocalContourTest() {
        auto guard = store();
        local_id = create_local_profile_record(*guard, "Мой").value().id;
        EXPECT_TRUE(upsert_profile(*guard, Profile{"remote1", "r", "https://127.0.0.1:1", "u", std::nullopt, "t",
                                                   std::nullopt, ProfileKind::remote}));
    }

    // An edit that appends a project with the next id.
    static std::expected<void, StoreError> add_project(Contour& contour) {
        // The id comes from the current list, so an edit that was put back does not use one up.
        auto id = next_record_id(contour.snapshot.projects);
        if (!id) return std::unexpected(id.error());
        contour.snapshot.projects.push_back(Project{*id, "p", "", "", ""});
        return {};
    }

    // Takes the store guard itself and gives it back on return, so a test that holds one closes
    // its scope before calling. An empty string means that the edit was made and saved.
    std::string edit_error(std::string_view profile_id, const ContourEdit& edit) {
        auto guard = store();
        auto done = with_local_contour(*guard, profile_id, edit);
        return done ? "" : done.error().text();
    }

    std::string local_id;
};

TEST_F(LocalContourTest, AnEditRaisesTheRevisionStampsTheContourAndSaves) {
    *now += std::chrono::milliseconds(250);
    EXPECT_EQ(edit_error(local_id, add_project), "");
    *now += std::chrono::milliseconds(250);
    EXPECT_EQ(edit_error(local_id, add_project), "");
    auto guard = store();
    // Two edits take the contour from revision 1 to 3, while the snapshot's own revision is a
    // separate number and stays 1. fetched_at follows the last edit, 2 x 250 ms after 07:08:09;
    // checked_at does not move with the edits.
    const Contour& contour = guard->data.contours.at(local_id);
    EXPECT_EQ(contour.revision, 3);
    EXPECT_EQ(contour.snapshot.revision, 1);
    EXPECT_EQ(contour.fetched_at, "2026-03-05T07:08:09.500+00:00");
    EXPECT_EQ(contour.checked_at, "2026-03-05T07:08:09+00:00");
    EXPECT_EQ(local_write_result(*guard, local_id).dump(), R"({"changed":true,"revision":3})");
    EXPECT_EQ(local_write_result(*guard, "none").dump(), R"({"changed":true,"revision":0})");
    EXPECT_EQ(reopened().contours.at(local_id), contour);
}

TEST_F(LocalContourTest, TheFrameRefusesBeforeTheEditRuns) {
    int runs = 0;
    auto counted = [&](Contour&) -> std::expected<void, StoreError> {
        ++runs;
        return {};
    };
    EXPECT_EQ(edit_error("remote1", counted), "это не локальный контур");
    EXPECT_EQ(edit_error("nobody", counted), "это не локальный контур");
    {
        auto guard = store();
        // The profile stays and its contour goes, so the check for a local profile passes and the
        // lookup fails, with a different message.
        guard->data.contours.erase(local_id);
    }
    EXPECT_EQ(edit_error(local_id, counted), "не найдено: " + local_id);
    {
        auto guard = store();
        // The contour is already gone at this point, so the message also shows that the lock is
        // checked before the lookup.
        lock_vault_store(*guard);
    }
    EXPECT_EQ(edit_error(local_id, counted), "vault is locked");
    EXPECT_EQ(runs, 0);
}

TEST_F(LocalContourTest, AFailedEditOrSaveLeavesMemoryAndFileAsBefore) {
    ASSERT_EQ(edit_error(local_id, add_project), "");
    // A copy and not a reference, since the guard is a temporary that ends with this statement.
    const Contour before = store()->data.contours.at(local_id);
    const Bytes file_before = vault_bytes();

    // Clears the list before it fails, so an edit made straight on the live contour would lose the
    // project.
    auto half_done = [](Contour& contour) -> std::expected<void, StoreError> {
        contour.snapshot.projects.clear();
        return std::unexpected(StoreError::invalid("проект с таким именем уже есть"));
    };
    EXPECT_EQ(edit_error(local_id, half_done), "проект с таким именем уже есть");
    EXPECT_EQ(store()->data.contours.at(local_id), before);

    // From here the write itself fails. The clock moves on too, so a time stamp left behind by the
    // failed save would show in the comparison.
    break_saves();
    *now += std::chrono::seconds(5);
    EXPECT_EQ(edit_error(local_id, add_project), "cannot access vault file: Is a directory");
    EXPECT_EQ(store()->data.contours.at(local_id), before);
    EXPECT_EQ(vault_bytes(), file_before);

    // A retry after the cause is gone applies the edit once.
    mend_saves();
    EXPECT_EQ(edit_error(local_id, add_project), "");
    EXPECT_EQ(store()->data.contours.at(local_id)->snapshot.projects.size(), 2u);
    // The first edit gave revision 2, so 3 shows that the two failed edits in between were not
    // counted.
    EXPECT_EQ(store()->data.contours.at(local_id)->revision, 3);
}

// Readers read while the edit's save runs: held at its file write, they see the whole edit; once the save
// has failed the contour is back as it was, in memory and in the file.
// Readers see the state before a write until its writer is done; then the write's state when its save
// succeeded, and the state before once more, as the very record it was, when the save failed and the edit
// was put back. The file holds what readers see once the writer is done.
TEST_F(LocalContourTest, ReadersDuringAHeldSaveSeeTheStateBeforeAndAfterItWhatTheSaveLeft) {
    ASSERT_EQ(edit_error(local_id, add_project), "");
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failing save" : "succeeding save");
        // Held for the whole round, because contour_before refers into it and committed() is later
        // compared with it.
        auto before = state->committed();
        const Contour& contour_before = before->store.data.contours.at(local_id);
        const Bytes file_before = vault_bytes();
        test::HeldWrite held;
        store()->services.write_file = fails ? held.writer(VaultError::io("disk full")) : held.writer();

        std::string failed;
        std::thread writer([&] { failed = edit_error(local_id, add_project); });
        held.wait_reached();
        EXPECT_EQ(state->committed(), before);
        // The writer still holds the store guard inside edit_error, so this line would hang if
        // readers had to wait for that guard.
        EXPECT_EQ(*(**state->lock_reading()).data.contours.at(local_id), contour_before);
        held.release();
        writer.join();

        auto after = state->lock_reading();
        const Contour& contour_after = (**after).data.contours.at(local_id);
        if (fails) {
            EXPECT_EQ(failed, "cannot access vault file: disk full");
            EXPECT_EQ(state->committed(), before);
            EXPECT_EQ(vault_bytes(), file_before);
        } else {
            EXPECT_EQ(failed, "");
            EXPECT_EQ(contour_after.revision, contour_before.revision + 1);
            EXPECT_EQ(reopened().contours.at(local_id), contour_after);
        }
        // After either outcome the store and its readers share one contour, not two equal copies.
        EXPECT_TRUE(store()->data.contours.at(local_id).shares_with((**after).data.contours.at(local_id)));
    }
}

// Writers edit the contour and the personal accounts together (one account per project, named by the edit),
// every third save failing; readers, never waiting, must see the two in step, never an edit whose save failed, and a
// revision that never goes back. Interleavings vary from run to run; ThreadSanitizer checks the sharing.
TEST_F(LocalContourTest, ManyReadersBesideWritersWithFailingSavesSeeOnlyCommittedStates) {
    std::atomic<int> attempt = 0;
    store()->services.write_file = [&](const std::filesystem::path& path,
                                       ByteView image) -> std::expected<void, VaultError> {
        // Attempts count from 0, so 1, 4, 7 and so on up to 58 fail: 20 of the 60.
        if (attempt.fetch_add(1) % 3 == 1) return std::unexpected(VaultError::io("disk full"));
        return write_vault_file(path, image);
    };
    // Edits and saves alternate under the store lock, so the edit named k is the one save k writes.
    int edits = 0;
    // Runs under the store guard, so `edits` can be a plain int. The name carries the edit's
    // number because ids are given out again: edit 0 gets id 1, edit 1 gets id 2 and fails, and
    // edit 2 gets id 2 once more.
    auto paired_edit = [&](Contour& contour,
                           std::vector<PersonalAccount>& accounts) -> std::expected<void, StoreError> {
        auto& projects = contour.snapshot.projects;
        projects.push_back(
            Project{static_cast<std::int64_t>(projects.size() + 1), std::to_string(edits++), "", "", ""});
        accounts.push_back(
            PersonalAccount{.id = static_cast<std::int64_t>(accounts.size() + 1), .profile_id = local_id});
        return {};
    };
    std::atomic<bool> writing = true;
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                auto guard = store();
                // The result is dropped because every third save is meant to fail.
                std::ignore = with_local_payload(*guard, local_id, paired_edit);
            }
        });
    }
    std::vector<std::future<std::string>> readers;
    for (int r = 0; r < 4; ++r) {
        readers.push_back(std::async(std::launch::async, [&]() -> std::string {
            std::int64_t last_revision = 0;
            // The body runs at least once, so a reader that starts after the writers have finished
            // still checks a state.
            do {
                auto reading = state->lock_reading();
                if (!reading) return "refused";
                const VaultData& data = (**reading).data;
                const Contour& contour = data.contours.at(local_id);
                const auto& projects = contour.snapshot.projects;
                if (projects.size() != data.personal_accounts->size()) return "out of step";
                if (contour.revision < last_revision) return "went back";
                // Edit k is written by save k, so a remainder of 1 marks an edit whose save
                // failed.
                if (!projects.empty() && std::stoi(projects.back().name) % 3 == 1) return "saw a failed edit";
                last_revision = contour.revision;
            } while (writing.load());
            return "";
        }));
    }
    for (auto& writer : writers) writer.join();
    // The readers loop until this is cleared; clearing it after the joins keeps them running
    // beside the writers to the end.
    writing = false;
    for (auto& reader : readers) EXPECT_EQ(reader.get(), "");

    auto reading = state->lock_reading();
    const VaultData on_disk = reopened();
    EXPECT_EQ(on_disk.contours.at(local_id), (**reading).data.contours.at(local_id));
    EXPECT_EQ(on_disk.personal_accounts, (**reading).data.personal_accounts);
    EXPECT_EQ((**reading).data.personal_accounts->size(), 40u);  // 60 edits, every third save failed
}

TEST_F(LocalContourTest, ReadersReadBesideTheEditAndSeeItOnlyOnceItIsInPlace) {
    const Contour before = state->committed()->store.data.contours.at(local_id);
    test::Hold hold;
    auto held_edit = [&](Contour& contour, std::vector<PersonalAccount>& accounts) -> std::expected<void, StoreError> {
        auto added = add_project(contour);
        PersonalAccount account;
        account.id = 1;
        account.profile_id = local_id;
        account.name = "a";
        accounts.push_back(account);
        // Stops with both lists already changed, so a reader that saw the edit's working state
        // would find the extra project and account.
        hold.pass();
        return added;
    };
    std::expected<void, StoreError> done;
    std::thread writer([&] {
        auto guard = store();
        // The receipt is a third part of the data, outside the two that the edit is handed, and
        // readers must not see it early either.
        done = with_local_payload(*guard, local_id, held_edit, {.apply = [&] {
            guard->data.resource_import_receipts["k"] = json::JsonValue::object();
        }});
    });
    ASSERT_TRUE(hold.entered());
    // Reads on a thread of its own, so a reader that had to wait would run into hang_guard below
    // instead of blocking the test.
    auto reader = std::async(std::launch::async, [&] {
        auto reading = state->lock_reading();
        const VaultData& data = (**reading).data;
        return std::tuple(data.contours.at(local_id), data.personal_accounts->size(),
                          data.resource_import_receipts.contains("k"));
    });
    const bool read_beside = reader.wait_for(test::hang_guard) == std::future_status::ready;
    // The writer is let go and joined before the assertion, which returns on failure: destroying a
    // std::thread that is still joinable ends the program.
    hold.open();
    writer.join();
    ASSERT_TRUE(read_beside);
    auto [during, accounts_during, receipt_during] = reader.get();
    EXPECT_EQ(during, before);
    EXPECT_EQ(accounts_during, 0u);
    EXPECT_FALSE(receipt_during);

    ASSERT_TRUE(done);
    auto reading = state->lock_reading();
    const VaultData& after = (**reading).data;
    EXPECT_EQ(after.contours.at(local_id)->revision, before.revision + 1);
    EXPECT_EQ(after.contours.at(local_id)->snapshot.projects.size(), before.snapshot.projects.size() + 1);
    EXPECT_EQ(after.personal_accounts->size(), 1u);
    EXPECT_TRUE(after.resource_import_receipts.contains("k"));
    const VaultData on_disk = reopened();
    EXPECT_EQ(on_disk.contours.at(local_id), after.contours.at(local_id));
    EXPECT_EQ(on_disk.personal_accounts, after.personal_accounts);
    EXPECT_EQ(on_disk.resource_import_receipts, after.resource_import_receipts);
}

// One more than INT64_MAX would overflow a signed integer, which is undefined in C++. Comparing
// the whole contour shows that the added project was not kept either.
TEST_F(LocalContourTest, ARevisionAtTheEndOfItsRangeIsRefusedNotWrapped) {
    store()->data.contours.at(local_id).edit().revision = INT64_MAX;
    const Contour before = store()->data.contours.at(local_id);
    EXPECT_EQ(edit_error(local_id, add_project), "ревизия контура исчерпана");
    EXPECT_EQ(store()->data.contours.at(local_id), before);
}

TEST(NextRecordId, GreatestOfItsOwnListPlusOneAndNeverWraps) {
    EXPECT_EQ(next_record_id(std::vector<Project>{}).value(), 1);
    // The greatest id stands in the middle, so 7 + 1 = 8 cannot come from the last element, which
    // would give 6.
    EXPECT_EQ(next_record_id(std::vector<Project>{{.id = 3}, {.id = 7}, {.id = 5}}).value(), 8);
    // The 1 for an empty list is not a lower bound: a list holding just -4 continues with -3.
    EXPECT_EQ(next_record_id(std::vector<Project>{{.id = -4}}).value(), -3);
    EXPECT_EQ(next_record_id(std::vector<Project>{{.id = INT64_MAX}}).error().text(), "нет свободного идентификатора");
}

}  // namespace
}  // namespace quorvane
