/*
 * Runs resource imports and catalogue copies against an in-memory store, its vault file and HTTPS
 * test nodes, and compares the answer text with what was stored or sent. An import goes from a
 * JSON document through the checks to either the local contour or the remote node, and ends in a
 * receipt bound to its operation id. A copy first asks the destination for a receipt, then takes a
 * bundle from the source and posts it to the destination. Both can be repeated with the same
 * operation id, so many tests run one call twice and look at what did not happen again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "commands/catalog_copy_cmds.hpp"
#include "commands/profile_cmds.hpp"
#include "commands/resource_import_cmds.hpp"
#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;
using json::JsonValue;

// Has the accepted form of an operation id. The fault cases show that 31 characters or capital
// letters are refused.
const std::string op_id(32, 'a');

// A document for environment 1 and template 7, with `resources` as given.
std::string document(const std::string& resources, const std::string& operation = op_id,
                     const std::string& target = R"({"kind":"environment","id":1})") {
    // The parts are joined as raw text, not built as JSON values, so a test can pass in resources
    // or a target that the importer must refuse.
    return R"({"operation_id":")" + operation + R"(","target":)" + target + R"(,"template_id":700,"resources":)" +
           resources + "}";
}
// Two resources with three accounts between them. The first account has no name and a padded
// login, which shows both the trimming and the login standing in for the name; its 30 days give
// the expiry date checked below.
const std::string two_resources =
    R"([{"name":"a","data":{"host":"h"},"accounts":[{"username":" root ","password":"p1","password_period_days":30}]},)"
    R"({"name":"b","data":{"host":"h"},"accounts":[{"name":"x","username":"u"},{"username":"v"}]}])";

// A local profile with environment 1, template 7 (fields host required, port, hosts, and an entry field),
// resources 3 and 7; and a remote profile "r1" with the same cached contour.
class ImportCommandsTest : public NodeFixture {
protected:
    // Builds the local contour first, then copies its snapshot to "r1", so both profiles check a
    // document against the same environments, folders and templates. The save at the end gives
    // later tests a vault file to compare with.
    ImportCommandsTest() {
        local = create_local_profile(state, "Мой").value().at("id").get<std::string>();
        store_remote("r1");
        // The guard is held to the end of the constructor, because the snapshot reference below
        // points into the store it protects.
        auto guard = store();
        Snapshot& snapshot = guard->data.contours.at(local).edit().snapshot;
        snapshot.environments.push_back(Environment{.id = 1, .project_id = 1, .name = "prod"});
        snapshot.folders.push_back(Folder{.id = 4, .environment_id = 1, .name = "f"});
        snapshot.templates.push_back(
            Template{.id = 700,
                     .slug = "ssh",
                     .kind = TemplateKind::custom,
                     .schema_json = JsonValue::parse(R"([{"name":"host","type":"text","required":true},
                {"name":"hosts","type":"text"},{"name":"login","type":"text","scope":"entry"}])")});
        snapshot.resources.push_back(Resource{.id = 3, .environment_id = 1, .name = "old"});
        // The greatest resource id is 7, so the next import starts at 8. This resource shares the
        // name "a" with an imported one but sits in environment 2, so it must not count as a
        // duplicate in environment 1.
        snapshot.resources.push_back(Resource{.id = 7, .environment_id = 2, .name = "a"});
        guard->data.contours["r1"] = Contour{.revision = 4, .snapshot = snapshot};
        // Revision 9 matches the receipts of the remote test, while the cached contour starts at
        // 4.
        Snapshot refreshed = snapshot;  // what the node answers after an import
        refreshed.revision = 9;
        node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(refreshed)));
        EXPECT_TRUE(save_vault_file(*guard));
    }
    // Gives the answer or the error as one string, so success and refusal are compared in the same
    // way.
    std::string import(const std::string& profile, const std::string& text) {
        return StoreFixture::text(import_resources(state, profile, text, {.session = limits}));
    }
    const Snapshot& local_snapshot() { return store()->data.contours.at(local)->snapshot; }
    std::string local;
};

TEST_F(ImportCommandsTest, ALocalImportStoresNewIdsUnderOneStampAndKeepsAReceipt) {
    // Read before the import, since the receipt must carry exactly one revision more, however many
    // resources and accounts are added.
    const std::int64_t revision = store()->data.contours.at(local)->revision;
    *now = fixed_time();
    const std::string receipt = import(local, document(two_resources));
    // Ids continue after the greatest one in the contour: 7 is taken, so the two resources get 8
    // and 9.
    EXPECT_EQ(receipt, R"({"operation_id":")" + op_id + R"(","resource_ids":[8,9],"revision":)" +
                           std::to_string(revision + 1) + "}");
    auto guard = store();
    const Snapshot& snapshot = guard->data.contours.at(local)->snapshot;
    ASSERT_EQ(snapshot.entries.size(), 3u);
    EXPECT_EQ(snapshot.entries[0].id, 1);
    // The document gives no name here, only the login " root ", so the trimmed login becomes the
    // name.
    EXPECT_EQ(snapshot.entries[0].name, "root");
    EXPECT_EQ(snapshot.entries[0].resource_id, 8);
    // 30 days after 2026-03-05: March has 31 days, so day 35 is 4 April.
    EXPECT_EQ(snapshot.entries[0].expires_at, "2026-04-04");
    EXPECT_EQ(snapshot.entries[2].resource_id, 9);
    // Every account carries the same creation time as the resource below, so one import reads as
    // one event.
    for (const Entry& entry : snapshot.entries) EXPECT_EQ(entry.created_at, "2026-03-05T07:08:09+00:00");
    EXPECT_EQ(snapshot.resources.back().created_at, "2026-03-05T07:08:09+00:00");
    EXPECT_EQ(snapshot.revision, revision + 1);
    // Looks at the reopened store, because a receipt held only in memory would not protect a
    // repeat after a restart.
    EXPECT_EQ(reopened().resource_import_receipts.size(), 1u);
}

TEST_F(ImportCommandsTest, ARepeatAnswersTheFirstReceiptAndAChangedOrBrokenOneIsRefused) {
    const std::string first = import(local, document(two_resources));
    // Moves the contour on, so a receipt built afresh would show another revision. The repeat must
    // return the first receipt word for word.
    store()->data.contours.at(local).edit().revision += 5;  // later edits
    // Spaces and line breaks around the document do not make it a different one.
    EXPECT_EQ(import(local, " " + document(two_resources) + "\n"), first);
    // Resources 3 and 7 plus the imported 8 and 9; a second import would have made six.
    EXPECT_EQ(local_snapshot().resources.size(), 4u);

    std::string changed = two_resources;
    // One changed password under the same operation id is enough for a refusal, so an id cannot be
    // reused for other data.
    changed.replace(changed.find("p1"), 2, "p2");
    EXPECT_EQ(import(local, document(changed)), "INVALID_IMPORT: Данные повторного импорта изменились");

    // The receipt still names resource 9, which is now gone. Repeating the old answer would
    // promise a resource that no longer exists, so the import is refused.
    std::erase_if(store()->data.contours.at(local).edit().snapshot.resources,
                  [](const Resource& r) { return r.id == 9; });
    EXPECT_EQ(import(local, document(two_resources)), "INVALID_IMPORT: Результат импорта изменился: ресурс удалён");

    // A number in place of a receipt object must lead to an error text and not to a fresh import.
    store()->data.resource_import_receipts.begin()->second = JsonValue(5);
    EXPECT_EQ(import(local, document(two_resources)), "INVALID_IMPORT: Повреждена квитанция импорта");
}

TEST_F(ImportCommandsTest, NoIdPastTheEndOfTheRangeIsGivenOut) {
    const std::int64_t last = std::numeric_limits<std::int64_t>::max();
    // The first case leaves no resource id after the greatest. The second leaves one, but the
    // document needs two. In the third the resources would fit and the account ids run out, so
    // both ranges have to be checked before anything is added.
    const std::function<void(Snapshot&)> fills[] = {
        [&](Snapshot& s) { s.resources.push_back(Resource{.id = last, .environment_id = 1, .name = "end"}); },
        [&](Snapshot& s) { s.resources.push_back(Resource{.id = last - 1, .environment_id = 1, .name = "end"}); },
        [&](Snapshot& s) { s.entries.push_back(Entry{.id = last, .resource_id = 3, .name = "end"}); },
    };
    for (const auto& fill : fills) {
        fill(store()->data.contours.at(local).edit().snapshot);
        // A copy of the whole contour, so a resource added before the account ids ran out would
        // show up as a difference.
        const Contour before = store()->data.contours.at(local);
        EXPECT_EQ(import(local, document(two_resources)), "INVALID_IMPORT: нет свободного идентификатора");
        EXPECT_EQ(store()->data.contours.at(local), before);
        // Takes the filler out again by its name, so the next case starts from the original
        // contour and fails for its own reason only.
        std::erase_if(store()->data.contours.at(local).edit().snapshot.resources,
                      [](const Resource& r) { return r.name == "end"; });
        std::erase_if(store()->data.contours.at(local).edit().snapshot.entries,
                      [](const Entry& e) { return e.name == "end"; });
    }
    // The same document goes in once the ids are free, so the refusals above came from the range
    // and left nothing that blocks a retry.
    EXPECT_TRUE(import(local, document(two_resources)).starts_with(R"({"operation_id")"));
}

TEST_F(ImportCommandsTest, AFailedSaveLeavesPayloadFileAndReceiptsAsBefore) {
    // The file bytes and the contour are both taken before saving is broken, since a failed import
    // has to leave disk and memory alike.
    const Bytes file = vault_bytes();
    const Contour before = store()->data.contours.at(local);
    break_saves();
    const std::string failed = import(local, document(two_resources));
    EXPECT_TRUE(failed.starts_with("INVALID_IMPORT: cannot access vault file: ")) << failed;
    EXPECT_EQ(store()->data.contours.at(local), before);
    // A receipt left behind here would make the retry below answer as if the import had been done.
    EXPECT_TRUE(store()->data.resource_import_receipts.empty());
    EXPECT_EQ(vault_bytes(), file);
    mend_saves();
    // The same operation id works once saving is possible again, so a failed attempt does not use
    // it up.
    EXPECT_TRUE(import(local, document(two_resources)).starts_with(R"({"operation_id")"));
}

TEST_F(ImportCommandsTest, TheDocumentIsCheckedBeforeAnythingIsStoredOrSent) {
    struct Case {
        std::string text;
        std::string answer;
    };
    // Positions in the messages count from 1, so this names the first account of the first
    // resource.
    const std::string account_fault =
        "INVALID_IMPORT: resources[1].accounts[1]: проверьте имя, логин, OTP и срок действия";
    // The column equals the number of characters read before the fault: the first text breaks off
    // after 19, and in the second five stand before the x. Names are compared after trimming, so "
    // a " and "a" clash. The field "login" exists in the template but has entry scope, so resource
    // data may not hold it; null data and an empty required host fail with the same text. The
    // lower-case OTP secret and the kind "Folder" show that letter case matters.
    const Case cases[] = {
        {R"({"operation_id":"x")", "INVALID_IMPORT: Некорректный JSON: строка 1, столбец 19"},
        {"{\"ab\"x", "INVALID_IMPORT: Некорректный JSON: строка 1, столбец 5"},
        {document(two_resources).insert(1, R"("extra":1,)"), ""},
        {document(two_resources, std::string(31, 'a')), "INVALID_IMPORT: Некорректный идентификатор импорта"},
        {document(two_resources, std::string(32, 'A')), "INVALID_IMPORT: Некорректный идентификатор импорта"},
        {document("[]"), "INVALID_IMPORT: Допускается 1–1000 ресурсов и до 10000 учёток"},
        {document(two_resources, op_id, R"({"kind":"Folder","id":4})"),
         "INVALID_IMPORT: Не найдено окружение для импорта"},
        {document(two_resources, op_id, R"({"kind":"folder","id":5})"), "INVALID_IMPORT: Не найдена папка"},
        {document(R"([{"name":" a ","data":{"host":"h"}},{"name":"a","data":{"host":"h"}}])"),
         "INVALID_IMPORT: resources[2]: повтор имени ресурса"},
        {document(R"([{"name":"a","data":{"host":"h","hosts":"x"}}])"),
         "INVALID_IMPORT: resources[1].data: поля не соответствуют шаблону"},
        {document(R"([{"name":"a","data":{"host":"h","login":"x"}}])"),
         "INVALID_IMPORT: resources[1].data: поля не соответствуют шаблону"},
        {document(R"([{"name":"a","data":null}])"), "INVALID_IMPORT: resources[1].data: поля не соответствуют шаблону"},
        {document(R"([{"name":"a","data":{"host":""}}])"),
         "INVALID_IMPORT: resources[1].data: поля не соответствуют шаблону"},
        {document(R"([{"name":"","data":{"host":"h"}}])"),
         "INVALID_IMPORT: resources[1].name: имя должно быть 1–200 символов"},
        {document(R"([{"name":"a","data":{"host":"h"},"accounts":[{"name":"","username":"u"}]}])"), account_fault},
        {document(
             R"([{"name":"a","data":{"host":"h"},"accounts":[{"username":"u","otp_secret":"jbswy3dpehpk3pxp"}]}])"),
         account_fault},
        {document(R"([{"name":"a","data":{"host":"h"},"accounts":[{"username":"u"},{"name":" u ","username":"w"}]}])"),
         "INVALID_IMPORT: resources[1].accounts: повтор имени учётки"},
        {document(R"([{"name":"old","data":{"host":"h"}}])"),
         "INVALID_IMPORT: resources[1]: ресурс с таким именем уже существует"},
    };
    const Bytes file = vault_bytes();
    for (const Case& c : cases) {
        const std::string answer = import(local, c.text);
        // An empty expected answer stands for the unknown field, where the text is checked up to
        // the column number but not the number itself.
        if (c.answer.empty()) {
            EXPECT_TRUE(answer.starts_with("INVALID_IMPORT: Некорректный JSON: строка 1, столбец ")) << answer;
        } else {
            EXPECT_EQ(answer, c.answer) << c.text;
        }
    }
    // Compared once after all the cases, so one that wrote to the vault file would show here.
    EXPECT_EQ(vault_bytes(), file);
    // A document for a remote profile passes the same local checks, so a faulty one is refused
    // without a call to the node.
    EXPECT_EQ(import("r1", document("[]")), "INVALID_IMPORT: Допускается 1–1000 ресурсов и до 10000 учёток");
    EXPECT_EQ(import("ghost", document(two_resources)), "Нет синхронизированных данных");
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(ImportCommandsTest, TheSizeLimitComesFirstEvenWhileLocked) {
    std::string exact = document(two_resources);
    // Pads with spaces to 16 * 1024 * 1024 = 16'777'216 bytes. Trailing spaces are valid in JSON,
    // so only the size is put to the test.
    exact.append(16'777'216 - exact.size(), ' ');
    EXPECT_TRUE(import(local, exact).starts_with(R"({"operation_id")"));
    lock_vault_store(*store());
    // One byte over the limit gets the size message although the store is locked; the next line,
    // exactly at the limit, gets as far as the lock. Together they fix the order of the two
    // checks.
    EXPECT_EQ(import(local, exact + " "), "INVALID_IMPORT: JSON превышает 16 MiB");
    EXPECT_EQ(import(local, exact), "vault is locked");
}

TEST_F(ImportCommandsTest, RemoteImportAsksForTheOperationFirst) {
    const std::string status_path = "/api/resource-imports/" + op_id;
    const std::string receipt = R"({"operation_id":")" + op_id + R"(","resource_ids":[40],"revision":9})";
    // A 404 for the status means the node does not know the operation yet, so the document has to
    // be posted.
    node.route("GET", status_path, NodeReply::json(404, R"({"error":"unknown operation"})"));
    node.route("POST", "/api/resource-imports", NodeReply::json(201, receipt));
    EXPECT_EQ(import("r1", document(two_resources)),
              R"({"cache_synced":true,"operation_id":")" + op_id + R"(","resource_ids":[40],"revision":9})");
    // The baseline for the repeat below, which must leave this count at 1.
    EXPECT_EQ(node.count("POST", "/api/resource-imports"), 1u);

    // Now the node knows the operation. Its receipt is used as the answer and nothing is posted,
    // so a lost reply cannot lead to a double import.
    node.route("GET", status_path, NodeReply::json(200, receipt));
    EXPECT_EQ(import("r1", document(two_resources)),
              R"({"cache_synced":true,"operation_id":")" + op_id + R"(","resource_ids":[40],"revision":9})");
    EXPECT_EQ(node.count("POST", "/api/resource-imports"), 1u);

    node.route("GET", status_path, NodeReply::json(404, R"({"error":"unknown operation"})"));
    // A conflict is about the document, so the node's text comes back in the form of an import
    // fault. The 500 below keeps its status number and is reported as a server fault.
    node.route("POST", "/api/resource-imports", NodeReply::json(409, R"({"error":"names taken"})"));
    EXPECT_EQ(import("r1", document(two_resources)), "INVALID_IMPORT: names taken");
    node.route("POST", "/api/resource-imports", NodeReply::json(500, R"({"error":"boom"})"));
    EXPECT_EQ(import("r1", document(two_resources)), "server returned 500: boom");

    node.route("GET", status_path, NodeReply::hanging());
    ImportLimits quick{.session = limits};
    // Cuts the wait to 200 ms. When it runs out the outcome is unknown, so the text asks the user
    // to check the result again and does not call the import failed.
    quick.call.confirmed = std::chrono::milliseconds(200);  // a node that never answers
    EXPECT_EQ(StoreFixture::text(import_resources(state, "r1", document(two_resources), quick)),
              "network error: Импорт не подтверждён. Повторите проверку результата");
}

// Two remote profiles on two HTTPS test nodes: "src" exports, "dst" imports.
class CatalogCopyTest : public NodeFixture {
protected:
    CatalogCopyTest() {
        store_remote("src");
        destination.route("POST", login_path, NodeReply::json(200, R"({"token":"t2","user":{"username":"ann"}})"));
        destination.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(8)));
        auto guard = store();
        // The destination node is started with the same leaf certificate, so its fingerprint is
        // the one the profile must hold.
        Profile profile{"dst", "other", destination.url(), "ann", leaf.fingerprint(), "t0", "pw", ProfileKind::remote};
        // The new profile ends up last in the list, and the test of the same node relies on that
        // when it changes the address of the last profile.
        EXPECT_TRUE(upsert_profile(*guard, std::move(profile)));
    }
    // Asks for environment 4 of "src" to be copied into project 2 of "dst"; the expected bodies
    // and receipts repeat these numbers.
    CopyRequest request(std::string operation = op_id) {
        return {"src", "dst", std::move(operation), "environment", 4, "project", 2};
    }
    std::string copy(const CopyRequest& r) { return text(copy_catalog(state, r, {.session = limits})); }
    std::string status_path() { return "/api/catalog-imports/" + op_id; }

    test::TestNode destination{leaf};
};

TEST_F(CatalogCopyTest, AKnownReceiptSkipsTheExportAndOnlyTheDestinationIsRefreshed) {
    // The destination already has a receipt for this operation, so the copy is done and just the
    // answer and the refresh remain.
    destination.route(
        "GET", status_path(),
        NodeReply::json(200, R"({"operation_id":")" + op_id + R"(","kind":"project","id":2,"revision":8})"));
    EXPECT_EQ(copy(request()),
              R"({"cache_synced":true,"id":2,"kind":"project","operation_id":")" + op_id + R"(","revision":8})");
    EXPECT_TRUE(node.requests().empty());
    // Revision 8 comes from the snapshot route of the destination, so its cached contour was
    // really fetched.
    EXPECT_EQ(store()->data.contours.at("dst")->revision, 8);
    // The source has no contour before the copy, and a copy must not create one as a side effect.
    EXPECT_FALSE(store()->data.contours.contains("src"));
}

TEST_F(CatalogCopyTest, TheBundleTravelsFromTheExportToTheImport) {
    destination.route("GET", status_path(), NodeReply::json(404, R"({"error":"unknown"})"));
    // The smallest bundle: every list is empty, and the target id 4 is the mark by which it is
    // recognised in the import body.
    node.route("POST", "/api/catalog-exports",
               NodeReply::json(200, R"({"version":1,"target":{"kind":"environment","id":4},"project_folders":[],)"
                                    R"("environments":[],"folders":[],"resources":[],"entries":[],"templates":[]})"));
    destination.route(
        "POST", "/api/catalog-imports",
        NodeReply::json(200, R"({"operation_id":")" + op_id + R"(","kind":"project","id":2,"revision":9})"));
    EXPECT_EQ(copy(request()),
              R"({"cache_synced":true,"id":2,"kind":"project","operation_id":")" + op_id + R"(","revision":9})");
    // The export is the last request the source sees, so no refresh of the source follows it.
    EXPECT_EQ(node.requests().back().body, R"({"id":4,"kind":"environment"})");
    // The destination receives other requests besides the import, so the post is searched for by
    // method and path instead of by position.
    auto imported = destination.requests();
    auto post = std::find_if(imported.begin(), imported.end(), [](const NodeRequest& r) {
        return r.method == "POST" && r.target == "/api/catalog-imports";
    });
    // Ends the test if no import was posted, since the next line reads through the iterator.
    ASSERT_NE(post, imported.end());
    auto body = JsonValue::parse(post->body);
    EXPECT_EQ(body.at("destination"), JsonValue::parse(R"({"id":2,"kind":"project"})"));
    EXPECT_EQ(body.at("bundle").at("target").at("id"), 4);
    EXPECT_FALSE(store()->data.contours.contains("src"));
}

TEST_F(CatalogCopyTest, TheSameNodeOrALocalProfileIsRefusedBeforeAnySession) {
    // The address differs from the source's by the trailing slash alone, so the comparison must
    // not be one of plain text.
    store()->data.profiles.back().server_url = node.url() + "/";
    EXPECT_EQ(copy(request()), "Выберите другой удалённый узел");
    const std::string local = create_local_profile(state, "Мой").value().at("id").get<std::string>();
    CopyRequest to_local = request();
    to_local.destination_profile_id = local;
    EXPECT_EQ(copy(to_local), "Выберите другой удалённый узел");
    CopyRequest ghost = request();
    // An unknown profile is reported by its id, not by the text about choosing another node.
    ghost.source_profile_id = "ghost";
    EXPECT_EQ(copy(ghost), "profile ghost not found");
    EXPECT_TRUE(node.requests().empty());
    EXPECT_TRUE(destination.requests().empty());
}

TEST_F(CatalogCopyTest, AShortOperationIdOrASlowExportFailsWithItsNodesPrefix) {
    // The prefix names the node whose step failed. A malformed id already fails on the
    // destination's side, so the source is never asked.
    EXPECT_EQ(copy(request(std::string(31, 'a'))),
              "Узел назначения: invalid server response: invalid copy operation identifier");
    EXPECT_TRUE(node.requests().empty());

    destination.route("GET", status_path(), NodeReply::json(404, R"({"error":"unknown"})"));
    // With the status answered by 404 the copy gets as far as the export, and the hanging source
    // then decides both the error and its prefix.
    node.route("POST", "/api/catalog-exports", NodeReply::hanging());
    CopyLimits quick{.session = limits};
    quick.call.confirmed = std::chrono::milliseconds(200);  // a node that never answers
    EXPECT_EQ(text(copy_catalog(state, request(), quick)),
              "Исходный узел: network error: Копирование не подтверждено. Повторите проверку результата");
    // Without a bundle from the source nothing may be posted to the destination.
    EXPECT_EQ(destination.count("POST", "/api/catalog-imports"), 0u);
}

}  // namespace
}  // namespace quorvane
