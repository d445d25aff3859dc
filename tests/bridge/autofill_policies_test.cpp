// Address rules over loopback against the HTTPS test node and a real vault: which record's rules a
// credential follows, what the read reply adds from the cache, the checks before a replacement, the node's
// failures as the extension sees them, and the committed rules in the cache when no snapshot brings them
// (also when the vault cannot be saved: then file and memory stay as they were).

#include "bridge/autofill_policies.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "support/bridge_harness.hpp"
#include "support/broken_lock.hpp"
#include "support/sandbox.hpp"
#include "support/test_node.hpp"

namespace quorvane::test {
namespace {

using namespace std::chrono_literals;
using json::JsonValue;

constexpr std::string_view read_route = "/api/v1/autofill-policy";
constexpr std::string_view save_route = "/api/v1/autofill-policy-save";
const std::string snapshot_path = "/api/sync/snapshot";
const std::string login_path = "/api/auth/login";
// Entry 9 and personal account 20 both follow resource 5, so this path serves most tests, for
// reading and for replacing.
const std::string resource_5 = "/api/autofill-policies/resource/5";

// Goes through the JSON writer, so the text is escaped as the bridge's own replies are.
std::string error_body(std::string_view text) { return JsonValue{{"error", text}}.dump(); }

const std::string not_found = error_body("запись не найдена");
// The bridge's own 409: the request does not fit the stored profile or record. It is given before
// any node call, or after a read when the profile changed meanwhile.
const std::string credential_changed = error_body("Учётка изменилась. Проверьте её снова перед обновлением.");
// The node's 409, passed on for either call. Its status equals that of credential_changed, so the
// tests must compare the text to tell them apart.
const std::string rules_changed = error_body("Правила изменились. Проверьте их снова перед сохранением.");
const std::string rules_forbidden = error_body("Нет прав на изменение правил адресов.");
// Stands for a node that gave no usable answer: no session, a refused sign-in, a 5xx status, a
// dropped connection or a call that ran into its limit.
const std::string rules_unavailable = error_body("Не удалось загрузить правила. Проверьте подключение к узлу.");
// The answer to a successful status whose body is of no use: no readable policy on a read, or no
// confirmation on a save.
const std::string node_required = error_body("секрет доступен только при подключении к узлу");
// Given for any 405 and for a 404 that is not JSON, which are taken as a node without these
// routes. A 404 with a JSON body means a missing record instead.
const std::string node_api_outdated = error_body("Обновите API узла для правил адресов.");

// The node's policy of resource 5, with a member the bridge drops and a rule without subdomains.
constexpr std::string_view node_policy_5 =
    R"({"kind":"resource","record_id":5,"rules":[{"url":"https://a.example","mode":"origin"}],"updated_at":"t1","extra":1})";

// One exact rule without subdomains. Tests compare whole policies, so the address and the update
// time show which version the cache holds.
AutofillPolicy policy(std::string kind, std::int64_t id, std::string url, std::string updated_at) {
    return AutofillPolicy{std::move(kind), id, {UriRule{std::move(url), "exact", {}}}, std::move(updated_at)};
}

// Without auth_source the entry is tied to its own resource alone; with it, it links that resource
// to another one, which the matching of credentials relies on.
Entry entry(std::int64_t id, std::int64_t resource_id, std::optional<std::int64_t> auth_source = std::nullopt) {
    Entry made;
    made.id = id;
    made.resource_id = resource_id;
    made.username = "ann";
    made.auth_source_resource_id = auth_source;
    return made;
}

// The read reply takes its fallback addresses from the "url" member of data. A nullptr here is
// JSON null, a resource without data.
Resource resource(std::int64_t id, std::string name, JsonValue data) {
    return Resource{.id = id, .environment_id = 1, .name = std::move(name), .data = std::move(data)};
}

// Personal accounts sit in one list for the whole vault, not in a contour, so profile_id is what
// ties an account to its profile.
PersonalAccount personal(std::int64_t id, std::string profile_id, std::int64_t resource_id) {
    PersonalAccount account;
    account.id = id;
    account.profile_id = std::move(profile_id);
    account.resource_id = resource_id;
    return account;
}

// A snapshot with entry 9 of resource 5, whose only policy is the one the node committed.
std::string snapshot_with_policy(std::string_view updated_at) {
    Snapshot snapshot;
    snapshot.revision = 9;
    snapshot.resources = {resource(5, "db", nullptr)};
    snapshot.entries = {entry(9, 5)};
    // The snapshot has no policy for site 12, which the seeded cache does have. A refresh that
    // went through therefore shows by that policy's disappearance.
    snapshot.autofill_policies.push_back(policy("resource", 5, "https://new.example", std::string(updated_at)));
    return json::write_text(snapshot);
}

// The bridge is a pointer because its limits are fixed when it is built, and tests choose them. It
// is null until start() or seed() has run; the helpers below need one of the two first.
class AutofillPoliciesTest : public ::testing::Test {
protected:
    // The bridge with node limits that no exchange reaches, unless a test about a limit shortens one.
    void start(BridgeLimits limits = {}) {
        BridgeEndpoint endpoint;
        endpoint.route_limits = limits;
        bridge = std::make_unique<BridgeHarness>(nullptr, std::move(endpoint));
    }

