// The node calls that carry a time limit of their own (personal sites, authenticators, generated
// passwords, resource import, catalog copy) against a real HTTPS node on 127.0.0.1: the exact method,
// target and body bytes the node receives, the reply as the caller gets it with its fixed texts, one
// sign-in again after a 401 (the table timed_calls, run by every_call_test.cpp with the store calls), and
// every limit shortened (a node that never answers, a changed pin, an answer slower than the session
// client's own limit).

#include "api/client_authenticators.hpp"
#include "api/client_catalog_copy.hpp"
#include "api/client_generated_passwords.hpp"
#include "api/client_sites.hpp"
#include "api/client_transport.hpp"
#include "api/resource_import/remote.hpp"
#include "node_call_cases.hpp"

#include "json/text_writer.hpp"
#include "support/session_support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quorvane::test {
namespace {

// Has the 32 lowercase hexadecimal digits that both status calls demand. The same value serves as
// path segment and as body member, so expected targets and bodies are built from it by
// concatenation.
const std::string operation = "0123456789abcdef0123456789abcdef";
// What the node sends. The readers' output is compared as text, so each sample comes in two
// spellings: this one, and a "_read" twin with the members in alphabetical order.
const std::string site = R"({"id":7,"url":"u","username":"n","created_at":"c","updated_at":"t"})";
const std::string site_read = R"({"created_at":"c","id":7,"updated_at":"t","url":"u","username":"n"})";
const std::string page =
    R"({"sites":[)" + site + R"(],"total":1,"can_write":true,"can_transfer":false,"scope":"personal"})";
const std::string page_read =
    R"({"can_transfer":false,"can_write":true,"scope":"personal","sites":[)" + site_read + R"(],"total":1})";
// The "secret" member is there to be ignored: authenticator_read has no such member, so a secret
// sent back by the node must not show up in the result.
const std::string authenticator = R"({"id":3,"url":"u","name":"n","created_at":"c","updated_at":"t","secret":"S"})";
const std::string authenticator_read = R"({"created_at":"c","id":3,"name":"n","updated_at":"t","url":"u"})";
// The scope and format strings are compared exactly by the call. "PERSONAL", or the same format
// with one trailing blank, is refused in the wrong-shape test below.
const std::string authenticator_page =
    R"({"authenticators":[)" + authenticator + R"(],"total":1,"scope":"personal","format":"totp-sha1-6-30"})";
// Its members already stand in alphabetical order, so the text read back is the same and
// receipt_read is a plain copy.
const std::string receipt = R"({"operation_id":")" + operation + R"(","resource_ids":[4,5],"revision":9})";
const std::string receipt_read = receipt;
// Two things to notice: "extra" is dropped on reading, and the operation_id "x" comes through as
// the node sent it, although the status calls ask for another identifier.
const std::string copy_receipt = R"({"operation_id":"x","kind":"folder","id":6,"revision":10,"extra":1})";
const std::string copy_receipt_read = R"({"id":6,"kind":"folder","operation_id":"x","revision":10})";

// The entry is uneven on purpose for the round trip. It has members that are not written back
// (credential_id, instructions_md, data, source_only) and lacks others, such as password and note,
// that are written with defaults.
const std::string bundle_source =
    R"({"version":1,"target":{"kind":"environment","id":4},"project_folders":[],"environments":[],"folders":[],)"
    R"("resources":[],"templates":[],"entries":[{"id":8,"resource_id":2,"name":"root","username":"r",)"
    R"("created_at":"c","updated_at":"u","credential_id":5,"instructions_md":"#","data":{"a":1},"source_only":true}]})";
// The entry of bundle_source after reading and writing. Absent texts become "", while absent
// auth_source_resource_id and password_period_days become null.
const std::string entry_written =
    R"({"auth_source_resource_id":null,"created_at":"c","expires_at":"","id":8,"name":"root","note":"",)"
    R"("otp_secret":"","password":"","password_period_days":null,"resource_id":2,"updated_at":"u","username":"r"})";
// The bundle as an import body carries it, without autofill_policies because the source has none.
// It must keep starting with "{" and then "entries": the export row in timed_calls cuts that brace
// off with substr(1) and puts an empty policy list in front.
const std::string bundle_written = R"({"entries":[)" + entry_written +
                                   R"(],"environments":[],"folders":[],"project_folders":[],"resources":[],)"
                                   R"("target":{"id":4,"kind":"environment"},"templates":[],"version":1})";

// Parses bundle_source instead of filling the fields by hand, so the import row covers reading and
// writing together: credential_id vanishes on the way and the missing password is sent as "".
CopyBundle bundle_with_entry() {
    auto value = json::read_text<json::JsonValue>(bundle_source);
    auto bundle = read_copy_bundle(*value);
    EXPECT_TRUE(bundle) << bundle.error().text();
    return *bundle;
}

// Gives the account just a username and a password. The "start import" row then shows what is
// filled in: name and password_period_days as null, note, otp_secret and expires_at as "". The
// data keys port and h are sent sorted, as h and port.
ImportRequest small_import() {
    auto request = read_import_request(
        R"({"operation_id":")" + operation +
        R"(","target":{"kind":"folder","id":6},"template_id":2,"resources":[{"name":"db","data":{"port":5432,"h":"x"},)"
        R"("accounts":[{"username":"root","password":"pw"}]}]})");
    EXPECT_TRUE(request) << request.error().text();
    return *request;
}

}  // namespace

