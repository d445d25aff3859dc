#include "store/local_contour.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <tuple>

#include "store/local_profile.hpp"
#include "support/held_work.hpp"
#include "support/held_write.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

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
        auto id = next_record_id(contour.snapshot.projects);
        if (!id) return std::unexpected(id.error());
        contour.snapshot.projects.push_back(Project{*id, "p", "", "", ""});
        return {};
    }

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
        guard->data.contours.erase(local_id);
    }
    EXPECT_EQ(edit_error(local_id, counted), "не найдено: " + local_id);
    {
        auto guard = store();
        lock_vault_store(*guard);
    }
    EXPECT_EQ(edit_error(local_id, counted), "vault is locked");
    EXPECT_EQ(runs, 0);
}

TEST_F(LocalContourTest, AFailedEditOrSaveLeavesMemoryAndFileAsBefore) {
    ASSERT_EQ(edit_error(local_id, add_project), "");
    const Contour before = store()->data.contours.at(local_id);
    const Bytes file_before = vault_bytes();

    auto half_done = [](Contour& contour) -> std::expected<void, StoreError> {
        contour.snapshot.projects.clear();
        return std::unexpected(StoreError::invalid("проект с таким именем уже есть"));
    };
    EXPECT_EQ(edit_error(local_id, half_done), "проект с таким именем уже есть");
    EXPECT_EQ(store()->data.contours.at(local_id), before);

    break_saves();
    *now += std::chrono::seconds(5);
    EXPECT_EQ(edit_error(local_id, add_project), "cannot access vault file: Is a directory");
    EXPECT_EQ(store()->data.contours.at(local_id), before);
    EXPECT_EQ(vault_bytes(), file_before);

    // A retry after the cause is gone applies the edit once.
    mend_saves();
    EXPECT_EQ(edit_error(local_id, add_project), "");
    EXPECT_EQ(store()->data.contours.at(local_id).snapshot.projects.size(), 2u);
    EXPECT_EQ(store()->data.contours.at(local_id).revision, 3);
}

// Readers read while the edit's save runs: held at its file write, they see the whole edit; once the save
// has failed the contour is back as it was, in memory and in the file.
TEST_F(LocalContourTest, ReadersDuringAFailingSaveSeeTheEditThenTheContourPutBack) {
    ASSERT_EQ(edit_error(local_id, add_project), "");
    const Contour before = store()->data.contours.at(local_id);
    const Bytes file_before = vault_bytes();
    test::HeldWrite held;
    store()->services.write_file = held.writer(VaultError::io("disk full"));

    std::string failed;
    std::thread writer([&] { failed = edit_error(local_id, add_project); });
    held.wait_reached();
    {
        auto reading = state->lock_reading();
        ASSERT_TRUE(reading);
        const Contour& during = (**reading).data.contours.at(local_id);
        EXPECT_EQ(during.revision, before.revision + 1);
        EXPECT_EQ(during.snapshot.projects.size(), before.snapshot.projects.size() + 1);
    }
    held.release();
    writer.join();
    EXPECT_EQ(failed, "cannot access vault file: disk full");
    EXPECT_EQ((**state->lock_reading()).data.contours.at(local_id), before);
    EXPECT_EQ(vault_bytes(), file_before);
}

// The edit is made on copies while readers read: held inside the edit, a reader sees the contour, the
// accounts and the rest of the store as they were; once the edit is in place (with its exclusive step)
// it sees all of it, as the file does.
TEST_F(LocalContourTest, ReadersReadBesideTheEditAndSeeItOnlyOnceItIsInPlace) {
    const Contour before = store()->data.contours.at(local_id);
    test::Hold hold;
    auto held_edit = [&](Contour& contour, std::vector<PersonalAccount>& accounts) -> std::expected<void, StoreError> {
        auto added = add_project(contour);
        PersonalAccount account;
        account.id = 1;
        account.profile_id = local_id;
        account.name = "a";
        accounts.push_back(account);
        hold.pass();
        return added;
    };
    std::expected<void, StoreError> done;
    std::thread writer([&] {
        auto guard = store();
        done = with_local_payload(*guard, local_id, held_edit, {.apply = [&] {
            guard->data.resource_import_receipts["k"] = json::JsonValue::object();
        }});
    });
    ASSERT_TRUE(hold.entered());
    auto reader = std::async(std::launch::async, [&] {
        auto reading = state->lock_reading();
        const VaultData& data = (**reading).data;
        return std::tuple(data.contours.at(local_id), data.personal_accounts.size(),
                          data.resource_import_receipts.contains("k"));
    });
    const bool read_beside = reader.wait_for(test::hang_guard) == std::future_status::ready;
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
    EXPECT_EQ(after.contours.at(local_id).revision, before.revision + 1);
    EXPECT_EQ(after.contours.at(local_id).snapshot.projects.size(), before.snapshot.projects.size() + 1);
    EXPECT_EQ(after.personal_accounts.size(), 1u);
    EXPECT_TRUE(after.resource_import_receipts.contains("k"));
    const VaultData on_disk = reopened();
    EXPECT_EQ(on_disk.contours.at(local_id), after.contours.at(local_id));
    EXPECT_EQ(on_disk.personal_accounts, after.personal_accounts);
    EXPECT_EQ(on_disk.resource_import_receipts, after.resource_import_receipts);
}

TEST_F(LocalContourTest, ARevisionAtTheEndOfItsRangeIsRefusedNotWrapped) {
    store()->data.contours.at(local_id).revision = INT64_MAX;
    const Contour before = store()->data.contours.at(local_id);
    EXPECT_EQ(edit_error(local_id, add_project), "ревизия контура исчерпана");
    EXPECT_EQ(store()->data.contours.at(local_id), before);
}

TEST(NextRecordId, GreatestOfItsOwnListPlusOneAndNeverWraps) {
    EXPECT_EQ(next_record_id(std::vector<Project>{}).value(), 1);
    EXPECT_EQ(next_record_id(std::vector<Project>{{.id = 3}, {.id = 7}, {.id = 5}}).value(), 8);
    EXPECT_EQ(next_record_id(std::vector<Project>{{.id = -4}}).value(), -3);
    EXPECT_EQ(next_record_id(std::vector<Project>{{.id = INT64_MAX}}).error().text(), "нет свободного идентификатора");
}

}  // namespace
}  // namespace quorvane