    // Resource 5 "db" with four address lines, 6 "portal" whose url is no text, 8 "wiki" without data; entry
    // 10 of resource 6 takes its authorization from resource 5; personal site 12; two cached policies.
    void seed(BridgeLimits limits = {}) {
        // Builds a new bridge even when one is already running, so a test can call start(), check
        // the locked state and then seed.
        start(limits);
        const std::string pin = certificate.fingerprint();
        VaultData vault;
        vault.sharing_cache_migrated = true;
        vault.profiles = {
            Profile{"node", "Node", node.url(), "ada", pin, "t1", "pw", ProfileKind::remote},
            Profile{"other", "Other", node.url(), "ada", pin, "t1", "pw", ProfileKind::remote},
            Profile{"bare", "Bare", node.url(), "ada", pin, std::nullopt, std::nullopt, ProfileKind::remote},
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local},
        };
        Snapshot& snapshot = vault.contours["node"].edit().snapshot;
        // The four lines end differently: CRLF, LF, an empty line, and a last LF. They are to be
        // read as "a", "b", "" and "c": the CR is dropped, the empty line is kept, and the final
        // line end adds no fifth line.
        snapshot.resources = {resource(5, "db", {{"url", "a\r\nb\n\nc\n"}}), resource(6, "portal", {{"url", 7}}),
                              resource(8, "wiki", nullptr)};
        // Entry 10 is the link that lets entry 9, of resource 5, be used on resource 6. Entry 11,
        // of resource 8, has no such link to resource 6.
        snapshot.entries = {entry(9, 5), entry(10, 6, 5), entry(11, 8)};
        snapshot.sites = {CachedSite{{12, "https://s.example", "ann", "c", "u"}, "pw"}};
        snapshot.autofill_policies = {policy("resource", 5, "https://old.example", "t0"),
                                      policy("site", 12, "https://s.example", "s0")};
        // An empty contour: the profile is known but holds no records, unlike a profile id that
        // has no contour at all.
        vault.contours["other"] = Contour{};
        vault.contours["bare"] = Contour{};
        // The local profile holds entry 9 too, so its refusal comes from the kind of the profile
        // and not from a missing record.
        vault.contours["local"].edit().snapshot.entries = {entry(9, 5)};
        // Account 21 belongs to "other"; asked for under "node", it must not be found.
        vault.personal_accounts = {personal(20, "node", 5), personal(21, "other", 8)};
        bridge->seed(vault);
    }

    RawReply post(std::string_view route, const JsonValue& body) { return bridge->post(route, body.dump()); }

