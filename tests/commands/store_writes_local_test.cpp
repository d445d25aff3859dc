/*
 * Runs the tree, resource, user, template and member commands on a local profile and compares
 * their JSON answers or error texts. The fixture fills a small contour and saves it, and each test
 * then makes a chain of writes, so the order of calls matters. Successful writes raise the
 * contour's revision and refused ones leave it alone, which is how the expected numbers follow
 * from the calls before them.
 */
#include <gtest/gtest.h>

#include "commands/profile_cmds.hpp"
#include "commands/resource_cmds.hpp"
#include "commands/team_cmds.hpp"
#include "commands/user_cmds.hpp"
#include "commands/write_cmds.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using json::JsonValue;

// A local profile whose contour holds project 1 with project folder 2, environment 3 and resource 4.
class LocalStoreWritesTest : public test::StoreFixture {
protected:
    // Fills the snapshot directly, bypassing the commands, so the revision still has its starting
    // value when a test begins. The save then brings the vault file in line with memory.
    LocalStoreWritesTest() {
        id = create_local_profile(state, "Мой").value().at("id").get<std::string>();
        auto guard = store();
        Snapshot& s = guard->data.contours.at(id).edit().snapshot;
        s.projects = {{.id = 1, .name = "p"}};
        s.project_folders = {{.id = 2, .project_id = 1, .name = "pf"}};
        s.environments = {{.id = 3, .project_id = 1, .name = "e"}};
        s.resources = {{.id = 4,
                        .environment_id = 3,
                        .name = "r",
                        .template_id = 1,
                        .data = JsonValue::object(),
                        .updated_at = "u4"}};
        EXPECT_TRUE(save_vault_file(*guard));
    }
    std::int64_t revision() { return store()->data.contours.at(id)->revision; }

    std::string id;
};

TEST_F(LocalStoreWritesTest, TreeRepliesCarryTheFinalRevisionAndADeleteAnswersDeleted) {
    EXPECT_EQ(
        text(save_tree_item(state, id, {.kind = "environment", .item_id = 3, .parent_folder_id = 2, .name = "E"})),
        R"({"changed":true,"revision":3})");  // a rename and a move
    // Kinds are case-sensitive, so "Project" is unknown although "project" is valid.
    EXPECT_EQ(text(save_tree_item(state, id, {.kind = "Project", .name = "P"})), "unknown tree kind 'Project'");
    EXPECT_EQ(text(save_tree_item(state, id, {.kind = "folder", .item_id = 1, .name = "F"})),
              "environment_id is required");
    EXPECT_EQ(text(delete_tree_item(state, id, "resource", 4)), R"({"deleted":true})");
    EXPECT_EQ(text(delete_tree_item(state, id, "project", 1)), R"({"deleted":true})");
    EXPECT_EQ(text(delete_tree_item(state, id, "project", 1)), "не найдено: проект");
    // The first call moved the revision to 3, and each successful delete adds one. The repeated
    // delete of project 1 finds nothing and adds none.
    EXPECT_EQ(revision(), 5);
}

TEST_F(LocalStoreWritesTest, AResourceSaveAnswersTheStoredRecord) {
    // The blanks around the name are trimmed before storing, so the repeated save below clashes
    // with the stored "Web".
    ResourceFields fields{.name = " Web ", .template_id = 1, .data = JsonValue{{"host", "h"}}, .icon_b64 = "i"};
    EXPECT_EQ(text(save_resource(state, id, std::nullopt, std::nullopt, 3, fields)),
              R"({"created_at":"2026-03-05T07:08:09+00:00","data":{"host":"h"},"environment_id":3,"folder_id":null,)"
              R"("icon_b64":"i","id":5,"is_auth_source":false,"name":"Web","template_id":1,)"
              R"("updated_at":"2026-03-05T07:08:09+00:00"})");
    EXPECT_EQ(text(save_resource(state, id, std::nullopt, std::nullopt, 3, fields)), "ресурс с таким именем уже есть");
    // Updating resource 4 requires its last known updated_at. Leaving it out counts as stale data,
    // and that is reported ahead of the name clash with resource 5. With the matching "u4" the
    // check passes and the missing environment is reported.
    EXPECT_EQ(text(save_resource(state, id, 4, std::nullopt, 3, fields)),
              "Данные изменились. Обновите форму перед сохранением.");
    EXPECT_EQ(text(save_resource(state, id, 4, "u4", std::nullopt, fields)), "environment_id is required");
    // The revision is 3 because one resource save succeeded before this; the three refusals did
    // not count.
    EXPECT_EQ(text(save_environment(state, id, 3, "E2", {.url = "", .dns = "", .hosts = "", .description = ""})),
              R"({"changed":true,"revision":3})");
    EXPECT_EQ(text(save_environment(state, id, 8, "E2", {})), "не найдено: проект");
}

TEST_F(LocalStoreWritesTest, UsersAreNotManagedLocallyAndTemplatesAndMembersAre) {
    EXPECT_EQ(text(list_users(state, id)), "[]");
    const std::string refused = "управление пользователями недоступно в локальном контуре";
    EXPECT_EQ(text(save_user(state, id, {.username = "bob"})), refused);
    EXPECT_EQ(text(delete_user(state, id, 1)), refused);
    EXPECT_EQ(text(save_template(state, id, std::nullopt, "T", JsonValue::array(), "")),
              R"({"changed":true,"revision":2})");
    // Removes the template just added, whereas id 2 is built in and is refused.
    EXPECT_EQ(text(delete_template(state, id, 19)), R"({"changed":true,"revision":3})");
    EXPECT_EQ(text(delete_template(state, id, 2)), "встроенные шаблоны нельзя удалить");
    EXPECT_EQ(text(save_member(state, id, std::nullopt, 1, {"Ann", "", "", ""})), R"({"changed":true,"revision":4})");
    EXPECT_EQ(text(save_member(state, id, std::nullopt, 1, {"Ann", "", "", ""})), "участник с таким именем уже есть");
    EXPECT_EQ(text(delete_member(state, id, 1)), R"({"changed":true,"revision":5})");

    // From here the vault file cannot be written, so a save must fail after its checks have
    // passed.
    break_saves();
    EXPECT_EQ(text(save_member(state, id, std::nullopt, 1, {"Bob", "", "", ""})),
              "cannot access vault file: Is a directory");
    // The member must be gone from memory too, otherwise the running program would show data that
    // was not stored.
    EXPECT_TRUE(store()->data.contours.at(id)->snapshot.team_members.empty());
    mend_saves();

    // Locking applies to reads as well: the user list, empty a moment ago, is now refused like a
    // write.
    lock_vault_store(*store());
    EXPECT_EQ(text(list_users(state, id)), "vault is locked");
    EXPECT_EQ(text(save_tree_item(state, id, {.kind = "project", .name = "P"})), "vault is locked");
}

}  // namespace
}  // namespace quorvane
