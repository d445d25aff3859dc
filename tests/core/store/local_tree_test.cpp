/*
 * Checks the tree of a local profile: projects, project folders, environments and the folders
 * inside environments. The fixture seeds one contour, and small helpers call the save functions
 * and return the outcome text, empty on success. Many expectations rest on ids being handed out as
 * the greatest of a kind plus one, so the order of calls within a test matters. Where a test needs
 * a state that the helpers do not build, it changes the snapshot directly through edit().
 */
#include "store/local_tree.hpp"

#include <gtest/gtest.h>

#include "store/local_profile.hpp"
#include "support/error_text.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

// A local profile whose contour holds projects 1 and 2, project folders 1 (project 1) and 2 (project 2),
// environment 3 in project 1 and environment 9 in project 2.
class LocalTreeTest : public test::StoreFixture {
protected:
    LocalTreeTest() {
        auto guard = store();
        id = create_local_profile_record(*guard, "Мой").value().id;
        Snapshot& snapshot = guard->data.contours.at(id).edit().snapshot;
        snapshot.projects = {{.id = 1, .name = "Alpha"}, {.id = 2, .name = "Beta"}};
        snapshot.project_folders = {{.id = 1, .project_id = 1, .name = "pf"}, {.id = 2, .project_id = 2, .name = "pf"}};
        snapshot.environments = {{.id = 3, .project_id = 1, .name = "test"},
                                 {.id = 9, .project_id = 2, .name = "prod"}};
        EXPECT_TRUE(save_vault_file(*guard));
    }

    Snapshot snapshot() { return store()->data.contours.at(id)->snapshot; }
    std::int64_t revision() { return store()->data.contours.at(id)->revision; }

    std::string project(std::optional<std::int64_t> item, std::string name) {
        return test::outcome_text(save_local_project(*store(), id, item, name, "d"));
    }
    // Creates only: the item id is fixed to nullopt. Changes to an environment go through the tree
    // request and the details save in the last two tests.
    std::string environment(std::int64_t project_id, std::string name, std::optional<std::int64_t> folder = {}) {
        return test::outcome_text(save_local_environment(*store(), id, std::nullopt, project_id, name, {}, folder));
    }
    std::string project_folder(std::optional<std::int64_t> item, std::int64_t project_id,
                               std::optional<std::int64_t> parent, std::string name = "pf") {
        return test::outcome_text(save_local_project_folder(*store(), id, item, project_id, parent, name));
    }
    // No icon and an empty icon are different requests: nullopt leaves the stored one, "" clears
    // it.
    std::string folder(std::optional<std::int64_t> item, std::int64_t environment_id,
                       std::optional<std::int64_t> parent, std::string name, std::optional<std::string> icon = {}) {
        return test::outcome_text(save_local_folder(*store(), id, item, environment_id, parent, name, std::move(icon)));
    }

    std::string id;
};

