// Recording a page as a resource linked to an authorization source over loopback: on a local profile one
// edit of the real vault (resource and link entry, one revision step, nothing left when either is
// refused), on the HTTPS test node two creations with the new resource taken back when its entry is
// refused, and the checks before anything is written.

#include "bridge/linked_resources.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/record_mapping.hpp"
#include "resource_write_fixture.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

// Environment 2 is where every resource of cached_tree lives, so a creation on the node goes to
// this one path whichever source a test picks.
constexpr std::string_view resources_path = "/api/environments/2/resources";
// Both templates share this schema, and cached_tree gives them the same display name too, which
// leaves the slug and the id as the only ways to tell them apart.
const JsonValue web_schema = JsonValue::parse(R"([{"name":"url","type":"url","required":true}])");

// Environment 2 and template 1 are fixed, so the tests vary only what the route looks at in a
// source: id, name, the source flag and the folder. An empty folder means the top of the
// environment.
Resource resource(std::int64_t id, std::string name, bool is_auth_source, std::optional<std::int64_t> folder) {
    Resource r;
    r.id = id;
    r.environment_id = 2;
    r.name = std::move(name);
    r.template_id = 1;
    r.folder_id = folder;
    r.is_auth_source = is_auth_source;
    // The cached address differs from the b.example pages the tests record, so a new resource that
    // took its address from the source would show in the comparisons.
    r.data = {{"url", "https://a.example"}};
    r.created_at = "c";
    r.updated_at = "u";
    return r;
}

Template template_of(std::int64_t id, std::string slug, std::string name) {
    Template t;
    t.id = id;
    t.slug = std::move(slug);
    t.name = std::move(name);
    t.schema_json = web_schema;
    return t;
}

// Source 4 in folder 6, source 11 at the top of the environment, 5 no source; the web template is 1, and
// 3 a look-alike under another slug.
Snapshot cached_tree() {
    // The ids chosen below decide those the local tests expect: the highest resource is 12 and the
    // only entry is 20, so the next ones made are 13 and 21.
    Snapshot snapshot;
    snapshot.revision = 3;
    Environment environment;
    environment.id = 2;
    environment.project_id = 1;
    environment.name = "prod";
    snapshot.environments = {environment};
    Folder folder;
    folder.id = 6;
    folder.environment_id = 2;
    folder.name = "web";
    snapshot.folders = {folder};
    // The look-alike comes first, so a search by name or one that takes the first template would
    // pick 3 instead of 1. The real one must stay last, because OnlyATemplateWithTheSlugWebServes
    // removes it with pop_back.
    snapshot.templates = {template_of(3, "Web", "Web-интерфейс"), template_of(1, "web", "Web-интерфейс")};
    // "Taken" has no folder while source 4 is in folder 6. A page titled "Taken" and linked to
    // source 4 is still refused, which shows that names are compared beyond the folder the new
    // resource would go to.
    snapshot.resources = {resource(4, "Mail", true, 6), resource(5, "Wiki", false, 6), resource(11, "SSO", true, {}),
                          resource(12, "Taken", false, {})};
    Entry login;
    login.id = 20;
    login.resource_id = 4;
    login.name = "main";
    login.username = "ada";
    login.password = "secret";
    login.created_at = "c";
    login.updated_at = "u";
    snapshot.entries = {login};
    return snapshot;
}

// Each letter takes two bytes in UTF-8, so cyrillic(200) is 400 bytes long. A limit counted in
// bytes would refuse it, one counted in characters accepts it.
std::string cyrillic(std::size_t letters) {
    std::string text;
    for (std::size_t i = 0; i < letters; ++i) text += "ж";
    return text;
}

class LinkedResourceTest : public ResourceWriteTest {
protected:
    // The same tree is put behind the local profile and the node profile, so one set of ids serves
    // both roads in every test.
    void SetUp() override { seed(cached_tree()); }

    // Posts the four members by name and returns the reply unparsed, since the tests compare
    // statuses and exact body text.
    RawReply link(std::string_view profile, std::int64_t source, std::string_view origin, std::string_view title) {
        return post("/api/v1/linked-resource",
                    {{"profile_id", profile}, {"source_resource_id", source}, {"origin", origin}, {"title", title}});
    }
};