// Each row holds a name, the call, the method, the full target with its query, the body (nullopt
// where none is sent), the node's reply and the outcome as text. Outcomes start with "record" or
// "value": a 204 to a delete reads "value null", and a 404 with a JSON body to a status call reads
// "record null", which is a normal result and not an error. It stands outside the unnamed
// namespace because another test file has to link to it.
std::vector<CallCase> timed_calls() {
    auto none = NodeReply::empty(204);
    return {
        {"list sites", call([](auto& s) { return api_list_sites_page(s, 0); }), "GET", "/api/sites?limit=200&offset=0",
         std::nullopt, NodeReply::json(200, page), "record " + page_read},
        {"list sites from 400", call([](auto& s) { return api_list_sites_page(s, 400); }), "GET",
         "/api/sites?limit=200&offset=400", std::nullopt, NodeReply::json(200, page), "record " + page_read},
        {"update site without password",
         call([](auto& s) { return api_update_site(s, 7, {.url = "u", .username = "n", .updated_at = "t"}); }), "PUT",
         "/api/sites/7", R"({"password":null,"updated_at":"t","url":"u","username":"n"})", NodeReply::json(200, site),
         "record " + site_read},
        {"update site with password", call([](auto& s) {
             // The values go in the order url, username, password, updated_at. The quote inside
             // the password checks escaping: p"w has to arrive as p\"w in the JSON body. The row
             // before leaves the password out, and the body then says null instead of dropping the
             // member.
             return api_update_site(s, 7, {"u", "n", "p\"w", "t"});
         }),
         "PUT", "/api/sites/7", R"({"password":"p\"w","updated_at":"t","url":"u","username":"n"})",
         NodeReply::json(200, site), "record " + site_read},
        {"transfer site", call([](auto& s) {
             // In field order these are environment_id, name and updated_at. The reply is passed
             // on as plain JSON, hence "value" in the expected text.
             return api_transfer_site(s, 7, {4, "db", "t"});
         }),
         "POST", "/api/sites/7/transfer", R"({"environment_id":4,"name":"db","updated_at":"t"})",
         NodeReply::json(200, R"({"resource_id":12})"), R"(value {"resource_id":12})"},
        {"delete site", call([](auto& s) { return api_delete_site(s, -5); }), "DELETE", "/api/sites/-5", std::nullopt,
         none, "value null"},
        {"site credentials", call([](auto& s) { return api_site_credentials(s, 7); }), "GET",
         "/api/sites/7/credentials", std::nullopt, NodeReply::json(200, R"({"username":"n","password":"p"})"),
         R"(value {"password":"p","username":"n"})"},
        {"list authenticators", call([](auto& s) { return api_list_authenticators(s); }), "GET", "/api/authenticators",
         std::nullopt, NodeReply::json(200, authenticator_page),
         R"(record {"authenticators":[)" + authenticator_read +
             R"(],"format":"totp-sha1-6-30","scope":"personal","total":1})"},
        {"create authenticator",
         call([](auto& s) { return api_create_authenticator(s, {.url = "https://a", .name = "A", .secret = "JBSW"}); }),
         "POST", "/api/authenticators", R"({"name":"A","secret":"JBSW","url":"https://a"})",
         NodeReply::json(201, authenticator), "record " + authenticator_read},
        {"delete authenticator", call([](auto& s) { return api_delete_authenticator(s, -5); }), "DELETE",
         "/api/authenticators/-5", std::nullopt, NodeReply::json(200, "[1]"), "value [1]"},
        {"save generated passwords",
         call([](auto& s) { return api_save_generated_passwords(s, {.passwords = {"a"}, .comment = std::nullopt}); }),
         "POST", "/api/generated-passwords", R"({"comment":null,"passwords":["a"]})",
         NodeReply::json(200, R"([{"id":1,"password":"a","created_at":"c"},[2,"b","note","d"]])"),
         R"(record [{"comment":null,"created_at":"c","id":1,"password":"a"},{"comment":"note","created_at":"d","id":2,"password":"b"}])"},
        {"save no generated password",
         call([](auto& s) { return api_save_generated_passwords(s, {.passwords = {}, .comment = "c"}); }), "POST",
         "/api/generated-passwords", R"({"comment":"c","passwords":[]})", NodeReply::json(200, "[]"), "record []"},
        {"delete generated password", call([](auto& s) { return api_delete_generated_password(s, -5); }), "DELETE",
         "/api/generated-passwords/-5", std::nullopt, none, "value null"},
        {"start import", call([](auto& s) { return api_start_resource_import(s, small_import()); }), "POST",
         "/api/resource-imports",
         R"({"operation_id":")" + operation +
             R"(","resources":[{"accounts":[{"expires_at":"","name":null,"note":"","otp_secret":"","password":"pw",)"
             R"("password_period_days":null,"username":"root"}],"data":{"h":"x","port":5432},"name":"db"}],)"
             R"("target":{"id":6,"kind":"folder"},"template_id":2})",
         NodeReply::json(201, R"([")" + operation + R"(",[4,5],9])"), "record " + receipt_read},
        {"import status", call([](auto& s) { return api_resource_import_status(s, operation); }), "GET",
         "/api/resource-imports/" + operation, std::nullopt, NodeReply::json(200, receipt), "record " + receipt_read},
        {"import status unknown", call([](auto& s) { return api_resource_import_status(s, operation); }), "GET",
         "/api/resource-imports/" + operation, std::nullopt, NodeReply::json(404, R"({"error":"not found"})"),
         "record null"},
        {"export catalog", call([](auto& s) { return api_export_catalog(s, "environment", 4); }), "POST",
         "/api/catalog-exports", R"({"id":4,"kind":"environment"})", NodeReply::json(200, bundle_source),
         R"(record {"autofill_policies":[],)" + bundle_written.substr(1)},
        {"import catalog", call([](auto& s) {
             // The identifier is deliberately not hexadecimal. The import sends it unchanged,
             // whereas the two status calls refuse such a value before sending, because there it
             // becomes part of the path.
             return api_import_catalog(s, "NOT-HEX", CopyTarget{"project", 2}, bundle_with_entry());
         }),
         "POST", "/api/catalog-imports",
         R"({"bundle":)" + bundle_written + R"(,"destination":{"id":2,"kind":"project"},"operation_id":"NOT-HEX"})",
         NodeReply::json(200, copy_receipt), "record " + copy_receipt_read},
        {"catalog import status", call([](auto& s) { return api_catalog_import_status(s, operation); }), "GET",
         "/api/catalog-imports/" + operation, std::nullopt, NodeReply::json(200, copy_receipt),
         "record " + copy_receipt_read},
        {"catalog import status unknown", call([](auto& s) { return api_catalog_import_status(s, operation); }), "GET",
         "/api/catalog-imports/" + operation, std::nullopt, NodeReply::json(404, R"({"error":"no such operation"})"),
         "record null"},
    };
}