TEST_F(LocalTreeTest, NamesAreTrimmedAndDuplicatesRefusedOnlyWhereAndWhenTheRuleSays) {
    struct Case {
        // The call is held back until the loop runs it, so the table can mix helpers with
        // different arguments while still acting in order on one contour.
        std::function<std::string()> save;
        std::string outcome;
    };
    const Case cases[] = {
        {[&] { return project(std::nullopt, "alpha"); }, ""},  // letter case counts
        {[&] { return project(std::nullopt, " Alpha "); }, "проект с таким именем уже есть"},
        {[&] { return project(2, "Alpha"); }, ""},  // a rename is not tested
        {[&] { return project(std::nullopt, std::string(201, 'x')); }, "имя должно быть от 1 до 200 символов"},
        {[&] { return project(7, "x"); }, "не найдено: проект"},
        {[&] { return environment(1, "test", 1); }, "среда с таким именем уже есть"},  // across project folders
        {[&] { return environment(2, "test"); }, ""},                                  // another project
        {[&] { return environment(1, "x", 2); }, "папка из другого проекта"},
        {[&] { return environment(1, "x", 5); }, "не найдено: папка проекта"},
        {[&] { return environment(5, "x"); }, "не найдено: проект"},
        {[&] { return project_folder(std::nullopt, 1, 1); }, ""},  // twin project folders are accepted
        {[&] { return project_folder(std::nullopt, 1, 1); }, ""},
        {[&] { return folder(std::nullopt, 3, std::nullopt, "logs"); }, ""},
        {[&] { return folder(std::nullopt, 3, 11, "logs"); }, "не найдено: папка-родитель"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.save(), c.outcome);
    const Snapshot after = snapshot();
    // Alpha and Beta plus the new "alpha" make 3; the rename turned Beta into a second "Alpha".
    // Project folders go from 2 to 4 with the twins.
    EXPECT_EQ(after.projects.size(), 3u);
    EXPECT_EQ(after.projects[1].name, "Alpha");
    EXPECT_EQ(after.projects[2].name, "alpha");
    EXPECT_EQ(after.project_folders.size(), 4u);
}

TEST_F(LocalTreeTest, FoldersNamedAlikeStandUnderDifferentParentsOnly) {
    ASSERT_EQ(folder(std::nullopt, 3, std::nullopt, "logs"), "");
    ASSERT_EQ(folder(std::nullopt, 3, std::nullopt, "app"), "");
    EXPECT_EQ(folder(std::nullopt, 3, 2, " logs "), "");  // under "app"
    EXPECT_EQ(folder(std::nullopt, 3, std::nullopt, "logs"), "папка с таким именем уже есть");
    // The root of each environment is its own place, so "logs" is free here though environment 3
    // has one.
    EXPECT_EQ(folder(std::nullopt, 9, std::nullopt, "logs"), "");
    EXPECT_EQ(folder(std::nullopt, 9, 1, "x"), "родитель из другой среды");
    EXPECT_EQ(folder(std::nullopt, 4, std::nullopt, "x"), "не найдено: среда");
    EXPECT_EQ(folder(8, 3, std::nullopt, "x"), "не найдено: папка");
    // Created: "logs" 1 and "app" 2 at the root of environment 3, "logs" 3 under "app", and "logs"
    // 4 in environment 9.
    EXPECT_EQ(snapshot().folders.size(), 4u);
    EXPECT_EQ(snapshot().folders[2].name, "logs");
}

TEST_F(LocalTreeTest, AProjectFolderUpdateMovesToATestedParentThatIsNeitherItselfNorBelowIt) {
    ASSERT_EQ(project_folder(std::nullopt, 1, 1, "child"), "");       // 3 under 1
    ASSERT_EQ(project_folder(std::nullopt, 1, 3, "grandchild"), "");  // 4 under 3
    const std::int64_t before = revision();
    struct Case {
        std::optional<std::int64_t> parent;
        std::string outcome;
    };
    // Folder 1 is being moved while the chain is 1, then 3, then 4. Accepting 3 or 4 as its parent
    // would close a loop, so the check must follow parents the whole way, not one step.
    const Case refusals[] = {
        {1, "недопустимый родитель"},  // itself
        {2, "недопустимый родитель"},  // a folder of another project
        {3, "недопустимый родитель"},  // below itself
        {4, "недопустимый родитель"},  // further below
        {6, "не найдено: папка"},
    };
    for (const Case& c : refusals) EXPECT_EQ(project_folder(1, 1, c.parent, "pf"), c.outcome) << *c.parent;
    EXPECT_EQ(revision(), before);

    // A nullopt parent moves the folder to the top level; it does not mean "leave as is".
    EXPECT_EQ(project_folder(4, 1, std::nullopt, "top"), "");
    EXPECT_EQ(snapshot().project_folders[3].parent_folder_id, std::nullopt);
    // Allowed now that 4 has left the branch: the chain becomes 4, then 1, then 3.
    EXPECT_EQ(project_folder(1, 1, 4, "under top"), "");  // no longer below 1
    const ProjectFolder moved = snapshot().project_folders[0];
    EXPECT_EQ(moved.parent_folder_id, 4);
    EXPECT_EQ(moved.name, "under top");
    EXPECT_EQ(project_folder(9, 1, std::nullopt), "не найдено: папка");
    EXPECT_EQ(project_folder(2, 1, 1), "недопустимый родитель");  // a folder of project 2 under project 1
}

TEST_F(LocalTreeTest, IdsAreTheContoursGreatestPlusOneAndComeBackOnceTheGreatestIsGone) {
    ASSERT_EQ(environment(1, "a"), "");
    EXPECT_EQ(snapshot().environments.back().id, 10);
    ASSERT_EQ(test::outcome_text(delete_local_environment(*store(), id, 10)), "");
    ASSERT_EQ(test::outcome_text(delete_local_environment(*store(), id, 9)), "");
    ASSERT_EQ(environment(1, "b"), "");
    // With 10 and 9 deleted the greatest left is 3, so the next id is 4 and not 11: no counter of
    // past ids is kept.
    EXPECT_EQ(snapshot().environments.back().id, 4);
    const Environment made = snapshot().environments.back();
    EXPECT_EQ(made.created_at, "2026-03-05T07:08:09+00:00");
    EXPECT_EQ(made.updated_at, made.created_at);
    EXPECT_EQ(reopened().contours.at(id)->snapshot, snapshot());

    store()->data.contours.at(id).edit().snapshot.environments.clear();
    ASSERT_EQ(environment(1, "c"), "");
    // An empty list starts at 1, although projects 1 and 2 still exist: ids are counted for each
    // kind apart.
    EXPECT_EQ(snapshot().environments.back().id, 1);
}

TEST_F(LocalTreeTest, AFolderIconUpToItsLimitIsKeptALongerOrEmptyOneClearsIt) {
    // 100,000 characters is the longest icon kept; one more is not refused, but the save succeeds
    // and stores an empty icon.
    const std::string limit(100'000, 'i');
    ASSERT_EQ(folder(std::nullopt, 3, std::nullopt, "f", limit), "");
    EXPECT_EQ(snapshot().folders[0].icon_b64, limit);
    ASSERT_EQ(folder(1, 3, std::nullopt, "f"), "");  // no icon: kept
    EXPECT_EQ(snapshot().folders[0].icon_b64, limit);
    ASSERT_EQ(folder(1, 3, std::nullopt, "f", limit + "i"), "");
    EXPECT_EQ(snapshot().folders[0].icon_b64, "");
    // A short icon is stored first, since the one before is already cleared and an empty result
    // would prove nothing.
    ASSERT_EQ(folder(1, 3, std::nullopt, "f", "png"), "");
    ASSERT_EQ(folder(1, 3, std::nullopt, "f", ""), "");
    EXPECT_EQ(snapshot().folders[0].icon_b64, "");
}

TEST_F(LocalTreeTest, AFolderThatHoldsAnythingStays) {
    ASSERT_EQ(folder(std::nullopt, 3, std::nullopt, "outer"), "");
    ASSERT_EQ(folder(std::nullopt, 3, 1, "inner"), "");
    ASSERT_EQ(folder(std::nullopt, 3, std::nullopt, "with a resource"), "");
    // Folders so far are 1 "outer", 2 "inner" under it, and 3, which this resource occupies.
    store()->data.contours.at(id).edit().snapshot.resources.push_back(
        Resource{.id = 1, .environment_id = 3, .folder_id = 3});
    // Puts something into project folder 1 so that its delete is refused; project folder 2 stays
    // empty.
    store()->data.contours.at(id).edit().snapshot.environments.push_back(
        {.id = 12, .project_id = 1, .project_folder_id = 1});
    struct Case {
        std::string_view kind;
        std::int64_t id;
        std::string outcome;
    };
    // Order matters: folder 1 is refused while it holds folder 2, and accepted once 2 has been
    // deleted.
    const Case cases[] = {
        {"folder", 1, "папка не пустая"},
        {"folder", 3, "папка не пустая"},
        {"folder", 7, "не найдено: папка"},
        {"project_folder", 1, "папка не пустая"},
        {"project_folder", 5, "не найдено: папка"},
        {"folder", 2, ""},
        {"folder", 1, ""},
        {"project_folder", 2, ""},
        {"Project", 1, "unknown tree kind 'Project'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::outcome_text(delete_local_tree_item(*store(), id, c.kind, c.id)), c.outcome) << c.kind << c.id;
    EXPECT_EQ(snapshot().folders.size(), 1u);
    EXPECT_EQ(snapshot().project_folders.size(), 1u);
}

TEST_F(LocalTreeTest, TheTreeRequestChecksTheOwnerThenTheKindAndRenamesBeforeItMoves) {
    auto save = [&](TreeItemSave request) { return test::outcome_text(save_local_tree_item(*store(), id, request)); };
    EXPECT_EQ(save({.kind = "environment", .name = "e"}), "project_id is required");
    // Project folders and folders need their owner even when item_id is given, whereas the
    // environment saves with an item_id below do without it.
    EXPECT_EQ(save({.kind = "project_folder", .item_id = 1, .name = "e"}), "project_id is required");
    EXPECT_EQ(save({.kind = "folder", .item_id = 1, .name = "e"}), "environment_id is required");
    EXPECT_EQ(save({.kind = "Project", .name = "e"}), "unknown tree kind 'Project'");
    EXPECT_EQ(save({.kind = "project", .name = "  "}), "имя должно быть от 1 до 200 символов");

    const std::int64_t before = revision();
    EXPECT_EQ(save({.kind = "environment", .item_id = 3, .parent_folder_id = 1, .name = " renamed "}), "");
    // Rename and move are two saves, each with its own revision step.
    EXPECT_EQ(revision(), before + 2);
    EXPECT_EQ(snapshot().environments[0].project_folder_id, 1);
    EXPECT_EQ(save({.kind = "environment", .item_id = 3, .move_to_root = true, .name = "renamed"}), "");
    EXPECT_EQ(snapshot().environments[0].project_folder_id, std::nullopt);
    EXPECT_EQ(save({.kind = "environment", .item_id = 3, .name = "only renamed"}), "");
    // 2 for rename and move, 2 for rename and move to the root, 1 for the rename alone: 5 in all.
    EXPECT_EQ(revision(), before + 5);

    // A failed move leaves the rename saved.
    EXPECT_EQ(save({.kind = "environment", .item_id = 3, .parent_folder_id = 2, .name = "new name"}),
              "папка из другого проекта");
    EXPECT_EQ(reopened().contours.at(id)->snapshot.environments[0].name, "new name");
    // One step, the rename: the refused move adds none.
    EXPECT_EQ(revision(), before + 6);
    // The item is looked up before the name is checked, so a blank name on a missing environment
    // reports the environment.
    EXPECT_EQ(save({.kind = "environment", .item_id = 4, .name = " "}), "не найдено: среда");
}

TEST_F(LocalTreeTest, AnEnvironmentsDetailsKeepItsProjectAndFolder) {
    // Given a folder first, so that there is one to lose.
    store()->data.contours.at(id).edit().snapshot.environments[0].project_folder_id = 1;
    EnvironmentDetails details{.url = "https://e", .dns = "", .hosts = "h1\nh2", .description = "d"};
    ASSERT_EQ(test::outcome_text(save_local_environment_details(*store(), id, 3, " E ", details)), "");
    const Environment saved = snapshot().environments[0];
    EXPECT_EQ(saved.name, "E");
    EXPECT_EQ(saved.project_id, 1);
    EXPECT_EQ(saved.project_folder_id, 1);
    EXPECT_EQ(saved.hosts, "h1\nh2");
    // An unknown environment id is refused here with the project's message, unlike the tree
    // request, which names the environment.
    EXPECT_EQ(test::outcome_text(save_local_environment_details(*store(), id, 77, "E", details)), "не найдено: проект");
}

}  // namespace
}  // namespace quorvane
