/*
 * Checks which URL a certificate is fetched from, and how certificate records are refreshed and
 * deleted in local and remote profiles. The first test calls the URL choice directly on a handmade
 * snapshot; the others run the commands against an HTTPS test node. A local change edits the
 * contour, raises its revision and saves the vault, while a remote one is sent to the node and
 * followed by a fresh contour. Results are checked in memory, in the reopened vault file and in
 * the node's list of requests.
 */
#include "commands/cert_cmds.hpp"

#include <gtest/gtest.h>

#include "commands/profile_cmds.hpp"
#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;
using json::JsonValue;

// Template 1 has two url fields, so their order matters. The schema of template 2 is an object
// instead of a list and so offers no field at all.
Snapshot with_templates() {
    Snapshot snapshot;
    snapshot.templates.push_back(
        Template{.id = 1,
                 .slug = "web",
                 .schema_json = JsonValue::parse(R"([{"name":"addr","type":"url"},{"name":"other","type":"url"}])")});
    snapshot.templates.push_back(Template{.id = 2, .slug = "odd", .schema_json = JsonValue::parse(R"({"x":1})")});
    return snapshot;
}

TEST(ResourceCertificateUrl, TakesTheFirstUrlFieldAsStoredThenTheUrlMember) {
    const Snapshot snapshot = with_templates();
    struct Case {
        std::optional<std::int64_t> template_id;
        JsonValue data;
        // Holds the expected URL or the expected error text, whichever the case leads to.
        std::string answer;
    };
    const std::string none = "у ресурса нет URL для запроса сертификата";
    // In the first row the URL keeps its blanks, as they are trimmed only to see whether the field
    // is empty; in the second the field is blank and the "url" member steps in. The fourth row
    // fails because only the first url field, "addr", is looked at, never "other". A template that
    // is odd, unknown (7) or absent leads straight to the "url" member, which must be a string
    // inside an object.
    const Case cases[] = {
        {1, {{"addr", " https://a "}, {"url", "https://u"}}, " https://a "},
        {1, {{"addr", "  "}, {"url", "https://u"}}, "https://u"},
        {1, {{"url", "https://u"}}, "https://u"},
        {1, {{"other", "https://o"}}, none},
        {2, {{"addr", "https://a"}, {"url", "https://u"}}, "https://u"},
        {7, {{"url", "https://u"}}, "https://u"},
        {std::nullopt, {{"url", "https://u"}}, "https://u"},
        {std::nullopt, {{"url", 5}}, none},
        {std::nullopt, JsonValue("https://u"), none},
        {std::nullopt, nullptr, none},
    };
    for (const Case& c : cases) {
        Resource resource{.id = 1, .template_id = c.template_id, .data = c.data};
        auto url = resource_certificate_url(snapshot, resource);
        EXPECT_EQ(url ? *url : url.error(), c.answer) << c.data.dump();
    }
}

// A local profile whose resource 1 points at the HTTPS test node, and a remote profile "r1".
class CertificateCommandsTest : public NodeFixture {
protected:
    // Resource 2 points at port 1, where a connection is expected to fail. The record of resource
    // 9 has no resource beside it, which lets the tests show that other records survive and that a
    // delete needs no resource.
    CertificateCommandsTest() {
        local = create_local_profile(state, "Мой").value().at("id").get<std::string>();
        auto guard = store();
        auto& snapshot = guard->data.contours.at(local).edit().snapshot;
        snapshot.resources.push_back(
            Resource{.id = 1, .environment_id = 1, .name = "site", .data = {{"url", node.url()}}});
        snapshot.resources.push_back(
            Resource{.id = 2, .environment_id = 1, .name = "down", .data = {{"url", "https://127.0.0.1:1"}}});
        snapshot.certificates.push_back(Certificate{.resource_id = 1, .cn = "old"});
        snapshot.certificates.push_back(Certificate{.resource_id = 9, .cn = "other"});
        // The edits above are only in memory; saving them gives the tests a file to compare with.
        EXPECT_TRUE(save_vault_file(*guard));
    }
    std::int64_t revision(const std::string& id) { return store()->data.contours.at(id)->revision; }
    // Only the session limits come from the fixture; the other members keep their defaults.
    CertificateLimits cert_limits() { return {.session = limits}; }

    std::string local;
};