TEST_F(LinkedResourceTest, ALocalPageIsOneNewResourceWithItsLinkEntryInTheSavedVault) {
    struct Case {
        std::int64_t source;
        std::string title;
        std::string name;
        JsonValue folder;
    };
    // The first case shows the title trimmed and the folder taken over from source 4. The second
    // has the longest accepted title and a source without a folder, so the new resource has a null
    // folder as well.
    const Case cases[] = {
        {4, "  Почта \t", "Почта", 6}, {11, cyrillic(200), cyrillic(200), nullptr},  // 400 bytes, 200 characters
    };
    // Both cases run on one vault without a new seed, so the second sees what the first saved:
    // resource 13 with entry 21, then resource 14 with entry 22.
    std::int64_t next_id = 13;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Contour before = contour("local");
        auto reply = link("local", c.source, "https://B.example:443/login?x=1", c.title);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        bridge->lock();
        bridge->unlock();  // what the file holds
        const Contour saved = contour("local");
        // Two records are added but the revision moves by one, because both belong to a single
        // edit. Two separate edits would show here as a step of two.
        EXPECT_EQ(saved.revision, before.revision + 1);
        ASSERT_EQ(saved.snapshot.resources.size(), before.snapshot.resources.size() + 1);
        ASSERT_EQ(saved.snapshot.entries.size(), before.snapshot.entries.size() + 1);
        // New records are appended, so the last of each list is the one just made. The size checks
        // above must hold first, or back() would name an older record.
        const Resource& made = saved.snapshot.resources.back();
        const Entry& entry = saved.snapshot.entries.back();
        // The reply is compared with the records read back after the unlock, so it has to carry
        // the saved ids and time stamps and not a draft of them.
        EXPECT_EQ(JsonValue::parse(reply.body), (JsonValue{{"cache_synced", true},
                                                           {"entry", json::write_value(entry)},
                                                           {"resource", json::write_value(made)},
                                                           {"saved", true}}));
        JsonValue resource_members = json::write_value(made);
        // The time stamps come from the moment of the edit and have no fixed value to compare.
        // Everything else is compared as a whole object, so an added or missing member fails the
        // test too.
        for (const char* stamp : {"created_at", "updated_at"}) resource_members.erase(stamp);
        EXPECT_EQ(resource_members, (JsonValue{{"data", {{"url", "https://b.example"}}},
                                               {"environment_id", 2},
                                               {"folder_id", c.folder},
                                               {"icon_b64", ""},
                                               {"id", next_id},
                                               {"is_auth_source", false},
                                               {"name", c.name},
                                               {"template_id", 1}}));
        JsonValue entry_members = json::write_value(entry);
        for (const char* stamp : {"created_at", "updated_at"}) entry_members.erase(stamp);
        // The link is carried by auth_source_resource_id alone. User name, password and the other
        // secrets stay empty, because the account itself remains with the source. The id follows
        // next_id: 13 gives 21 and 14 gives 22.
        EXPECT_EQ(entry_members, (JsonValue{{"auth_source_resource_id", c.source},
                                            {"expires_at", ""},
                                            {"id", 21 + (next_id - 13)},
                                            {"name", "Авторизация"},
                                            {"note", ""},
                                            {"otp_secret", ""},
                                            {"password", ""},
                                            {"password_period_days", nullptr},
                                            {"resource_id", next_id},
                                            {"username", ""}}));
        ++next_id;
    }
    EXPECT_EQ(node.requests().size(), 0u);
}