    // A replacement of entry 9's rules as the extension sends it.
    JsonValue save_body() {
        // Each value agrees with the seeded data, "t0" being the update time of the cached policy,
        // so a test that changes one member gets the answer to that member.
        return JsonValue{{"profile_id", "node"},
                         {"kind", "entry"},
                         {"record_id", 9},
                         {"profile_username", "ada"},
                         {"server_url", node.url()},
                         {"expected_updated_at", "t0"},
                         {"rules", JsonValue::parse(R"([{"url":"https://new.example","mode":"exact"}])")}};
    }

    // Returns a copy, so it can be compared after the lock is released. It needs an unlocked vault
    // and an intact store lock.
    std::vector<AutofillPolicy> cached_policies() {
        auto guard = bridge->store()->lock();
        return (**guard).data.contours.at("node")->snapshot.autofill_policies;
    }

    // Copies the whole vault, so a comparison before and after also notices a change outside the
    // policies.
    VaultData vault_data() {
        auto guard = bridge->store()->lock();
        return (**guard).data;
    }

    // The raw file, compared byte for byte without decrypting it.
    Bytes vault_bytes() { return read_file(bridge->data_dir() / "vault.bin"); }

    // While a folder stands where the save writes its temporary file, every save fails.
    void break_saves() { std::filesystem::create_directory(bridge->data_dir() / "vault.tmp"); }

    // The node keeps its requests for the whole test, so a loop over cases sees those of earlier
    // rounds too and has to count on from them.
    std::vector<std::string> node_paths() {
        std::vector<std::string> paths;
        for (const auto& request : node.requests()) paths.push_back(request.method + " " + request.path);
        return paths;
    }

    // Built in this order because the node needs the certificate. Destruction runs in reverse, so
    // the bridge ends before the node.
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    std::unique_ptr<BridgeHarness> bridge;
};

TEST_F(AutofillPoliciesTest, ACredentialIsAskedForByTheRecordWhoseRulesItFollows) {
    seed();
    // The same policy of resource 5 is returned on each path, also for resource 6 and site 12. The
    // bridge accepts it, so what this test checks is the path asked for, not the policy's own kind
    // and id.
    const std::string reply = R"({"can_write":true,"policy":)" + std::string(node_policy_5) + "}";
    for (const char* path :
         {"/api/autofill-policies/resource/5", "/api/autofill-policies/resource/6", "/api/autofill-policies/site/12"}) {
        node.route("GET", path, NodeReply::json(200, reply));
    }
    struct Case {
        const char* name;
        JsonValue body;
        unsigned status;
        std::string node_call;  // the one GET sent, or none
        std::string error;      // the body of a refusal
    };
    // A matched resource is accepted when it is the entry's own, or when a cached entry on it
    // takes its authorization from the entry's own: entry 9 of resource 5 may use 6 through entry
    // 10, entry 11 of resource 8 may not. A kind may be a string or an object with a null member.
    // The "bare" case names a site its empty cache lacks and still gets the session's answer, so
    // sites are not looked up first.
    const Case cases[] = {
        {"an entry, its own resource",
         {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}},
         200,
         "GET /api/autofill-policies/resource/5",
         ""},
        {"an entry matched on its own resource",
         {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}, {"matched_resource_id", 5}},
         200,
         "GET /api/autofill-policies/resource/5",
         ""},
        {"an entry of A matched on B authorised by A",
         {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}, {"matched_resource_id", 6}},
         200,
         "GET /api/autofill-policies/resource/6",
         ""},
        {"an entry matched on a resource not authorised by its own",
         {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 11}, {"matched_resource_id", 6}},
         409,
         "",
         credential_changed},
        {"a personal account of the profile",
         {{"profile_id", "node"}, {"kind", "personal"}, {"record_id", 20}},
         200,
         "GET /api/autofill-policies/resource/5",
         ""},
        {"another profile's personal account",
         {{"profile_id", "node"}, {"kind", "personal"}, {"record_id", 21}},
         404,
         "",
         not_found},
        {"a personal site",
         {{"profile_id", "node"}, {"kind", {{"site", nullptr}}}, {"record_id", 12}},
         200,
         "GET /api/autofill-policies/site/12",
         ""},
        {"a site with a matched resource",
         {{"profile_id", "node"}, {"kind", "site"}, {"record_id", 12}, {"matched_resource_id", 5}},
         409,
         "",
         credential_changed},
        {"an entry not cached", {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 99}}, 404, "", not_found},
        {"a profile without a contour",
         {{"profile_id", "nowhere"}, {"kind", "entry"}, {"record_id", 9}},
         404,
         "",
         not_found},
        {"a local profile",
         {{"profile_id", "local"}, {"kind", "entry"}, {"record_id", 9}},
         400,
         "",
         error_body("Для правил адресов нужен серверный узел.")},
        {"a profile without a session",
         {{"profile_id", "bare"}, {"kind", "site"}, {"record_id", 12}},
         502,
         "",
         rules_unavailable},
    };
    // The number of node calls expected so far. A successful case raises it by one; a refused case
    // must leave it as it is.
    std::size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = post(read_route, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (!c.error.empty()) {
            EXPECT_EQ(answer.body, c.error);
        }
        auto paths = node_paths();
        if (!c.node_call.empty()) {
            // An assertion, because back() on the next line needs at least one request.
            ASSERT_EQ(paths.size(), calls + 1);
            EXPECT_EQ(paths.back(), c.node_call);
            ++calls;
        }
        // Checked for refusals too: with no call expected, the list must not have grown.
        EXPECT_EQ(paths.size(), calls);
    }
}