namespace {

// GoogleTest builds a new fixture object for each test, so routes, recorded requests and a
// replaced certificate do not carry over from one test to the next.
class TimedCallsTest : public ::testing::Test {
protected:
    // Must stay declared before node: members are initialised in declaration order, and node is
    // constructed from this certificate.
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
};

// One reply and the text the caller must get for it. Unlike the rows of timed_calls it says
// nothing about the request that was sent.
struct ReplyCase {
    const char* name;
    Call run;
    std::string method;
    // The path without a query. The list call asks for /api/sites?limit=200&offset=0 and is still
    // answered by the route for /api/sites.
    std::string path;
    NodeReply reply;
    std::string expected;
};

// Shared by two families: malformed replies to the authenticator calls end in the sites text as
// well.
const char* const sites_invalid = "invalid server response: Invalid sites response";
// In English: the node does not support import, update the server API. Callers get it for import
// receipts that cannot be read, including an empty 204.
const char* const import_unsupported = "invalid server response: Узел не поддерживает импорт: обновите server API";
// The same wording for copying. Besides unreadable bundles and receipts it covers an HTML 404 or
// 405 from the export route and an HTML 404 from the copy status route.
const char* const copy_unsupported = "invalid server response: Узел не поддерживает копирование: обновите server API";

// Cuts the closing brace off bundle_source, then adds a comma, the member and a new brace. The
// argument must be a whole member such as "users":[], with no comma of its own. The comma is valid
// because bundle_source already has members.
std::string bundle_with(const std::string& member) {
    return bundle_source.substr(0, bundle_source.size() - 1) + "," + member + "}";
}

// Each family turns a well-formed JSON reply of the wrong shape into one fixed text, while an
// error status with a JSON "error" member keeps the node's own words. A few accepted replies stand
// among the refused ones to mark the border.
TEST_F(TimedCallsTest, RepliesOfTheWrongShapeGiveTheirFamilysFixedText) {
    auto session = node_session(node, certificate);
    // A page may be an object or an array of its five values, so [[],0,false,false,"personal"] is
    // read while a bare list of sites is not. One bad site refuses the whole page. The scope is
    // case-sensitive: "Personal" gives a text of its own.
    auto list = call([](auto& s) { return api_list_sites_page(s, 0); });
    // The edit must return the site, so an empty 204 counts as an invalid reply here although it
    // is a success for a delete. A 409 with {"error":"stale"} becomes "server returned 409:
    // stale".
    auto update = call([](auto& s) { return api_update_site(s, 7, {"u", "n", std::nullopt, "t"}); });
    // A wrong scope or format means an unsupported API. A wrong total is a malformed reply
    // instead: -1 and 2.5 both end in the sites text.
    auto authenticators = call([](auto& s) { return api_list_authenticators(s); });
    // An authenticator in array form needs five values. [3,"u","n","c"] has four, so it is
    // refused.
    auto create = call([](auto& s) { return api_create_authenticator(s, {"u", "n", "S"}); });
    // An object may leave out comment, which then reads as null. An array cannot skip it, because
    // its values are told apart by position: [2,"b","note","d"] is read and [1,"a","c"] is
    // refused. One row without an id refuses the whole list.
    auto save = call([](auto& s) { return api_save_generated_passwords(s, {{"a"}, std::nullopt}); });
    // A 404 is an ordinary server error when starting an import. The status call is the one that
    // reads a JSON 404 as an unknown operation.
    auto start = call([](auto& s) { return api_start_resource_import(s, small_import()); });
    // A 404 means "unknown operation" just when its body is JSON. An HTML 404 gives "server
    // returned HTTP 404 instead of JSON", and a 500 keeps the node's error text.
    auto status = call([](auto& s) { return api_resource_import_status(s, operation); });
    // The version must be a whole number up to 255: 255 is read, 256 and 1.0 are refused. Unknown
    // members of the bundle or its target refuse it, though unknown members of an entry are
    // dropped. autofill_policies may be missing but not null. In array form it comes first, before
    // the version, so nine elements are read and eight are refused.
    auto exported = call([](auto& s) { return api_export_catalog(s, "folder", 6); });
    // Differs from the import status call: an HTML 404 here means copying is unsupported. A 405
    // with a JSON error keeps the node's words.
    auto copy_status = call([](auto& s) { return api_catalog_import_status(s, operation); });
    // The bundle is empty because these rows test how the reply is read. An HTML 500 is not taken
    // for a missing feature, as an HTML 404 or 405 is for the export.
    auto imported = call([](auto& s) { return api_import_catalog(s, operation, {"folder", 1}, CopyBundle{}); });
    const std::string status_path = "/api/resource-imports/" + operation;
    const std::string copy_status_path = "/api/catalog-imports/" + operation;
    // Shorthand for status 200. Rows about other statuses or non-JSON bodies call NodeReply
    // directly.
    auto json = [](const std::string& body) { return NodeReply::json(200, body); };
    // Neighbouring rows usually differ in one detail, so a failure points to one rule. Keep that
    // when adding a row: start from a reply that is accepted and change a single thing.
    const ReplyCase cases[] = {
        {"page without can_transfer", list, "GET", "/api/sites",
         json(R"({"sites":[],"total":0,"can_write":true,"scope":"personal"})"), sites_invalid},
        {"page as a list of sites", list, "GET", "/api/sites", json("[" + site + "]"), sites_invalid},
        {"page whose third site lacks updated_at", list, "GET", "/api/sites",
         json(R"({"sites":[)" + site + "," + site +
              R"(,{"id":9,"url":"u","username":"n","created_at":"c"}],)"
              R"("total":3,"can_write":true,"can_transfer":true,"scope":"personal"})"),
         sites_invalid},
        {"page of another scope", list, "GET", "/api/sites",
         json(R"({"sites":[],"total":0,"can_write":true,"can_transfer":true,"scope":"Personal"})"),
         "invalid server response: Server does not support personal sites"},
        {"empty personal page", list, "GET", "/api/sites", json(R"([[],0,false,false,"personal"])"),
         R"(record {"can_transfer":false,"can_write":false,"scope":"personal","sites":[],"total":0})"},
        {"edit answered 204", update, "PUT", "/api/sites/7", NodeReply::empty(204), sites_invalid},
        {"edit answered with the node's error", update, "PUT", "/api/sites/7",
         NodeReply::json(409, R"({"error":"stale"})"), "server returned 409: stale"},
        {"authenticator format with a blank", authenticators, "GET", "/api/authenticators",
         json(R"({"authenticators":[],"total":0,"scope":"personal","format":"totp-sha1-6-30 "})"),
         "invalid server response: Unsupported authenticator API"},
        {"authenticator scope in capitals", authenticators, "GET", "/api/authenticators",
         json(R"({"authenticators":[],"total":0,"scope":"PERSONAL","format":"totp-sha1-6-30"})"),
         "invalid server response: Unsupported authenticator API"},
        {"authenticator total -1", authenticators, "GET", "/api/authenticators",
         json(R"({"authenticators":[],"total":-1,"scope":"personal","format":"totp-sha1-6-30"})"), sites_invalid},
        {"authenticator total 2.5", authenticators, "GET", "/api/authenticators",
         json(R"({"authenticators":[],"total":2.5,"scope":"personal","format":"totp-sha1-6-30"})"), sites_invalid},
        {"authenticator list 204", authenticators, "GET", "/api/authenticators", NodeReply::empty(204), sites_invalid},
        {"created authenticator of four", create, "POST", "/api/authenticators", json(R"([3,"u","n","c"])"),
         sites_invalid},
        {"generated passwords as an object", save, "POST", "/api/generated-passwords", json(R"({"id":1})"),
         "invalid server response: Invalid generated password response"},
        {"generated passwords 204", save, "POST", "/api/generated-passwords", NodeReply::empty(204),
         "invalid server response: Invalid generated password response"},
        {"generated password without id", save, "POST", "/api/generated-passwords",
         json(R"([{"id":1,"password":"a","created_at":"c"},{"password":"b","created_at":"c"}])"),
         "invalid server response: Invalid generated password response"},
        {"generated password of three", save, "POST", "/api/generated-passwords", json(R"([[1,"a","c"]])"),
         "invalid server response: Invalid generated password response"},
        {"receipt without revision", start, "POST", "/api/resource-imports",
         json(R"({"operation_id":"x","resource_ids":[]})"), import_unsupported},
        {"receipt 204", start, "POST", "/api/resource-imports", NodeReply::empty(204), import_unsupported},
        {"receipt with a member more", start, "POST", "/api/resource-imports",
         json(R"({"operation_id":"x","resource_ids":[1],"revision":2,"at":"now"})"),
         R"(record {"operation_id":"x","resource_ids":[1],"revision":2})"},
        {"import start answered 404", start, "POST", "/api/resource-imports",
         NodeReply::json(404, R"({"error":"no route"})"), "server returned 404: no route"},
        {"import status 404 as HTML", status, "GET", status_path, NodeReply::text(404, "<html>not found</html>"),
         "server returned HTTP 404 instead of JSON"},
        {"import status 500", status, "GET", status_path, NodeReply::json(500, R"({"error":"down"})"),
         "server returned 500: down"},
        {"bundle version 256", exported, "POST", "/api/catalog-exports",
         json(R"({"version":256,"target":{"kind":"folder","id":6},"project_folders":[],"environments":[],)"
              R"("folders":[],"resources":[],"entries":[],"templates":[]})"),
         copy_unsupported},
        {"bundle version 1.0", exported, "POST", "/api/catalog-exports",
         json(R"({"version":1.0,"target":{"kind":"folder","id":6},"project_folders":[],"environments":[],)"
              R"("folders":[],"resources":[],"entries":[],"templates":[]})"),
         copy_unsupported},
        {"bundle version 255", exported, "POST", "/api/catalog-exports",
         json(R"({"version":255,"target":{"kind":"folder","id":6},"project_folders":[],"environments":[],)"
              R"("folders":[],"resources":[],"entries":[],"templates":[]})"),
         R"(record {"autofill_policies":[],"entries":[],"environments":[],"folders":[],"project_folders":[],)"
         R"("resources":[],"target":{"id":6,"kind":"folder"},"templates":[],"version":255})"},
        {"bundle with an unknown member", exported, "POST", "/api/catalog-exports", json(bundle_with(R"("users":[])")),
         copy_unsupported},
        {"bundle target with an unknown member", exported, "POST", "/api/catalog-exports",
         json(R"({"version":1,"target":{"kind":"folder","id":6,"name":"x"},"project_folders":[],"environments":[],)"
              R"("folders":[],"resources":[],"entries":[],"templates":[]})"),
         copy_unsupported},
        {"bundle with autofill null", exported, "POST", "/api/catalog-exports",
         json(bundle_with(R"("autofill_policies":null)")), copy_unsupported},
        {"bundle of eight elements", exported, "POST", "/api/catalog-exports",
         json(R"([1,{"kind":"folder","id":6},[],[],[],[],[],[]])"), copy_unsupported},
        {"bundle of nine elements", exported, "POST", "/api/catalog-exports",
         json(R"([[],1,{"kind":"folder","id":6},[],[],[],[],[],[]])"),
         R"(record {"autofill_policies":[],"entries":[],"environments":[],"folders":[],"project_folders":[],)"
         R"("resources":[],"target":{"id":6,"kind":"folder"},"templates":[],"version":1})"},
        {"bundle whose entry its record refuses", exported, "POST", "/api/catalog-exports",
         json(R"({"version":1,"target":{"kind":"folder","id":6},"project_folders":[],"environments":[],)"
              R"("folders":[],"resources":[],"entries":[{"id":"8"}],"templates":[]})"),
         copy_unsupported},
        {"export 204", exported, "POST", "/api/catalog-exports", NodeReply::empty(204), copy_unsupported},
        {"export 404 as HTML", exported, "POST", "/api/catalog-exports", NodeReply::text(404, "<html></html>"),
         copy_unsupported},
        {"export 405 as HTML", exported, "POST", "/api/catalog-exports", NodeReply::text(405, "<html></html>"),
         copy_unsupported},
        {"export 404 as JSON", exported, "POST", "/api/catalog-exports", NodeReply::json(404, R"({"error":"gone"})"),
         "server returned 404: gone"},
        {"export 200 as HTML", exported, "POST", "/api/catalog-exports", NodeReply::text(200, "<html></html>"),
         "server returned HTTP 200 instead of JSON"},
        {"import 500 as HTML", imported, "POST", "/api/catalog-imports", NodeReply::text(500, "<html></html>"),
         "server returned HTTP 500 instead of JSON"},
        {"copy receipt without id", imported, "POST", "/api/catalog-imports",
         json(R"({"operation_id":"x","kind":"folder","revision":10})"), copy_unsupported},
        {"copy status 405 as JSON", copy_status, "GET", copy_status_path,
         NodeReply::json(405, R"({"error":"method not allowed"})"), "server returned 405: method not allowed"},
        {"copy status 404 as HTML", copy_status, "GET", copy_status_path, NodeReply::text(404, "<html></html>"),
         copy_unsupported},
    };
    for (const auto& c : cases) {
        // The comparison below is the same statement for each row, so the trace is what names the
        // failing one.
        SCOPED_TRACE(c.name);
        // Set inside the loop, right before the call, because many rows share a method and path
        // and each needs its own reply in force.
        node.route(c.method, c.path, c.reply);
        EXPECT_EQ(c.run(session), c.expected);
    }
}

// Exports a bundle and imports it again, once without policies and once with them. The result
// printed for a caller shows an empty autofill_policies list, but the import body must leave the
// member out.
TEST_F(TimedCallsTest, ABundleWithoutAutofillPoliciesTravelsWithoutThem) {
    auto session = node_session(node, certificate);
    node.route("POST", "/api/catalog-exports", NodeReply::json(200, bundle_source));
    node.route("POST", "/api/catalog-imports", NodeReply::json(200, copy_receipt));
    auto bundle = run_awaitable(api_export_catalog(session, "environment", 4));
    // Has to be an ASSERT: the following lines dereference the result, which holds no bundle after
    // a failure.
    ASSERT_TRUE(bundle) << bundle.error().text();
    EXPECT_TRUE(bundle->autofill_policies.empty());
    ASSERT_TRUE(run_awaitable(api_import_catalog(session, operation, {"project", 2}, std::move(*bundle))));
    // The import was the last request, so back() is its body. It is compared whole, which proves
    // that no autofill_policies member was added.
    EXPECT_EQ(node.requests().back().body, R"({"bundle":)" + bundle_written +
                                               R"(,"destination":{"id":2,"kind":"project"},"operation_id":")" +
                                               operation + R"("})");

    // With policies, they travel first.
    std::string policies = R"("autofill_policies":[{"kind":"site","record_id":3,"rules":[{"url":"u","mode":"exact"}],)"
                           R"("updated_at":"t","extra":0}])";
    // Replaces the export reply, while the import route set above stays in force. The policy
    // carries an unknown "extra" and a rule without "subdomains", to show the first dropped and
    // the second filled in.
    node.route("POST", "/api/catalog-exports", NodeReply::json(200, bundle_with(policies)));
    auto with_policies = run_awaitable(api_export_catalog(session, "environment", 4));
    ASSERT_TRUE(with_policies);
    ASSERT_TRUE(run_awaitable(api_import_catalog(session, operation, {"project", 2}, std::move(*with_policies))));
    // A prefix that stops right after the "entries" key, enough to prove that the policies stand
    // before the entries. Inside the rule the keys are sorted and the missing subdomains appear as
    // [].
    const std::string travelled =
        R"({"bundle":{"autofill_policies":[{"kind":"site","record_id":3,)"
        R"("rules":[{"mode":"exact","subdomains":[],"url":"u"}],"updated_at":"t"}],"entries")";
    // Compares as many characters as the prefix has. The rest of the bundle was already checked in
    // full by the first half of the test.
    EXPECT_EQ(node.requests().back().body.substr(0, travelled.size()), travelled);
}