// Each case fails at the first check that applies to it, and together they fix the order: profile,
// then source, then the source flag, then origin and title. Both the local and the node profile
// are run, because the two roads must refuse with the same texts.
TEST_F(LinkedResourceTest, TheChecksBeforeAnythingIsWrittenOnEitherRoad) {
    struct Case {
        const char* profile;
        std::int64_t source;
        const char* origin;
        std::string title;
        unsigned status;
        const char* text;
    };
    // The cases on source 5 also have a wrong origin and an empty title, so their text shows which
    // check comes first. The title cases stand on both sides of the range: 201 letters is one too
    // many, and a title of spaces and a no-break space is empty once trimmed.
    const Case cases[] = {
        {"nowhere", 4, "https://b.example", "Page", 400, "Узел не найден"},
        {"bare", 4, "https://b.example", "Page", 404, "запись не найдена"},  // no contour
        {"node", 99, "https://b.example", "Page", 404, "запись не найдена"},
        {"local", 99, "https://b.example", "Page", 404, "запись не найдена"},
        // Not a source: said before the origin and the title are looked at.
        {"node", 5, "ftp://b.example", "", 400, "Выбранный ресурс не является источником авторизации"},
        {"local", 5, "ftp://b.example", "", 400, "Выбранный ресурс не является источником авторизации"},
        {"node", 4, "ftp://b.example", "Page", 400, "Нужен HTTP(S) origin"},
        {"local", 4, "no address", "Page", 400, "Нужен HTTP(S) origin"},
        {"node", 4, "https://b.example", cyrillic(201), 400, "Название страницы должно содержать 1–200 символов"},
        {"local", 4, "https://b.example", "", 400, "Название страницы должно содержать 1–200 символов"},
        {"local", 4, "https://b.example", " \u00a0 ", 400, "Название страницы должно содержать 1–200 символов"},
        {"local", 4, "https://b.example", "Taken", 400, "ресурс с таким именем уже есть"},
    };
    // The file and the payload in memory are both recorded, since a refused request could leave
    // one of them changed while the other still looks right.
    const std::string before = vault_bytes();
    const VaultData payload_before = payload();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.text);
        auto reply = link(c.profile, c.source, c.origin, c.title);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, error_body(c.text));
    }
    // The lock comes after the loop because the cases need a readable vault. The request itself is
    // valid, so the lock is the only reason left to refuse it, and the vault is opened again
    // before the payload is compared.
    bridge->lock();
    EXPECT_EQ(link("local", 4, "https://b.example", "Page").body, error_body("vault is locked"));
    bridge->unlock();
    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(payload(), payload_before);
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(LinkedResourceTest, OnlyATemplateWithTheSlugWebServes) {
    Snapshot without_web = cached_tree();
    // Removes template 1, the last of the list. A comparison of slugs that ignores case, or a
    // search by display name, would still find template 3 and the test would fail.
    without_web.templates.pop_back();  // the look-alike "Web" stays
    seed(without_web);
    for (const char* profile : {"local", "node"}) {
        SCOPED_TRACE(profile);
        EXPECT_EQ(link(profile, 4, "https://b.example", "Page").body, error_body("Шаблон Web UI не найден"));
        // With the template gone as well, source 5 is still refused for not being a source, so
        // that check comes before the search for the template.
        EXPECT_EQ(link(profile, 5, "https://b.example", "Page").body,
                  error_body("Выбранный ресурс не является источником авторизации"));
    }
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(LinkedResourceTest, ALocalEntryRefusedLeavesNoResourceBehind) {
    // The entry list has no id left to give, so the link entry is refused after its resource was made.
    Snapshot full = cached_tree();
    // With the highest id already at 9223372036854775807, one more would overflow. The entry must
    // be refused instead of wrapping to a negative id, while the resource list can still give out
    // 13.
    full.entries.front().id = std::numeric_limits<std::int64_t>::max();
    seed(full);
    const std::string before = vault_bytes();
    const VaultData payload_before = payload();
    auto reply = link("local", 4, "https://b.example", "Page");
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, error_body("нет свободного идентификатора"));
    // The new resource existed only within the refused edit. Equal bytes show that nothing was
    // written, and the equal payload shows that resource 13 was dropped from memory as well.
    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(payload(), payload_before);
}

TEST_F(LinkedResourceTest, RemoteCreationsCarryTheirExactBodiesAndTheContourIsRefreshed) {
    // The node answers with the name before the id, while the reply expected below has the id
    // first: the bridge writes the record anew and does not pass the node's text through.
    node.route("POST", std::string(resources_path), NodeReply::json(201, R"({"name":"Почта","id":41})"));
    node.route("POST", "/api/resources/41/entries", NodeReply::json(201, R"({"id":77,"name":"Авторизация"})"));
    // The node's snapshot has revision 9 and resource 41, neither of which is in the cached tree,
    // so finding them in the contour later proves that it was replaced by what the node sent.
    Snapshot refreshed = cached_tree();
    refreshed.revision = 9;
    refreshed.resources.push_back(resource(41, "Почта", false, 6));
    node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(refreshed)));
    auto reply = link("node", 4, "https://b.example/login", " Почта ");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"cache_synced":true,"entry":{"id":77,"name":"Авторизация"},)"
                          R"("resource":{"id":41,"name":"Почта"},"saved":true})");
    auto log = node.requests();
    // Exactly three requests in this order: the resource, then its entry, whose path needs the id
    // 41 from the first answer, and last the snapshot, which can hold both only after they were
    // made.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method + " " + log[0].target, "POST " + std::string(resources_path));
    // The title " Почта " arrives trimmed, "/login" is cut from the address and folder 6 comes
    // from source 4. The environment is named only by the path, not in the body.
    EXPECT_EQ(log[0].body, R"({"data":{"url":"https://b.example"},"folder_id":6,"icon_b64":"","is_auth_source":false,)"
                           R"("name":"Почта","template_id":1})");
    EXPECT_EQ(log[1].method + " " + log[1].target, "POST /api/resources/41/entries");
    // The resource is likewise named only by the path. The body names source 4, the resource whose
    // account is to be used.
    EXPECT_EQ(log[1].body, R"({"auth_source_resource_id":4,"expires_at":"","name":"Авторизация","note":"",)"
                           R"("otp_secret":"","password":"","password_period_days":null,"username":""})");
    EXPECT_EQ(log[2].path, snapshot_path);
    EXPECT_EQ(contour("node").snapshot.resources, refreshed.resources);
}