TEST_F(AutofillPoliciesTest, TheReadReplyAddsTheCachedOwnerAndItsAddressesToTheNodesPolicy) {
    seed();
    const std::string url = node.url();
    struct Case {
        const char* name;
        JsonValue body;
        std::string node_path;
        std::string node_reply;
        JsonValue expected;
    };
    // Profile name, user and address are fixed, as each case asks under "node". What differs is
    // the right to write, the cached owner with its addresses, and the node's policy.
    auto reply_of = [&](bool can_write, JsonValue fallback, const char* owner, JsonValue written) {
        return JsonValue{{"can_write", can_write},
                         {"fallback_urls", std::move(fallback)},
                         {"ok", true},
                         {"owner_name", owner},
                         {"policy", std::move(written)},
                         {"profile_name", "Node"},
                         {"profile_username", "ada"},
                         {"server_url", url}};
    };
    // The policy as the bridge writes it: "extra" is gone, and the rule sent without subdomains
    // has an empty list.
    const JsonValue written_5 = JsonValue::parse(
        R"({"kind":"resource","record_id":5,"rules":[{"mode":"origin","subdomains":[],"url":"https://a.example"}],"updated_at":"t1"})");
    const JsonValue written_site = JsonValue::parse(
        R"({"kind":"site","record_id":12,"rules":[{"mode":"exact","subdomains":["x"],"url":"u"}],"updated_at":"s1"})");
    // Only the boolean true grants writing: the text "true" and a missing member both read as
    // false. Site 13 is absent from the cache, which still gives 200, with an empty owner name and
    // no addresses.
    const Case cases[] = {
        {"lines ended by CRLF and LF, an empty one kept",
         {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}},
         resource_5,
         R"({"can_write":true,"policy":)" + std::string(node_policy_5) + "}",
         reply_of(true, {"a", "b", "", "c"}, "db", written_5)},
        {"a url that is no text; can_write not a boolean",
         {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 10}},
         "/api/autofill-policies/resource/6",
         R"({"can_write":"true","policy":)" + std::string(node_policy_5) + "}",
         reply_of(false, JsonValue::array(), "portal", written_5)},
        {"a resource without data; no can_write; the policy positional",
         {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 11}},
         "/api/autofill-policies/resource/8",
         R"({"policy":["resource",5,[["https://a.example","origin"]],"t1"]})",
         reply_of(false, JsonValue::array(), "wiki", written_5)},
        {"a personal site: its url",
         {{"profile_id", "node"}, {"kind", "site"}, {"record_id", 12}},
         "/api/autofill-policies/site/12",
         R"({"can_write":true,"policy":{"kind":"site","record_id":12,"rules":[{"url":"u","mode":"exact","subdomains":["x"]}],"updated_at":"s1"}})",
         reply_of(true, {"https://s.example"}, "https://s.example", written_site)},
        {"a site the cache does not hold",
         {{"profile_id", "node"}, {"kind", "site"}, {"record_id", 13}},
         "/api/autofill-policies/site/13",
         R"({"can_write":false,"policy":{"kind":"site","record_id":12,"rules":[{"url":"u","mode":"exact","subdomains":["x"]}],"updated_at":"s1"}})",
         reply_of(false, JsonValue::array(), "", written_site)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.route("GET", c.node_path, NodeReply::json(200, c.node_reply));
        auto answer = post(read_route, c.body);
        EXPECT_EQ(answer.status, 200u);
        // The full text is compared, so a node member passed on by mistake would show.
        EXPECT_EQ(answer.body, c.expected.dump());
    }
    // A read takes the owner and addresses from the cache as it stands and does not start a
    // refresh.
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
}