// The identifier becomes part of the request path, so a bad one must end the call locally, with a
// text that tells import from copy.
TEST_F(TimedCallsTest, OperationIdentifiersOtherThan32LowerHexDigitsAreRefusedBeforeSending) {
    auto session = node_session(node, certificate);
    // In order: 31 digits, 33 digits, capitals, a "g" as 32nd character, an accented letter, and
    // nothing. The accented one has 30 digits plus a letter of two bytes in UTF-8, which makes 32
    // bytes: a length check alone would let it through.
    const std::string refused[] = {operation.substr(1),
                                   operation + "0",
                                   "0123456789ABCDEF0123456789ABCDEF",
                                   "0123456789abcdef0123456789abcdeg",
                                   "0123456789abcdef0123456789abcdé",
                                   ""};
    for (const auto& id : refused) {
        SCOPED_TRACE(id);
        EXPECT_EQ(outcome(run_awaitable(api_resource_import_status(session, id))),
                  "invalid server response: invalid import operation identifier");
        EXPECT_EQ(outcome(run_awaitable(api_catalog_import_status(session, id))),
                  "invalid server response: invalid copy operation identifier");
    }
    // Checked once after the loop, so a single request from any identifier or either call fails
    // the test.
    EXPECT_TRUE(node.requests().empty());
}