TEST_F(LinkedResourceTest, ARefusedEntryTakesTheNewResourceBackOffTheNode) {
    node.route("POST", std::string(resources_path), NodeReply::json(201, R"({"id":41})"));
    node.route("POST", "/api/resources/41/entries", NodeReply::json(400, R"({"error":"bad entry"})"));
    // The outcome of the deletion decides the text. When it succeeds, the user learns only that
    // the data was refused; when it fails, the text has to say that an empty resource is still on
    // the node.
    const std::pair<NodeReply, const char*> cases[] = {
        {NodeReply::empty(204), "Сервер отклонил данные нового ресурса или связи."},
        {NodeReply::json(500, R"({"error":"locked row"})"), "Связь не создана, а пустой ресурс не удалось удалить"},
    };
    for (const auto& [deletion, text] : cases) {
        SCOPED_TRACE(text);
        node.route("DELETE", "/api/resources/41", deletion);
        // The node keeps its log across the passes, so positions count from here: the first pass
        // finds its deletion at index 2, the second at index 5.
        const std::size_t seen = node.requests().size();
        auto reply = link("node", 4, "https://b.example", "Page");
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, error_body(text));
        auto log = node.requests();
        ASSERT_EQ(log.size(), seen + 3);
        EXPECT_EQ(log[seen + 2].method + " " + log[seen + 2].target, "DELETE /api/resources/41");
    }
    // A refused link leaves nothing new to fetch, so neither pass may ask for the snapshot.
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
}

TEST_F(LinkedResourceTest, AFailedCreationAnswersTheRoutesOwnTextAndSendsNoEntry) {
    // Refusing the login keeps the 401 case below from being mended by a fresh session: it has to
    // end as missing rights, not as a repeated creation.
    node.route("POST", "/api/auth/login", NodeReply::json(401, R"({"error":"no"})"));
    struct Case {
        NodeReply reply;
        unsigned status;
        const char* text;
    };
    // The first nine cases are refusals, unreadable answers and a dropped connection. The others
    // are successes without a usable id: it has to be a JSON integer that fits 64 signed bits, so
    // "7", 7.5 and 9223372036854775808, one past the largest, are turned down and not converted.
    const Case cases[] = {
        {NodeReply::json(400, R"({"error":"bad"})"), 400, "Сервер отклонил данные нового ресурса или связи."},
        {NodeReply::json(401, R"({"error":"expired"})"), 400, "Нет прав на изменение выбранного узла."},
        {NodeReply::json(403, R"({"error":"viewer"})"), 400, "Нет прав на изменение выбранного узла."},
        {NodeReply::json(404, R"({"error":"no environment"})"), 404, "запись не найдена"},
        {NodeReply::json(409, R"({"error":"dup"})"), 400, "Ресурс с таким названием уже существует."},
        {NodeReply::json(500, R"({"error":"boom"})"), 400, "Сервер не создал ресурс."},
        {NodeReply::text(502, "<html>"), 400, "Сервер вернул неожиданный ответ."},
        {NodeReply::text(200, "<html>"), 400, "Сервер вернул неожиданный ответ."},
        {NodeReply::dropping(), 400, "Узел недоступен."},
        // Created perhaps, but without an id to name it by: nothing follows.
        {NodeReply::json(201, R"({"id":"7"})"), 400, "Сервер вернул ресурс без ID"},
        {NodeReply::json(201, R"({"id":7.5})"), 400, "Сервер вернул ресурс без ID"},
        {NodeReply::json(201, R"({"id":9223372036854775808})"), 400, "Сервер вернул ресурс без ID"},
        {NodeReply::json(201, R"({"name":"Page"})"), 400, "Сервер вернул ресурс без ID"},
        {NodeReply::json(201, R"([7])"), 400, "Сервер вернул ресурс без ID"},
        {NodeReply::empty(204), 400, "Сервер вернул ресурс без ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        node.route("POST", std::string(resources_path), c.reply);
        auto reply = link("node", 4, "https://b.example", "Page");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, error_body(c.text));
    }
    // Checked over the requests of all cases at once: apart from the creation itself only a login
    // may be seen, so no entry was sent and no deletion was tried for an id that was never
    // learned.
    for (const auto& request : node.requests()) {
        EXPECT_TRUE(request.path == resources_path || request.path == "/api/auth/login") << request.path;
    }
}

