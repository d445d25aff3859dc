/*
 * Checks saving templates and team members in a local profile. The fixture relies on profile
 * creation to supply the built-in templates and adds two projects for members to belong to.
 * template_save() and member() reduce a save to its outcome text, empty on success, and snapshot()
 * returns a copy to inspect afterwards. The member cases run in sequence on one store, so later
 * ones depend on the ids given out by earlier ones.
 */
#include "store/local_members.hpp"
#include "store/local_templates.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "store/local_profile.hpp"
#include "support/error_text.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using json::JsonValue;

// A new local profile: the eighteen built-in templates; projects 1 and 2.
class LocalTemplatesMembersTest : public test::StoreFixture {
protected:
    LocalTemplatesMembersTest() {
        auto guard = store();
        id = create_local_profile_record(*guard, "Мой").value().id;
        guard->data.contours.at(id).edit().snapshot.projects = {{.id = 1, .name = "p1"}, {.id = 2, .name = "p2"}};
        EXPECT_TRUE(save_vault_file(*guard));
    }
    Snapshot snapshot() { return store()->data.contours.at(id)->snapshot; }

    std::string template_save(std::optional<std::int64_t> template_id, std::string name, JsonValue schema,
                              std::string instructions = "md") {
        return test::outcome_text(
            save_local_template(*store(), id, template_id, name, std::move(schema), std::move(instructions)));
    }
    // The role is passed with spaces around it so that a test can see it kept as given, unlike the
    // name.
    std::string member(std::optional<std::int64_t> member_id, std::int64_t project_id, std::string name) {
        return test::outcome_text(save_local_member(*store(), id, member_id, project_id, {name, " QA ", "", "@t"}));
    }

    const JsonValue schema = JsonValue::parse(R"([{"name":"host","type":"host"}])");
    std::string id;
};

TEST_F(LocalTemplatesMembersTest, ACustomTemplateGetsTheNextIdAndARandomSlug) {
    ASSERT_EQ(template_save(std::nullopt, " Mine ", schema), "");
    ASSERT_EQ(template_save(std::nullopt, "Mine", schema), "");  // no duplicate rule for templates
    const Snapshot s = snapshot();
    ASSERT_EQ(s.templates.size(), 20u);
    // The built-in templates fill indexes 0 to 17, so the first custom one is at 18 and takes id
    // 18 + 1 = 19.
    const Template& made = s.templates[18];
    EXPECT_EQ(made.id, 19);
    EXPECT_EQ(s.templates[19].id, 20);
    EXPECT_TRUE(std::regex_match(made.slug, std::regex("custom-[0-9a-f]{8}"))) << made.slug;
    EXPECT_NE(made.slug, s.templates[19].slug);
    EXPECT_EQ(made.name, "Mine");
    EXPECT_EQ(made.kind, TemplateKind::custom);
    EXPECT_EQ(made.schema_json, schema);
    EXPECT_EQ(made.created_at, made.updated_at);
}

TEST_F(LocalTemplatesMembersTest, ABuiltInTemplateChangesOnlyItsInstructions) {
    const Template before = snapshot().templates[0];
    *now += std::chrono::seconds(1);
    // The new name and schema are ignored without an error; the instructions alone are stored.
    ASSERT_EQ(template_save(1, "renamed", schema, "new text"), "");
    const Template after = snapshot().templates[0];
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.schema_json, before.schema_json);
    EXPECT_EQ(after.instructions_md, "new text");
    EXPECT_EQ(after.updated_at, "2026-03-05T07:08:10+00:00");
    EXPECT_EQ(after.created_at, before.created_at);

    const Bytes file_before = vault_bytes();
    // Ignored values are still checked: a blank name or a schema that is no array is refused for a
    // built-in template too.
    EXPECT_EQ(template_save(1, " ", schema), "имя должно быть от 1 до 200 символов");
    EXPECT_EQ(template_save(1, "x", JsonValue::object()), "schema должна быть массивом");
    EXPECT_EQ(template_save(40, "x", schema), "не найдено: шаблон");
    EXPECT_EQ(vault_bytes(), file_before);
}

TEST_F(LocalTemplatesMembersTest, MemberNamesAreFreeWithinAProjectOnlyOnCreation) {
    struct Case {
        std::optional<std::int64_t> member_id;
        std::int64_t project_id;
        std::string name;
        std::string outcome;
    };
    const Case cases[] = {
        {std::nullopt, 1, " Ann ", ""},
        {std::nullopt, 1, "Ann", "участник с таким именем уже есть"},
        {std::nullopt, 1, "ann", ""},  // letter case counts
        {std::nullopt, 2, "Ann", ""},  // another project
        {2, 1, "Ann", ""},             // a rename is not tested
        {1, 2, "Ann B", ""},           // another existing project: the member stays in its own
        {1, 5, "Ann", "не найдено: проект"},
        {9, 1, "Ann", "не найдено: участник"},
        {std::nullopt, 1, "\t", "имя должно быть от 1 до 200 символов"},
    };
    // In order, the accepted creations get ids 1, 2 and 3: "Ann" and "ann" in project 1, "Ann" in
    // project 2. The renames then use ids 2 and 1, so moving a case changes what others mean.
    for (const Case& c : cases) EXPECT_EQ(member(c.member_id, c.project_id, c.name), c.outcome) << c.name;
    const auto members = snapshot().team_members;
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "Ann B");
    EXPECT_EQ(members[0].project_id, 1);
    EXPECT_EQ(members[0].role, " QA ");
    EXPECT_EQ(members[1].name, "Ann");
    EXPECT_EQ(members[2].project_id, 2);

    // Member 3 has the greatest id. With it gone the greatest is 2, so the next member gets 3
    // again.
    EXPECT_EQ(test::outcome_text(delete_local_member(*store(), id, 3)), "");
    EXPECT_EQ(member(std::nullopt, 1, "Bob"), "");
    EXPECT_EQ(snapshot().team_members.back().id, 3);
    EXPECT_EQ(test::outcome_text(delete_local_member(*store(), id, 8)), "не найдено: участник");
}

}  // namespace
}  // namespace quorvane