// Both limits are shortened because the table mixes calls that run under one with calls that run
// under the other. With 15 rows, each waiting its 300 ms, the loop over them takes about 4.5 s.
const CallLimits short_call{.timed = 300ms, .confirmed = 300ms};

// Holds no reply, because the tests choose the node's behaviour themselves: one lets it hang, the
// other changes its certificate.
struct LimitCase {
    const char* name;
    // Takes the limits as an argument, so the same rows run with short_call in one test and with
    // the defaults in another.
    std::function<std::string(const ApiSession&, CallLimits)> run;
    std::string method;
    std::string path;
    std::string expected;
};

// Turns a lambda that starts a call into a function that runs it to the end and gives its outcome
// as text. Each lambda has a type of its own, and std::function is what lets them share a table.
// The lambda is copied into the result, so it outlives the temporary in the row.
template <class Make>
std::function<std::string(const ApiSession&, CallLimits)> limited(Make make) {
    return
        [make](const ApiSession& session, CallLimits limits) { return outcome(run_awaitable(make(session, limits))); };
}

// The expected text depends on the family. The sites, authenticator and password calls share the
// English one; import and copy have their own Russian ones, used for their reads (both status
// calls and the export) as well as for their writes.
std::vector<LimitCase> limited_calls() {
    const std::string timed_out = "network error: Request timed out; check before retrying";
    // In English: the import is not confirmed, repeat the check of the result. It claims neither
    // success nor failure, since the node may have done the work before the limit ran out.
    const std::string import_unconfirmed = "network error: Импорт не подтверждён. Повторите проверку результата";
    const std::string copy_unconfirmed = "network error: Копирование не подтверждено. Повторите проверку результата";
    return {
        {"list sites", limited([](auto& s, auto l) { return api_list_sites_page(s, 0, l); }), "GET", "/api/sites",
         timed_out},
        {"update site", limited([](auto& s, auto l) {
             return api_update_site(s, 7, {"u", "n", "p", "t"}, l);
         }),
         "PUT", "/api/sites/7", timed_out},
        {"transfer site", limited([](auto& s, auto l) {
             return api_transfer_site(s, 7, {1, "n", "t"}, l);
         }),
         "POST", "/api/sites/7/transfer", timed_out},
        {"delete site", limited([](auto& s, auto l) { return api_delete_site(s, 7, l); }), "DELETE", "/api/sites/7",
         timed_out},
        {"site credentials", limited([](auto& s, auto l) { return api_site_credentials(s, 7, l); }), "GET",
         "/api/sites/7/credentials", timed_out},
        {"list authenticators", limited([](auto& s, auto l) { return api_list_authenticators(s, l); }), "GET",
         "/api/authenticators", timed_out},
        {"create authenticator", limited([](auto& s, auto l) {
             return api_create_authenticator(s, {"u", "n", "S"}, l);
         }),
         "POST", "/api/authenticators", timed_out},
        {"delete authenticator", limited([](auto& s, auto l) { return api_delete_authenticator(s, 3, l); }), "DELETE",
         "/api/authenticators/3", timed_out},
        {"save generated passwords", limited([](auto& s, auto l) {
             return api_save_generated_passwords(s, {{"a"}, std::nullopt}, l);
         }),
         "POST", "/api/generated-passwords", timed_out},
        {"delete generated password", limited([](auto& s, auto l) { return api_delete_generated_password(s, 3, l); }),
         "DELETE", "/api/generated-passwords/3", timed_out},
        {"start import", limited([](auto& s, auto l) { return api_start_resource_import(s, small_import(), l); }),
         "POST", "/api/resource-imports", import_unconfirmed},
        {"import status", limited([](auto& s, auto l) { return api_resource_import_status(s, operation, l); }), "GET",
         "/api/resource-imports/" + operation, import_unconfirmed},
        {"export catalog", limited([](auto& s, auto l) { return api_export_catalog(s, "folder", 6, l); }), "POST",
         "/api/catalog-exports", copy_unconfirmed},
        {"import catalog", limited([](auto& s, auto l) {
             return api_import_catalog(s, operation, {"folder", 1}, CopyBundle{}, l);
         }),
         "POST", "/api/catalog-imports", copy_unconfirmed},
        {"catalog import status", limited([](auto& s, auto l) { return api_catalog_import_status(s, operation, l); }),
         "GET", "/api/catalog-imports/" + operation, copy_unconfirmed},
    };
}