TEST_F(CertificateCommandsTest, TwoLocalRefreshesLeaveOneRecordAtTheEndAndRaiseTheRevisionEachTime) {
    const std::int64_t before = revision(local);
    auto first = refresh_certificate(state, local, 1, cert_limits());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->at("cn"), "node.test");
    EXPECT_EQ(first->at("san"), JsonValue::parse(R"([])"));
    // The time comes from the fixture's clock, so moving it by 60 seconds gives 07:09:09 for the
    // second refresh.
    EXPECT_EQ(first->at("fetched_at"), "2026-03-05T07:08:09+00:00");
    EXPECT_EQ(first->at("resource_id"), 1);
    EXPECT_EQ(revision(local), before + 1);
    *now += std::chrono::seconds(60);
    auto second = refresh_certificate(state, local, 1, cert_limits());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(revision(local), before + 2);
    // The records began as resource 1, then 9. Each refresh drops what resource 1 had and appends
    // the new record, so two refreshes leave 9, then 1, and still two in all.
    auto certificates = reopened().contours.at(local)->snapshot.certificates;
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(certificates[0].resource_id, 9);
    EXPECT_EQ(certificates[1].fetched_at, "2026-03-05T07:09:09+00:00");
    // A local profile has no contour to fetch, so the node must not have been asked for a
    // snapshot.
    EXPECT_TRUE(node.requests().empty() || node.count("GET", snapshot_path) == 0);
}

TEST_F(CertificateCommandsTest, AnUnreadableCertificateOrAMissingResourceStoresNothing) {
    // Comparing the raw bytes shows that neither failure wrote the file.
    const Bytes file = vault_bytes();
    auto failed = refresh_certificate(state, local, 2, cert_limits());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("cannot connect")) << failed.error();
    EXPECT_EQ(text(refresh_certificate(state, local, 5, cert_limits())), "ресурс не найден");
    EXPECT_EQ(vault_bytes(), file);
}

TEST_F(CertificateCommandsTest, LocalDeleteRemovesTheRecordsOfTheResourceOnly) {
    const std::int64_t before = revision(local);
    EXPECT_EQ(text(delete_certificate(state, local, 9, limits)),
              R"({"changed":true,"revision":)" + std::to_string(before + 1) + "}");
    // With the record gone, the second delete is an error and leaves the revision where the first
    // one put it.
    EXPECT_EQ(text(delete_certificate(state, local, 9, limits)), "не найдено: сертификат");
    EXPECT_EQ(revision(local), before + 1);
}

TEST_F(CertificateCommandsTest, ARemoteProfileNeverSyncedContactsNobody) {
    store_remote("r1");
    // "r1" has a profile but no contour and "ghost" has neither, yet both get the same answer
    // before any request is made. A delete for "ghost" names the missing profile instead, as the
    // last test shows.
    EXPECT_EQ(text(refresh_certificate(state, "r1", 1, cert_limits())), "нет данных по контуру — синхронизируйте");
    EXPECT_EQ(text(refresh_certificate(state, "ghost", 1, cert_limits())), "нет данных по контуру — синхронизируйте");
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(CertificateCommandsTest, ARemoteRefreshSendsTheFactsAndRefreshesTheContour) {
    store_remote("r1");
    {
        // The block ends the guard's life before the command below uses the store.
        auto guard = store();
        Contour contour;
        // Starts at 4 so that the 5 expected later can only come from the node's snapshot.
        contour.revision = 4;
        contour.snapshot.resources.push_back(
            Resource{.id = 5, .environment_id = 1, .name = "db", .data = {{"url", node.url() + "/x"}}});
        guard->data.contours["r1"] = contour;
    }
    node.route("PUT", "/api/resources/5/certificate", NodeReply::json(200, R"({"ok":1})"));
    // The node's own reply is kept and the outcome of the refresh is added to it.
    EXPECT_EQ(text(refresh_certificate(state, "r1", 5, cert_limits())), R"({"cache_synced":true,"ok":1})");
    auto put = node.requests();
    // Searched by method, as the list also holds the snapshot request that follows the write.
    auto it = std::find_if(put.begin(), put.end(), [](const NodeRequest& r) { return r.method == "PUT"; });
    ASSERT_NE(it, put.end());
    auto body = JsonValue::parse(it->body);
    EXPECT_EQ(body.at("cn"), "node.test");
    // The fetch time isn't part of what is sent; a local refresh, by contrast, stores it.
    EXPECT_FALSE(body.contains("fetched_at"));
    EXPECT_EQ(revision("r1"), 5);

    node.route("DELETE", "/api/resources/5/certificate", NodeReply::empty(204));
    // A 204 has no body to pass on, so the answer is built from "saved" instead.
    EXPECT_EQ(text(delete_certificate(state, "r1", 5, limits)), R"({"cache_synced":true,"saved":true})");
    EXPECT_EQ(text(delete_certificate(state, "ghost", 5, limits)), "profile ghost not found");
}

}  // namespace
}  // namespace quorvane