TEST_F(AutofillPoliciesTest, AReplyWithoutAReadablePolicyIsNodeRequired) {
    seed();
    // Among these are a named policy without rules and a positional one of three values where four
    // are needed. "updated_at" and "rules" thus have no defaults, while a rule's subdomains may be
    // left out.
    const NodeReply replies[] = {
        NodeReply::json(200, R"({"can_write":true,"policy":null})"),
        NodeReply::json(200, R"({"can_write":true})"),
        NodeReply::json(200, R"({"policy":{"kind":"resource","record_id":5,"updated_at":"t"}})"),
        NodeReply::json(200, R"({"policy":["resource",5,[]]})"),
        NodeReply::json(200, "[1]"),
        NodeReply::empty(204),
    };
    for (const NodeReply& reply : replies) {
        SCOPED_TRACE(*reply.body);
        node.route("GET", resource_5, reply);
        // The status is 200 or 204, so the failure lies in the content and gets node_required, not
        // the text for an unreachable node.
        auto answer = post(read_route, {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}});
        EXPECT_EQ(answer.status, 502u);
        EXPECT_EQ(answer.body, node_required);
    }
}

// The failures of both node calls, after the one sign-in again a 401 brings; the node's text never shows.
TEST_F(AutofillPoliciesTest, EachNodeFailureOfEitherCallGetsTheRulesAnswerForIt) {
    seed();
    // A 401 makes the bridge sign in once more. That sign-in is refused here, so the 401 case ends
    // as rules_unavailable instead of being repeated with a new token.
    node.route("POST", login_path, NodeReply::json(401, R"({"error":"bad password"})"));
    struct Case {
        NodeReply reply;
        unsigned status;
        std::string body;
    };
    // The body decides between the two meanings of 404: JSON comes from the API and means no such
    // record, plain text means the route itself is unknown. A dropped connection is treated like a
    // 5xx.
    const Case cases[] = {
        {NodeReply::json(400, R"({"error":"node text"})"), 400, error_body("Некорректное правило адреса")},
        {NodeReply::json(401, R"({"error":"node text"})"), 502, rules_unavailable},
        {NodeReply::json(403, R"({"error":"node text"})"), 403, rules_forbidden},
        {NodeReply::json(404, R"({"error":"node text"})"), 404, not_found},
        {NodeReply::json(405, R"({"error":"node text"})"), 400, node_api_outdated},
        {NodeReply::json(409, R"({"error":"node text"})"), 409, rules_changed},
        {NodeReply::json(500, R"({"error":"node text"})"), 502, rules_unavailable},
        {NodeReply::text(404, "Not Found"), 400, node_api_outdated},
        {NodeReply::text(405, "Method Not Allowed"), 400, node_api_outdated},
        {NodeReply::text(502, "Bad Gateway"), 502, rules_unavailable},
        {NodeReply::dropping(), 502, rules_unavailable},
    };
    // The cases after the 401 one still get the node's own status through, so a refused sign-in
    // must leave the stored session usable.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reply.status) + " " + *c.reply.body);
        node.route("GET", resource_5, c.reply);
        // Both methods get the same reply, so reading and saving are held to one mapping of
        // failures.
        node.route("PUT", resource_5, c.reply);
        auto read = post(read_route, {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}});
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.body, c.body);
        auto saved = post(save_route, save_body());
        EXPECT_EQ(saved.status, c.status);
        EXPECT_EQ(saved.body, c.body);
    }
    // A failed save neither refreshes the cache nor touches the cached policy, which keeps its old
    // address and "t0".
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
    EXPECT_EQ(cached_policies()[0], policy("resource", 5, "https://old.example", "t0"));
}

TEST(AutofillPolicyLimits, ANodeThatNeverAnswersIsRulesUnavailableAtTheCallsLimit) {
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    // The node accepts the call and stays silent, so nothing but the limit can end it.
    node.route("GET", resource_5, NodeReply::hanging());
    BridgeEndpoint endpoint;
    // Shortened to keep the test quick. As no answer will come, the outcome does not depend on the
    // speed of the machine.
    endpoint.route_limits.call.timed = 200ms;
    BridgeHarness bridge(nullptr, std::move(endpoint));
    VaultData vault;
    vault.sharing_cache_migrated = true;
    vault.profiles = {
        Profile{"node", "Node", node.url(), "ada", certificate.fingerprint(), "t1", "pw", ProfileKind::remote}};
    vault.contours["node"].edit().snapshot.entries = {entry(9, 5)};
    bridge.seed(vault);
    auto answer = bridge.post(read_route, R"({"profile_id":"node","kind":"entry","record_id":9})");
    EXPECT_EQ(answer.status, 502u);
    EXPECT_EQ(answer.body, rules_unavailable);
}