// The session keeps its ordinary, much longer limit, so the 300 ms of the call run out first and
// decide the text.
TEST_F(TimedCallsTest, ANodeThatNeverAnswersEndsEachCallWithItsExpiryText) {
    auto session = node_session(node, certificate);
    for (const auto& c : limited_calls()) {
        SCOPED_TRACE(c.name);
        // The node takes the request and never replies, so the expiry of a limit is what ends the
        // call.
        node.route(c.method, c.path, NodeReply::hanging());
        EXPECT_EQ(c.run(session, short_call), c.expected);
    }
}

// Shows the way back after an expired write: ask for the status with the same operation identifier
// instead of sending the write again. Copy comes first, then import.
TEST_F(TimedCallsTest, AWriteLeftUnconfirmedIsFoundLaterByItsStatusCall) {
    auto session = node_session(node, certificate);
    node.route("POST", "/api/catalog-imports", NodeReply::hanging());
    EXPECT_EQ(outcome(run_awaitable(api_import_catalog(session, operation, {"folder", 1}, CopyBundle{}, short_call))),
              "network error: Копирование не подтверждено. Повторите проверку результата");
    node.route("GET", "/api/catalog-imports/" + operation, NodeReply::json(200, copy_receipt));
    // Gets 20 s instead of short_call: this answer is expected to arrive, and a slow machine must
    // not turn it into another expiry.
    EXPECT_EQ(outcome(run_awaitable(api_catalog_import_status(session, operation, {.confirmed = 20s}))),
              "record " + copy_receipt_read);

    node.route("POST", "/api/resource-imports", NodeReply::hanging());
    // small_import carries the same operation identifier that the status call below asks for.
    EXPECT_EQ(outcome(run_awaitable(api_start_resource_import(session, small_import(), short_call))),
              "network error: Импорт не подтверждён. Повторите проверку результата");
    node.route("GET", "/api/resource-imports/" + operation, NodeReply::json(200, receipt));
    EXPECT_EQ(outcome(run_awaitable(api_resource_import_status(session, operation, {.confirmed = 20s}))),
              "record " + receipt_read);
}

