/*
 * Checks that save_local_linked_resource makes a resource and an entry that logs in through
 * another resource as a single change: either both land in memory and in the vault file, or
 * neither does. The fixture puts records straight into the contour and saves them, so memory and
 * file agree before a test begins. The tests then call the function with page() and link_to()
 * values and compare the data and the file's bytes from before and after. The earlier copies have
 * to be taken before the call, since the store is changed in place.
 */
#include "store/local_linked_resource.hpp"

#include <gtest/gtest.h>

#include "store/local_profile.hpp"
#include "support/error_text.hpp"
#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using json::JsonValue;

// A local profile beside a remote one ("other"): environment 1 with folder 5, the web-like template 19,
// resource 10 "Web" (an authorization source) and resource 11 "db" (none).
class LocalLinkedResourceTest : public test::StoreFixture {
protected:
    LocalLinkedResourceTest() {
        auto guard = store();
        id = create_local_profile_record(*guard, "Мой").value().id;
        EXPECT_TRUE(upsert_profile(*guard, Profile{"other", "r", "https://127.0.0.1:1", "u", std::nullopt, "t",
                                                   std::nullopt, ProfileKind::remote}));
        Snapshot& s = guard->data.contours.at(id).edit().snapshot;
        s.environments = {{.id = 1, .project_id = 1, .name = "e1"}};
        s.folders = {{.id = 5, .environment_id = 1, .name = "f"}};
        s.templates.push_back(Template{19, "web-like", "mine", TemplateKind::custom,
                                       JsonValue::parse(R"([{"name":"url","type":"url","required":true}])"), "", "c",
                                       "c"});
        s.resources = {{.id = 10, .environment_id = 1, .name = "Web", .template_id = 19, .is_auth_source = true},
                       {.id = 11, .environment_id = 1, .name = "db", .template_id = 19}};
        EXPECT_TRUE(save_vault_file(*guard));
    }

    // The padded default name lets the first test see trimming: " Page " is stored as "Page".
    // Template 19 requires url, so data supplies it.
    static ResourceFields page(std::string name = " Page ") {
        return {.environment_id = 1,
                .name = std::move(name),
                .template_id = 19,
                .folder_id = 5,
                .data = JsonValue{{"url", "https://b.example"}}};
    }
    // The fields name only the source; the id of the entry's own resource is not known until the
    // tested call gives it out.
    static EntryFields link_to(std::int64_t source) {
        EntryFields fields;
        fields.account.name = "Авторизация";
        fields.auth_source_resource_id = source;
        return fields;
    }

    Contour contour() { return store()->data.contours.at(id); }

    std::string id;
};

TEST_F(LocalLinkedResourceTest, TheResourceAndItsLinkAreOneRevisionStepAndOneSave) {
    const Contour before = contour();
    auto saved = save_local_linked_resource(*store(), id, page(), link_to(10));
    ASSERT_TRUE(saved) << saved.error().text();
    // The greatest resource id in the fixture is 11, so the new one is 12.
    EXPECT_EQ(saved->resource.id, 12);
    EXPECT_EQ(saved->resource.name, "Page");
    EXPECT_EQ(saved->entry.resource_id, 12);
    EXPECT_EQ(saved->entry.auth_source_resource_id, 10);
    EXPECT_EQ(saved->entry.created_at, saved->resource.created_at);
    const VaultData file = reopened();
    const Contour& after = file.contours.at(id);
    // Two records are added, yet the revision moves by one; two separate edits would give before +
    // 2.
    EXPECT_EQ(after.revision, before.revision + 1);
    EXPECT_EQ(after.snapshot.resources.back(), saved->resource);
    EXPECT_EQ(after.snapshot.entries.back(), saved->entry);
}

TEST_F(LocalLinkedResourceTest, EitherRecordRefusedLeavesMemoryAndFileAsTheyWere) {
    struct Case {
        // Empty stands for the fixture's own profile, whose id is only known at run time; the loop
        // puts it in.
        std::string profile;
        ResourceFields resource;
        EntryFields link;
        const char* text;
    };
    EntryFields nameless = link_to(10);
    nameless.account.name = " ";
    EntryFields bad_date = link_to(10);
    bad_date.account.expires_at = "tomorrow";
    ResourceFields no_template = page();
    no_template.template_id = 999;
    ResourceFields unknown_field = page();
    unknown_field.data["port"] = "1";
    const Case cases[] = {
        {"other", page(), link_to(10), "это не локальный контур"},
        {"", page(""), link_to(10), "имя должно быть от 1 до 200 символов"},
        {"", page("Web"), link_to(10), "ресурс с таким именем уже есть"},
        {"", no_template, link_to(10), "не найдено: шаблон"},
        {"", unknown_field, link_to(10), "неизвестное поле 'port'"},
        // The entry's rules, after its resource was made inside the edit.
        {"", page(), nameless, "имя должно быть от 1 до 200 символов"},
        {"", page(), bad_date, "дата в формате YYYY-MM-DD"},
        {"", page(), link_to(11), "ресурс не помечен как источник авторизации"},
        {"", page(), link_to(99), "не найдено: ресурс-источник"},
        // Resource rules come first.
        {"", page("Web"), link_to(11), "ресурс с таким именем уже есть"},
    };
    const Bytes file_before = vault_bytes();
    const VaultData data_before = store()->data;
    // The cases share one store, which works only because a refusal leaves nothing behind: a
    // resource "Page" left by one case would make later page() cases fail as duplicates. Memory is
    // compared after each case, so the trace names the one that changed it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string profile = c.profile.empty() ? id : c.profile;
        EXPECT_EQ(test::error_text(save_local_linked_resource(*store(), profile, c.resource, c.link)), c.text);
        EXPECT_EQ(store()->data, data_before);
    }
    EXPECT_EQ(vault_bytes(), file_before);
}

TEST_F(LocalLinkedResourceTest, AFailedSaveLeavesMemoryAndFileAsTheyWere) {
    const Bytes file_before = vault_bytes();
    const VaultData data_before = store()->data;
    break_saves();
    auto saved = save_local_linked_resource(*store(), id, page(), link_to(10));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().starts_with("cannot access vault file: ")) << saved.error().text();
    EXPECT_EQ(store()->data, data_before);
    EXPECT_EQ(vault_bytes(), file_before);
    mend_saves();
    // The same save now succeeds. Had the failed one left "Page" in memory, this would be refused
    // as a duplicate name.
    EXPECT_TRUE(save_local_linked_resource(*store(), id, page(), link_to(10)));
}

}  // namespace
}  // namespace quorvane