TEST_F(AutofillPoliciesTest, AProfileChangedDuringTheReadIsRefusedAfterTheCall) {
    seed();
    // The handler runs while the bridge waits for its reply and takes the store lock itself. The
    // bridge must therefore not hold that lock during a node call, or both would wait for each
    // other.
    node.route("GET", resource_5, [this](const NodeRequest&) {
        auto guard = bridge->store()->lock();
        (**guard).data.profiles[0].username = "bob";
        // The reply on its own would be a success, so the 409 below can come only from the changed
        // user name.
        return NodeReply::json(200, R"({"can_write":true,"policy":)" + std::string(node_policy_5) + "}");
    });
    auto answer = post(read_route, {{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}});
    // The profile is compared again after the call; otherwise rules fetched as "ada" would be
    // returned for a profile that now belongs to "bob".
    EXPECT_EQ(answer.status, 409u);
    EXPECT_EQ(answer.body, credential_changed);
}

TEST_F(AutofillPoliciesTest, AReplacementThatDoesNotNameTheStoredProfileOrLacksItsRulesSendsNothing) {
    seed();
    const std::string url = node.url();
    struct Case {
        const char* name;
        const char* member;
        JsonValue value;  // null with `erase` false: the member sent as null
        bool erase;
    };
    // A member sent as null counts as missing, and both get the same 409 as a wrong value, not a
    // 422 for a malformed body. User name and address are compared exactly, by case and to the
    // last slash.
    const Case cases[] = {
        {"no rules", "rules", nullptr, true},
        {"rules null", "rules", nullptr, false},
        {"no update time", "expected_updated_at", nullptr, true},
        {"no user name", "profile_username", nullptr, true},
        {"no server url", "server_url", nullptr, false},
        {"another user name", "profile_username", "Ada", false},
        {"the server url with a trailing slash", "server_url", url + "/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue body = save_body();
        // Removing the member and sending it as null are separate inputs, so the table needs the
        // flag to tell them apart.
        if (c.erase) {
            body.erase(c.member);
        } else {
            body[c.member] = c.value;
        }
        auto answer = post(save_route, body);
        EXPECT_EQ(answer.status, 409u);
        EXPECT_EQ(answer.body, credential_changed);
    }
    // The refusals come before any traffic, so not even a sign-in reaches the node.
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(AutofillPoliciesTest, TheReplacementCarriesTheUpdateTimeAndTheRulesAsRulesAndEchoesTheCommittedPolicy) {
    seed();
    // "by" is not a member the bridge knows. A save echoes the node's policy as received, while a
    // read drops unknown members.
    const std::string committed = R"({"kind":"resource","record_id":5,"rules":[],"updated_at":"t2","by":"node"})";
    node.route("PUT", resource_5, NodeReply::json(200, R"({"saved":true,"policy":)" + committed + "}"));
    // The snapshot's policy has an address, while the committed one has no rules. The cache at the
    // end thus shows which of the two it was filled from.
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_with_policy("t2")));
    struct Case {
        const char* rules;
        const char* sent;
    };
    // The second rule comes in positional form and is sent on as an object; the first gets the
    // empty subdomains it lacked. An empty list is a valid replacement that clears the rules,
    // unlike a missing one.
    const Case cases[] = {
        {R"([{"url":"https://new.example","mode":"exact"},["https://b.example","subdomains",["x","y"]]])",
         R"({"expected_updated_at":"t0","rules":[{"mode":"exact","subdomains":[],"url":"https://new.example"},)"
         R"({"mode":"subdomains","subdomains":["x","y"],"url":"https://b.example"}]})"},
        {"[]", R"({"expected_updated_at":"t0","rules":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        JsonValue body = save_body();
        body["rules"] = JsonValue::parse(c.rules);
        auto answer = post(save_route, body);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.body, R"({"cache_synced":true,"policy":{"by":"node","kind":"resource","record_id":5,)"
                               R"("rules":[],"updated_at":"t2"},"saved":true})");
        auto requests = node.requests();
        // Protects the index below: with fewer than two requests, size() - 2 would wrap around.
        ASSERT_GE(requests.size(), 2u);
        // Earlier rounds remain in the list, so the pair is taken from its end: the replacement,
        // then the refresh. The order matters, since a snapshot fetched first could lack the new
        // rules.
        const NodeRequest& put = requests[requests.size() - 2];
        EXPECT_EQ(put.method + " " + put.target, "PUT " + resource_5);
        EXPECT_EQ(put.body, c.sent);
        EXPECT_EQ(put.header("authorization"), "Bearer t1");
        EXPECT_EQ(requests.back().path, snapshot_path);
    }
    // The cache is the snapshot's, not the reply's: the policy has its address although the
    // committed one was empty, and the policy of site 12 is gone because the snapshot lacks it.
    EXPECT_EQ(cached_policies(), std::vector{policy("resource", 5, "https://new.example", "t2")});
}

TEST_F(AutofillPoliciesTest, AReplacementTheNodeDoesNotConfirmAsSavedLeavesTheCache) {
    seed();
    // Only the boolean true under "saved" confirms. The text "true", false, a missing member, an
    // array and an empty body do not, even though the status is a success.
    const NodeReply replies[] = {
        NodeReply::json(200, R"({"policy":{}})"),
        NodeReply::json(200, R"({"saved":"true"})"),
        NodeReply::json(200, R"({"saved":false})"),
        NodeReply::json(200, "[true]"),
        NodeReply::empty(204),
    };
    // Read once before the loop, so a write in any round shows at the end.
    const Bytes before = vault_bytes();
    for (const NodeReply& reply : replies) {
        SCOPED_TRACE(*reply.body);
        node.route("PUT", resource_5, reply);
        auto answer = post(save_route, save_body());
        EXPECT_EQ(answer.status, 502u);
        EXPECT_EQ(answer.body, node_required);
    }
    // Without a confirmation there is no refresh either: the node is not asked for a snapshot.
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
    EXPECT_EQ(vault_bytes(), before);
}

// The refresh gets a hanging snapshot and a short limit: it cannot succeed, whatever the machine's speed.
TEST_F(AutofillPoliciesTest, ALateRefreshLeavesTheCommittedPolicyLastInTheCacheAndTheFile) {
    BridgeLimits limits;
    // Limits the refresh alone; the replacement itself keeps its ordinary limit and can finish on
    // a slow machine.
    limits.session.contour_refresh = 200ms;
    seed(limits);
    node.route("GET", snapshot_path, NodeReply::hanging());
    const std::string committed =
        R"({"kind":"resource","record_id":5,"rules":[{"url":"https://new.example","mode":"exact"}],"updated_at":"t2"})";
    node.route("PUT", resource_5, NodeReply::json(200, R"({"saved":true,"policy":)" + committed + "}"));
    auto answer = post(save_route, save_body());
    EXPECT_EQ(answer.status, 200u);
    // The rules are saved on the node, so the late refresh turns only "cache_synced" to false and
    // the status stays 200.
    EXPECT_EQ(answer.body, R"({"cache_synced":false,"policy":{"kind":"resource","record_id":5,"rules":[{"mode":)"
                           R"("exact","url":"https://new.example"}],"updated_at":"t2"},"saved":true})");
    // The committed policy is not written over the old one in place: that one, first in the list
    // with "t0", is removed and the new one added at the end, so site 12 moves to the front.
    const std::vector expected{policy("site", 12, "https://s.example", "s0"),
                               policy("resource", 5, "https://new.example", "t2")};
    EXPECT_EQ(cached_policies(), expected);
    // Locking drops the data in memory and unlocking reads the file again, so the second
    // comparison proves that the policy was also saved.
    bridge->lock();
    bridge->unlock();
    EXPECT_EQ(cached_policies(), expected);
}

// A committed policy that cannot be kept (none in the reply, or the vault cannot be saved) leaves the vault
// data and file as they were; the request still answers that the rules were saved.
TEST_F(AutofillPoliciesTest, ACommittedPolicyThatCannotBeKeptLeavesFileAndMemoryAsTheyWere) {
    seed();
    // The snapshot itself is good and has the new policy. "cache_synced" is false below because
    // the refreshed cache cannot be saved either.
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_with_policy("t2")));
    const std::string committed = R"({"kind":"resource","record_id":5,"rules":[],"updated_at":"t2"})";
    struct Case {
        const char* name;
        std::string put_reply;
        bool saves_broken;
        std::string policy;
        std::string line;
    };
    // The two log lines keep the cases apart: a policy that was there but could not be saved, and
    // a reply that had none to apply. In the second case the echoed policy is null.
    const Case cases[] = {
        {"the vault cannot be saved", R"({"saved":true,"policy":)" + committed + "}", true, committed,
         "Committed URI policy could not be persisted in encrypted cache\n"},
        {"no policy in the reply, the vault cannot be saved", R"({"saved":true})", true, "null",
         "Committed URI policy could not be applied to encrypted cache\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder stays for the second case; creating a directory that already exists is not an
        // error.
        if (c.saves_broken) break_saves();
        node.route("PUT", resource_5, NodeReply::json(200, c.put_reply));
        // Taken after the saves are broken and before the request, so the comparison covers the
        // request alone.
        const Bytes file_before = vault_bytes();
        const VaultData data_before = vault_data();
        // The bridge runs in this process, so its log line can be captured here. The comparison is
        // exact: a second line, for instance about the refresh, would fail it.
        testing::internal::CaptureStderr();
        auto answer = post(save_route, save_body());
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.body, R"({"cache_synced":false,"policy":)" + c.policy + R"(,"saved":true})");
        EXPECT_EQ(lines, c.line);
        EXPECT_EQ(vault_bytes(), file_before);
        // Memory must match the file: a policy kept in memory after a failed save would vanish at
        // the next unlock.
        EXPECT_EQ(vault_data(), data_before);
    }
}