TEST_F(LinkedResourceTest, ANegativeIdNamesTheNewResource) {
    // The id must be an integer, but not a positive one: -3 goes into the entry's path as it is. A
    // test for ids above zero would leave the resource on the node without its link.
    node.route("POST", std::string(resources_path), NodeReply::json(201, R"({"id":-3})"));
    node.route("POST", "/api/resources/-3/entries", NodeReply::json(201, R"({"id":1})"));
    node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(cached_tree())));
    EXPECT_EQ(link("node", 4, "https://b.example", "Page").body,
              R"({"cache_synced":true,"entry":{"id":1},"resource":{"id":-3},"saved":true})");
}

TEST_F(LinkedResourceTest, ASnapshotPastTheRefreshLimitLeavesTheContourAsItWas) {
    BridgeLimits limits;
    limits.session.contour_refresh = std::chrono::milliseconds(100);
    // Seeding follows the start, so that the tree is in the bridge that runs with the short limit.
    start(limits);
    seed(cached_tree());
    node.route("POST", std::string(resources_path), NodeReply::json(201, R"({"id":41})"));
    node.route("POST", "/api/resources/41/entries", NodeReply::json(201, R"({"id":77})"));
    // The node never answers this request, so only the limit of 100 ms ends the wait. Both
    // creations have been answered by then.
    node.route("GET", snapshot_path, NodeReply::hanging());
    const Contour before = contour("node");
    auto reply = link("node", 4, "https://b.example", "Page");
    EXPECT_EQ(reply.status, 200u);
    // A refresh that fails does not undo the creations or turn them into an error. The reply says
    // saved, and cache_synced false tells that the cached contour does not show the new records
    // yet.
    EXPECT_EQ(reply.body, R"({"cache_synced":false,"entry":{"id":77},"resource":{"id":41},"saved":true})");
    EXPECT_EQ(contour("node"), before);
}

TEST_F(LinkedResourceTest, AFailedVaultSaveLeavesFileAndPayloadAsTheyWere) {
    node.route("POST", std::string(resources_path), NodeReply::json(201, R"({"id":41})"));
    node.route("POST", "/api/resources/41/entries", NodeReply::json(201, R"({"id":77})"));
    Snapshot refreshed = cached_tree();
    refreshed.revision = 9;
    node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(refreshed)));
    // Saves are broken only after the seed, which needs a working one, and before the state to
    // compare with is recorded.
    break_saves();
    const std::string before = vault_bytes();
    const VaultData payload_before = payload();

    auto local = link("local", 4, "https://b.example", "Page");
    EXPECT_EQ(local.status, 400u);
    // Only the beginning of the message is compared; the detail after the colon is left open.
    EXPECT_TRUE(local.body.starts_with(R"({"error":"cannot access vault file: )")) << local.body;
    auto remote = link("node", 4, "https://b.example", "Page");
    // On the node the records exist whatever happens to the file here, so the reply still says
    // saved and reports only the cache as behind. The local request has no such copy and fails as
    // a whole.
    EXPECT_EQ(remote.body, R"({"cache_synced":false,"entry":{"id":77},"resource":{"id":41},"saved":true})");

    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(payload(), payload_before);
}

TEST_F(LinkedResourceTest, BodiesAreReadWithinTheDefaultLimit) {
    // The members may also come as an array without names, read in the order profile, source,
    // origin, title.
    auto positional = bridge->post("/api/v1/linked-resource", R"(["local",4,"https://b.example","Page"])");
    EXPECT_EQ(positional.status, 200u) << positional.body;
    expect_default_body_limit("/api/v1/linked-resource");
}

}  // namespace
}  // namespace quorvane::test