// The session is pinned to the first certificate, so the calls, writes included, must fail in the
// TLS handshake before any path, token or body is sent.
TEST_F(TimedCallsTest, AChangedCertificateEndsEachCallBeforeAnyRequest) {
    auto session = node_session(node, certificate);
    // Must come after node_session: the session has to be created for the old certificate for the
    // new one to count as changed.
    node.set_certificate(make_self_signed());
    for (const auto& c : limited_calls()) {
        SCOPED_TRACE(c.name);
        // The empty braces mean default limits, so a short limit cannot expire first and hide the
        // certificate error.
        EXPECT_EQ(c.run(session, {}), "network error: TLS certificate changed");
    }
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(TimedCallsTest, AConfirmedWriteTakesAnAnswerSlowerThanTheSessionClientsOwnLimit) {
    // The session client's limit stands for its 30 s, the call's for its 90 s.
    auto session = node_session(node, certificate, {.limits = {.request = 200ms}});
    // Far above the 800 ms of the delayed answers, so in this test a call that fails was stopped
    // by the session client's 200 ms and not by its own limit.
    const CallLimits long_call{.timed = 20s, .confirmed = 20s};
    // The answer comes after 800 ms, four times the session client's 200 ms. The call can succeed
    // only if its own limit replaces that of the client.
    node.route("GET", "/api/resource-imports/" + operation, NodeReply::json(200, receipt).after(800ms));
    node.route("GET", "/api/catalog-imports/" + operation, NodeReply::json(200, copy_receipt).after(800ms));
    EXPECT_EQ(outcome(run_awaitable(api_resource_import_status(session, operation, long_call))),
              "record " + receipt_read);
    EXPECT_EQ(outcome(run_awaitable(api_catalog_import_status(session, operation, long_call))),
              "record " + copy_receipt_read);
    // A timed call keeps the session client's limit for each request.
    node.route("GET", "/api/authenticators", NodeReply::json(200, authenticator_page).after(800ms));
    // The same 800 ms delay, but this call must fail: its 20 s limit covers the call as a whole,
    // while each request still has to finish within 200 ms.
    auto timed = run_awaitable(api_list_authenticators(session, long_call));
    ASSERT_FALSE(timed);
    // Checks just that the text is not the one for the call's own expiry, which proves that the
    // client's limit for the request struck first.
    EXPECT_NE(timed.error().text(), "network error: Request timed out; check before retrying");
}

// Sequence: the first request is answered 401, the call signs in and gets t1, the repeated request
// hangs, and the limit expires. The failed call must not take the new token down with it, or the
// next call would have to sign in again.
TEST_F(TimedCallsTest, ATokenRenewedInsideAConfirmedWriteStaysInTheSessionAfterItsExpiry) {
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1"})"));
    // A function instead of a fixed reply, because the answer depends on the token: t1 hangs,
    // anything else gets 401 and so forces the renewal.
    node.route("GET", "/api/resource-imports/" + operation, [](const NodeRequest& request) {
        if (request.header("Authorization") == "Bearer t1") return NodeReply::hanging();
        return NodeReply::json(401, R"({"error":"token expired"})");
    });
    auto session = node_session(node, certificate);
    // The 6 s have to cover the refused request, the sign-in and the repeated request. If they ran
    // out before the sign-in finished, the token check below would fail. The test waits them out
    // in full, because the last request never ends by itself.
    EXPECT_EQ(outcome(run_awaitable(api_resource_import_status(session, operation, {.confirmed = 6s}))),
              "network error: Импорт не подтверждён. Повторите проверку результата");
    EXPECT_EQ(current_token(session), "t1");
}

}  // namespace
}  // namespace quorvane::test