TEST_F(AutofillPoliciesTest, ALockedOrBrokenStoreAnswersBeforeTheNode) {
    // Starts the bridge without a vault, which is the locked state that 423 stands for.
    start();
    const JsonValue body{{"profile_id", "node"}, {"kind", "entry"}, {"record_id", 9}};
    // The body lacks what a replacement needs and would get 409 on the save route. The state of
    // the store is answered first.
    for (std::string_view route : {read_route, save_route}) {
        auto answer = post(route, body);
        EXPECT_EQ(answer.status, 423u);
        EXPECT_EQ(answer.body, error_body("vault is locked"));
    }
    // Gives a new bridge with an unlocked vault. Only then is the lock broken, so the 500 below is
    // told apart from the 423 above.
    seed();
    break_store_lock(bridge->store());
    for (std::string_view route : {read_route, save_route}) {
        auto answer = post(route, body);
        EXPECT_EQ(answer.status, 500u);
        EXPECT_EQ(answer.body, error_body("vault is busy"));
    }
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(AutofillPoliciesTest, BodiesThatDoNotReadAsAPolicyRequestAreRefusedBeforeTheStore) {
    seed();
    // A policy and its rules may come in positional form, but the request itself may not.
    auto sequence = bridge->post(read_route, R"(["node","entry",9])");
    EXPECT_EQ(sequence.status, 422u);
    // Compares only the start, leaving the column number open.
    EXPECT_TRUE(
        sequence.body.starts_with("Failed to deserialize the JSON body into the target type: invalid type: "
                                  "sequence, expected struct PolicyRequest at line 1 column "))
        << sequence.body;

    // The member "x" is unknown, yet its value is still parsed and counts towards the depth. The
    // text before it has 54 characters and the object is level 1, so the 127th bracket opens level
    // 128 at column 54 + 127 = 181, where the parser stops.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    auto nested = bridge->post(read_route, R"({"profile_id":"node","kind":"entry","record_id":9,"x":)" + deep + "}");
    EXPECT_EQ(nested.status, 400u);
    EXPECT_EQ(nested.body,
              "Failed to parse the request body as JSON: x: recursion limit exceeded at line 1 column 181");

    struct Limit {
        std::string_view route;
        std::size_t bytes;
    };
    // The limits belong to the routes: 2097152 bytes for reading, 131072 for saving.
    for (const Limit& limit : {Limit{read_route, 2 * 1024 * 1024}, Limit{save_route, 128 * 1024}}) {
        SCOPED_TRACE(limit.route);
        // A body of exactly the limit passes the size check and fails on its content, so 413 must
        // not appear here.
        auto filled = bridge->post(limit.route, std::string(limit.bytes, '['));
        EXPECT_TRUE(filled.status == 400u || filled.status == 422u) << filled.status;
        // Also exactly the limit, with the brace as the last byte. The 400 for an unfinished
        // object shows that the body was read to its end.
        auto within = bridge->post(limit.route, std::string(limit.bytes - 1, ' ') + "{");
        EXPECT_EQ(within.status, 400u);
        // One byte over the limit is refused for its size, before the content matters.
        EXPECT_EQ(bridge->post(limit.route, std::string(limit.bytes + 1, ' ')).status, 413u);
    }
    EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace quorvane::test
