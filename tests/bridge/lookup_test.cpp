// Address matching, the page lookup and the record listing, the last two over loopback on a real vault.

#include "bridge/lookup.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "bridge/address_matching.hpp"
#include "bridge/lookup_views.hpp"
#include "bridge/page_matching.hpp"
#include "json/text_writer.hpp"
#include "support/bridge_harness.hpp"
#include "support/held_work.hpp"
#include "support/held_write.hpp"
#include "support/sandbox.hpp"
#include "support/wait_until.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

// Each case gives one rule, one page and whether they match. The mode is compared letter for
// letter, so "Origin" and "prefix" match nothing, and a rule whose address carries a user name
// matches nothing either, not even the same text in exact mode.
TEST(AddressMatchingTest, RulesMatchByTheirMode) {
    struct Case {
        UriRule rule;
        const char* page;
        bool matches;
    };
    // The second name cannot be a host. It stands beside a good one to show that a bad name in the
    // list does not keep the others from matching.
    const std::vector<std::string> app = {"app.c.example", "not a host"};
    // An address without a scheme is taken as https, for the rule as well as for the page. In
    // subdomains mode the page's host must be the rule's own or one of the listed names, with
    // equal scheme and port: x.app.c.example is below a listed host but not listed, so it fails.
    // For xc.example an ending of "c.example" is not enough, since no dot stands before it.
    const Case cases[] = {
        {{"https://a.example/login", "exact", {}}, "https://a.example/login", true},
        {{"https://a.example/login", "exact", {}}, "https://a.example/login?next=1", false},
        {{"https://a.example/login", "origin", {}}, "https://a.example/login?next=1", true},
        {{"https://a.example", "origin", {}}, "https://a.example:443/", true},
        {{"https://a.example", "origin", {}}, "https://a.example:8443/", false},
        {{"https://a.example", "origin", {}}, "http://a.example/", false},
        {{"a.example", "origin", {}}, "https://A.EXAMPLE/x", true},
        {{"  https://a.example  ", "origin", {}}, "a.example/x", true},
        {{"https://a.example", "Origin", {}}, "https://a.example/", false},
        {{"https://a.example", "prefix", {}}, "https://a.example/", false},
        {{"https://u:p@a.example", "origin", {}}, "https://a.example/", false},
        {{"https://u@a.example", "exact", {}}, "https://u@a.example/", false},
        {{"ftp://a.example", "origin", {}}, "ftp://a.example/", false},
        {{"https://c.example", "subdomains", app}, "https://app.c.example/", true},
        {{"https://c.example", "subdomains", app}, "https://c.example/", true},
        {{"https://c.example", "subdomains", app}, "https://x.app.c.example/", false},
        {{"https://c.example", "subdomains", app}, "http://app.c.example/", false},
        {{"https://c.example", "subdomains", app}, "https://app.c.example:444/", false},
        {{"https://c.example", "subdomains", {}}, "https://app.c.example/", false},
        {{"https://app.c.example", "subdomains", {"app.c.example"}}, "https://app.c.example/", true},
        {{"https://c.example", "subdomains", {"xc.example"}}, "https://xc.example/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule.url + " " + c.rule.mode + " " + c.page);
        EXPECT_EQ(uri_rule_matches(c.rule, c.page), c.matches);
    }
}

// The result is the address as the resource has it written, not its normalized form, because it is
// what the user is shown as the match.
TEST(AddressMatchingTest, FallbackAddressesMatchByOriginWhateverFormTheirHostIsWrittenIn) {
    // The two sides of each pair differ as text and agree only once read as URLs: %61 is the
    // letter a, bücher turns into its xn-- form, the tab inside the host is dropped, 0x7f is 127,
    // and port 443 is the default of the https that is assumed.
    const std::pair<const char*, const char*> matching[] = {
        {"HTTPS://A.EXAMPLE/x", "https://a.example/"},
        {"https://%61.example", "https://a.example/"},
        {"https://bücher.example", "https://xn--bcher-kva.example/"},
        {"https://a.exa\tmple", "https://a.example/"},
        {"https://0x7f.0.0.1", "https://127.0.0.1/"},
        {"a.example:443", "https://a.example/"},
    };
    for (const auto& [address, page] : matching) {
        // b.example stands first and does not match, so the search has to go on to the second
        // address.
        EXPECT_EQ(find_matching_uri_rule({}, "resource", 1, {"b.example", address}, page), address) << address;
    }
    // a.example.org begins with the page's host but is another host, so comparing beginnings of
    // text would be wrong here.
    EXPECT_EQ(
        find_matching_uri_rule({}, "resource", 1, {"https://b.example", "https://a.example.org"}, "https://a.example/"),
        std::nullopt);
    // Resource 1 has a rule, resource 2 a policy with no rules at all. The three calls below give
    // the same address and page, so only the policy decides between them.
    const std::vector<AutofillPolicy> policies = {{"resource", 1, {{"https://a.example", "origin", {}}}, ""},
                                                  {"resource", 2, {}, ""}};
    // The address would match the page, but once a policy has rules, they alone count and the
    // addresses are not looked at.
    EXPECT_EQ(find_matching_uri_rule(policies, "resource", 1, {"https://b.example"}, "https://b.example/"),
              std::nullopt);
    // A policy without rules is treated as if there were none, so the addresses are used again.
    EXPECT_EQ(find_matching_uri_rule(policies, "resource", 2, {"https://b.example"}, "https://b.example/"),
              "https://b.example");
    // Policies are found by kind and id together: the one for resource 1 does not apply to site 1.
    EXPECT_EQ(find_matching_uri_rule(policies, "site", 1, {"https://b.example"}, "https://b.example/"),
              "https://b.example");
}

TEST(AddressMatchingTest, TheOriginOfAnAddressIsItsSchemeHostAndOtherThanDefaultPort) {
    // This is stricter than matching in one way, since an address without a scheme gives nothing
    // here instead of being taken as https. It is more lenient in another, since a user name and
    // password are cut off and do not rule the address out. Port 8080 stays because it is not the
    // default of http.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {" HTTPS://A.Example:443/path?q ", "https://a.example"},
        {"http://a.example:8080/", "http://a.example:8080"},
        {"https://user:pw@a.example/", "https://a.example"},
        {"https://[::1]:443/", "https://[::1]"},
        {"https://bücher.example/", "https://xn--bcher-kva.example"},
        {"ftp://a.example/", std::nullopt},
        {"a.example", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, origin] : cases) EXPECT_EQ(http_origin_of(text), origin) << text;
}

// Takes any JSON value, not just an object, so that the tests can also hand over data that is
// null, an array or plain text.
Resource resource_with_data(JsonValue data) {
    Resource resource;
    resource.id = 1;
    resource.data = std::move(data);
    return resource;
}

TEST(AddressMatchingTest, FallbackAddressesAreTheTrimmedNonEmptyLinesOfTheUrlText) {
    // The text splits into four lines. The second and the last are empty and are dropped, and the
    // third loses its leading spaces and also the no-break space at its end, which trimming only
    // ASCII blanks would leave in place.
    auto resource = resource_with_data({{"url", "a.example\n\n  https://b.example/login \u00a0\n"}});
    EXPECT_EQ(resource_fallback_addresses(resource),
              (std::vector<std::string>{"a.example", "https://b.example/login"}));
    // A url that is a number, a missing url and data that is null give an empty list and no error,
    // so one damaged resource does not stop a lookup over the others.
    EXPECT_TRUE(resource_fallback_addresses(resource_with_data({{"url", 5}})).empty());
    EXPECT_TRUE(resource_fallback_addresses(resource_with_data({{"host", "a.example"}})).empty());
    EXPECT_TRUE(resource_fallback_addresses(resource_with_data(nullptr)).empty());
}

// resource_http_origin either changes the data and returns true, finds the origin already there
// and returns false, or returns an error. The page's address is reduced to its origin before it is
// compared or added.
TEST(AddressMatchingTest, AddingAPageOriginToAResource) {
    struct Case {
        JsonValue data;
        const char* origin;
        std::string outcome;  // "false", "true" or the error text
        JsonValue after;
    };
    // In the first case only the path differs, so nothing is added. In the second the old text is
    // trimmed before the new line is joined on, and the port member is kept. A blank url gives no
    // empty first line, and null data becomes an object. A url that is present but null is an
    // error, whereas a missing one is simply created.
    const Case cases[] = {
        {{{"url", "https://a.example/login"}},
         "https://a.example/other",
         "false",
         {{"url", "https://a.example/login"}}},
        {{{"url", " https://a.example/login \n"}, {"port", 1}},
         "https://b.example",
         "true",
         {{"url", "https://a.example/login\nhttps://b.example"}, {"port", 1}}},
        {{{"url", "  "}}, "https://b.example/x", "true", {{"url", "https://b.example"}}},
        {{{"host", "h"}}, "https://b.example", "true", {{"host", "h"}, {"url", "https://b.example"}}},
        {nullptr, "https://b.example", "true", {{"url", "https://b.example"}}},
        {{{"url", 5}}, "https://b.example", "Поле URL ресурса повреждено", {{"url", 5}}},
        {{{"url", nullptr}}, "https://b.example", "Поле URL ресурса повреждено", {{"url", nullptr}}},
        {JsonValue::array({1}), "https://b.example", "Поле URL ресурса повреждено", JsonValue::array({1})},
        {"text", "https://b.example", "Поле URL ресурса повреждено", "text"},
        {{{"url", "x"}}, "ftp://b.example", "Нужен HTTP(S) origin", {{"url", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.dump() + " + " + c.origin);
        auto resource = resource_with_data(c.data);
        auto outcome = resource_http_origin(resource, c.origin);
        // Folds the three outcomes into one text, so that a single column of the table can hold
        // either the result or the expected error.
        EXPECT_EQ(outcome ? (*outcome ? "true" : "false") : outcome.error(), c.outcome);
        // Compared after errors as well, since a refusal must leave the data as it was.
        EXPECT_EQ(resource.data, c.after);
    }
}

// --- lookup and listing on a fixture vault

Entry entry(std::int64_t id, std::int64_t resource_id, std::string name, std::string username, std::string password,
            std::optional<std::int64_t> auth_source = std::nullopt) {
    // auth_source, when given, names another resource whose accounts serve this entry's resource.
    // Entry 14 of the fixture uses it to lead from resource 1 to resource 2.
    Entry e;
    e.id = id;
    e.resource_id = resource_id;
    e.name = std::move(name);
    e.username = std::move(username);
    e.password = std::move(password);
    e.auth_source_resource_id = auth_source;
    return e;
}

Resource resource(std::int64_t id, std::int64_t environment_id, std::string name, JsonValue data) {
    Resource r;
    r.id = id;
    r.environment_id = environment_id;
    r.name = std::move(name);
    r.data = std::move(data);
    return r;
}

// Personal accounts are kept in the vault itself and not in a contour, so profile_id is needed to
// say which profile's resources the resource id refers to.
PersonalAccount personal(std::int64_t id, std::string profile_id, std::int64_t resource_id, std::string name,
                         std::string username, std::string password) {
    PersonalAccount a;
    a.id = id;
    a.profile_id = std::move(profile_id);
    a.resource_id = resource_id;
    a.name = std::move(name);
    a.username = std::move(username);
    a.password = std::move(password);
    return a;
}

// Profile "p1" (remote, "Work") and "p2" (local, "Home"); "p3" has no contour.
VaultData fixture_vault() {
    VaultData vault;
    vault.sharing_cache_migrated = true;
    // The profile without a contour stands between the other two, so code that stopped at it,
    // where it should pass over it, would lose all rows of "p2".
    vault.profiles = {
        Profile{.id = "p1", .name = "Work", .server_url = "https://n", .username = "ann", .kind = ProfileKind::remote},
        Profile{.id = "p3", .name = "Gone", .kind = ProfileKind::remote},
        Profile{.id = "p2", .name = "Home", .username = "local", .kind = ProfileKind::local},
    };
    Snapshot work;
    work.projects = {Project{100, "Infra", "", "", ""}};
    work.environments = {Environment{10, 100, std::nullopt, "Prod", "", "", "", "", "", ""}};
    // Resource 1 has two addresses with an empty line between them. Resource 3 has rules that
    // replace its own address, and resource 4 has a policy without any. Resource 5 names
    // environment 99, which does not exist: a page lookup still finds it, but the listing has no
    // place for it. Resource 6 has no url, so no page matches it.
    work.resources = {
        resource(1, 10, "Portal", {{"url", "a.example\n\n  https://b.example/login  "}}),
        resource(2, 10, "SSO", {{"url", "https://y.example\nhttps://a.example"}}),
        resource(3, 10, "Ruled", {{"url", "https://a.example"}}),
        resource(4, 10, "Empty rules", {{"url", "https://a.example"}}),
        resource(5, 99, "Orphan", {{"url", "https://a.example"}}),
        resource(6, 10, "No url", {{"host", "a.example"}}),
    };
    // Entry 12 has a blank name and is shown by its user name, "bob". Entry 13 has neither user
    // name nor password and is left out. Entry 14 gives no row of its own but brings in the
    // accounts of resource 2. Entry 41 has a user name and no password, which is enough to be
    // shown.
    work.entries = {
        entry(11, 1, "Alpha", "u1", "x"),     entry(12, 1, "  ", "bob", "y"),  entry(13, 1, "Blank", "   ", ""),
        entry(14, 1, "via SSO", "z", "z", 2), entry(21, 2, "beta", "w", "q"),  entry(31, 3, "Pol", "p", "p"),
        entry(41, 4, "alpha", "v", ""),       entry(51, 5, "Gamma", "g", "g"), entry(61, 6, "NoUrl", "n", "n"),
    };
    // Site 7 matches by its own address. Site 8 has an unrelated address and is reached only
    // through the exact rule given to it below.
    work.sites = {CachedSite{{7, "https://a.example/s", "siteuser", "", ""}, "sp"},
                  CachedSite{{8, "https://other.example", "ruled-site", "", ""}, "sp"}};
    work.autofill_policies = {
        AutofillPolicy{
            "resource", 3, {{"https://zzz.example", "origin", {}}, {"https://q.example/x", "exact", {}}}, ""},
        AutofillPolicy{"resource", 4, {}, ""},
        AutofillPolicy{"site", 8, {{"https://a.example/s", "exact", {}}}, ""},
    };
    Snapshot home;
    home.projects = {Project{300, "Mine", "", "", ""}};
    home.environments = {Environment{200, 300, std::nullopt, "Lab", "", "", "", "", "", ""}};
    home.resources = {resource(20, 200, "Sub", {{"url", "https://c.example"}})};
    home.entries = {entry(201, 20, "Sub", "s", "s")};
    // The second rule carries a user name and password, so it matches no page, yet the listing
    // still shows its address among those of the resource.
    home.autofill_policies = {AutofillPolicy{
        "resource",
        20,
        {{"https://c.example", "subdomains", {"app.c.example"}}, {"https://u:p@a.example", "origin", {}}},
        ""}};
    vault.contours["p1"].edit().snapshot = work;
    vault.contours["p2"].edit().snapshot = home;
    // Account 1 has an empty name and keeps an empty title, unlike an entry, which falls back to
    // its user name. Account 3 belongs to "p2", which has no resource 1, so it appears nowhere; it
    // must not turn up under resource 1 of "p1". Account 4 has a blank user name and no password
    // and is left out.
    vault.personal_accounts = {
        personal(1, "p1", 1, "", "me", "pp"),
        personal(2, "p1", 2, "Zed", "zed", ""),
        personal(3, "p2", 1, "other profile", "o", "o"),
        personal(4, "p1", 1, "unusable", " ", ""),
    };
    return vault;
}

// title, kind, record, matched resource, resource, url
using Row = std::tuple<std::string, std::string, std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                       std::string>;

// Reads null as no id, which keeps a site's missing resource apart from any real number.
std::optional<std::int64_t> optional_id(const JsonValue& value) {
    return value.is_null() ? std::nullopt : std::optional<std::int64_t>(value.get<std::int64_t>());
}

std::string lookup_body(std::string_view origin) {
    std::string body = R"({"origin":)";
    // The origin goes through the JSON writer, so quotes, backslashes or control characters in it
    // cannot break the body.
    json::TextWriter(body).string(origin);
    body += "}";
    return body;
}

std::vector<Row> rows_of(const RawReply& reply) {
    // EXPECT is used because ASSERT returns without a value and so compiles only in functions that
    // return void.
    EXPECT_EQ(reply.status, 200u) << reply.body;
    std::vector<Row> rows;
    for (const auto& row : JsonValue::parse(reply.body)) {
        // Checked for every row here, so the Row tuple does not have to carry it.
        EXPECT_EQ(row["matches_page"], true);
        rows.emplace_back(row["title"], row["kind"], row["record_id"], optional_id(row["matched_resource_id"]),
                          optional_id(row["resource_id"]), row["url"]);
    }
    return rows;
}

std::vector<Row> lookup_rows(BridgeHarness& bridge, std::string_view origin) {
    return rows_of(bridge.post("/api/v1/lookup", lookup_body(origin)));
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override { bridge.seed(fixture_vault()); }
    BridgeHarness bridge;
};

// A row names two resources: the one whose address matched the page and the one the account
// belongs to. They differ when an account is reached through an authorization source.
TEST_F(LookupTest, APageFindsMatchedResourcesTheirAuthorizationSourcesAndSitesSortedByTitle) {
    // Entry 21 can be reached in two ways: through entry 14 of resource 1, and because the second
    // address of resource 2 is this page's origin. It appears once, with matched resource 1 and
    // the address of resource 1. Entry 31 is missing although its resource has this address,
    // because rules decide for resource 3.
    std::vector<Row> a_example = {
        {"", "personal", 1, 1, 1, "a.example"},
        {"Alpha", "entry", 11, 1, 1, "a.example"},
        {"alpha", "entry", 41, 4, 4, "https://a.example"},
        {"beta", "entry", 21, 1, 2, "a.example"},
        {"bob", "entry", 12, 1, 1, "a.example"},
        {"Gamma", "entry", 51, 5, 5, "https://a.example"},
        {"https://a.example/s", "site", 7, std::nullopt, std::nullopt, "https://a.example/s"},
        {"Zed", "personal", 2, 1, 2, "a.example"},
    };
    EXPECT_EQ(lookup_rows(bridge, "https://a.example/x"), a_example);
    // The url of a row is the address that matched, trimmed: the second line of resource 1 this
    // time. Resource 2 does not have this address, so its accounts are here only through entry 14.
    EXPECT_EQ(lookup_rows(bridge, "https://b.example/other"),
              (std::vector<Row>{{"", "personal", 1, 1, 1, "https://b.example/login"},
                                {"Alpha", "entry", 11, 1, 1, "https://b.example/login"},
                                {"beta", "entry", 21, 1, 2, "https://b.example/login"},
                                {"bob", "entry", 12, 1, 1, "https://b.example/login"},
                                {"Zed", "personal", 2, 1, 2, "https://b.example/login"}}));
    // The site whose exact rule names this page joins the one that matches by its own address.
    a_example.insert(a_example.end() - 1,
                     {"https://other.example", "site", 8, std::nullopt, std::nullopt, "https://other.example"});
    EXPECT_EQ(lookup_rows(bridge, "https://a.example/s"), a_example);
}

// A view made of the version a reader held when the vault was locked serves that reader's answer alone: it is
// never kept, so no later reader is answered from it and nothing of it stays once the reader is done. A view
// of the committed version is kept.
TEST_F(LookupTest, AViewMadeOfAVersionBeforeALockIsNeverKept) {
    // A state built by hand over the bridge's store has its own place for views. The test can look
    // into that place and call the lookup without a route refusing it first.
    BridgeState state{bridge.store(), std::make_shared<const std::string>("token")};
    // This hold keeps the unlocked version readable after the lock, as a request does that began
    // just before it.
    auto before_lock = bridge.store()->lock_reading();
    ASSERT_TRUE(before_lock);
    bridge.lock();
    // The reader is still answered, with entry 31, from the version it holds. The two checks after
    // it show that making this view left nothing behind.
    EXPECT_EQ(held_page_matches(state, *before_lock, "https://q.example/x").size(), 1u);
    EXPECT_EQ(state.lookup_views->current(before_lock->version()), nullptr);
    EXPECT_EQ(state.lookup_views->slot.view, nullptr);

    bridge.unlock();
    auto unlocked = bridge.store()->lock_reading();
    EXPECT_EQ(held_page_matches(state, *unlocked, "https://q.example/x").size(), 1u);
    // The same call on a committed version does keep its view, so the empty slot above came from
    // the lock and not from views never being kept.
    EXPECT_NE(state.lookup_views->current(unlocked->version()), nullptr);
    bridge.lock();
    // A lock also clears a view that was kept earlier, since that view holds data of the opened
    // vault.
    EXPECT_EQ(state.lookup_views->slot.view, nullptr);
}

TEST_F(LookupTest, RulesDecideInsteadOfTheResourcesOwnAddresses) {
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x"),
              (std::vector<Row>{{"Pol", "entry", 31, 3, 3, "https://q.example/x"}}));
    // The rule is an exact one, so a query added to the page is enough to lose the match.
    EXPECT_TRUE(lookup_rows(bridge, "https://q.example/x?y").empty());
    // The row shows the address of the rule that matched, c.example, and not the host of the page.
    EXPECT_EQ(lookup_rows(bridge, "https://app.c.example/"),
              (std::vector<Row>{{"Sub", "entry", 201, 20, 20, "https://c.example"}}));
    EXPECT_EQ(lookup_rows(bridge, "https://c.example/"),
              (std::vector<Row>{{"Sub", "entry", 201, 20, 20, "https://c.example"}}));
    EXPECT_TRUE(lookup_rows(bridge, "https://x.app.c.example/").empty());
    EXPECT_TRUE(lookup_rows(bridge, "http://app.c.example/").empty());
    // The first address of resource 1 is written without a scheme and counts as https, so not even
    // that one matches the plain http page.
    EXPECT_TRUE(lookup_rows(bridge, "http://a.example/x").empty());
    // A page that is not HTTP gives an empty list with status 200, not an error, since rows_of
    // checks the status as well.
    EXPECT_TRUE(lookup_rows(bridge, "ftp://a.example/").empty());
}

TEST_F(LookupTest, TheReplyHoldsTheMembersInTheirOrder) {
    auto reply = bridge.post("/api/v1/lookup", R"({"origin":"https://q.example/x"})");
    // Compared as raw text, because parsed objects would be equal in any order of members.
    EXPECT_EQ(reply.body,
              R"([{"matches_page":true,"matched_resource_id":3,"record_id":31,"kind":"entry","profile_id":"p1",)"
              R"("profile_name":"Work","resource_id":3,"title":"Pol","username":"p","url":"https://q.example/x"}])");
}

TEST_F(LookupTest, ABlankOriginIsRefusedFirstAndALockedVaultAfterwards) {
    bridge.lock();
    // U+3000 is a space outside ASCII and counts as blank. The vault is locked already, so an
    // answer of 400 and not 423 shows that the body is checked first.
    auto blank = bridge.post("/api/v1/lookup", R"({"origin":" \u3000 "})");
    EXPECT_EQ(blank.status, 400u);
    EXPECT_EQ(blank.body, R"({"error":"origin обязателен"})");
    for (std::string_view path : {"/api/v1/lookup", "/api/v1/records"}) {
        // The lookup is given as an array with the origin in first place, the form without names.
        // Its origin is valid, so nothing but the lock can refuse it.
        auto locked = path == "/api/v1/lookup" ? bridge.post(path, R"(["https://a.example"])") : bridge.get(path);
        EXPECT_EQ(locked.status, 423u);
        EXPECT_EQ(locked.body, R"({"error":"vault is locked"})");
    }
}

TEST(LookupOrderTest, TitlesSortByTheirUnicodeLowerCaseFormsAndEqualFormsKeepTheirOrder) {
    auto titles = [](std::vector<std::string> in) {
        // Only the title is set: the order depends on nothing else, and matches with equal titles
        // stay as they were given.
        std::vector<LookupMatch> matches;
        for (auto& title : in) matches.push_back(LookupMatch{.title = std::move(title)});
        sort_matches_by_title(matches);
        std::vector<std::string> out;
        for (const auto& match : matches) out.push_back(match.title);
        return out;
    };
    EXPECT_EQ(titles({"Alpha", "alpha", "beta"}), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(titles({"beta", "Alpha", "alpha"}), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    // The lower-case forms are compared by code point, not by dictionary. Ё becomes ё, U+0451,
    // which comes after every letter from а to я, so "Ёлка" is last although a dictionary puts it
    // before "ель". "ель" and "Ель" are equal in lower case and keep the order they were given in.
    EXPECT_EQ(titles({"Ёлка", "ель", "Ель", "ab", "a"}), (std::vector<std::string>{"a", "ab", "ель", "Ель", "Ёлка"}));
}

// kind, record, resource, url, uri_policy_set
using TargetRow = std::tuple<std::string, std::int64_t, std::optional<std::int64_t>, std::string, bool>;

TEST_F(LookupTest, TheListingHasSitesFirstThenPlacedResourcesWithRuleAddresses) {
    auto reply = bridge.get("/api/v1/records");
    ASSERT_EQ(reply.status, 200u);
    auto rows = JsonValue::parse(reply.body);
    std::vector<TargetRow> targets;
    for (const auto& row : rows) {
        targets.emplace_back(row["kind"], row["record_id"], optional_id(row["resource_id"]), row["url"],
                             row["uri_policy_set"]);
    }
    // Unlike the lookup, the listing is not sorted by title: it goes by profile, then sites, then
    // resources, with personal accounts before entries. Entry 51 is missing because its
    // environment does not exist, while entry 61 is listed with an empty url. Without rules only
    // the first address is shown; with rules, all of theirs joined by line breaks. The empty
    // policy of resource 4 counts as not set.
    EXPECT_EQ(targets, (std::vector<TargetRow>{
                           {"site", 7, std::nullopt, "https://a.example/s", false},
                           {"site", 8, std::nullopt, "https://a.example/s", true},
                           {"personal", 1, 1, "a.example", false},
                           {"entry", 11, 1, "a.example", false},
                           {"entry", 12, 1, "a.example", false},
                           {"personal", 2, 2, "https://y.example", false},
                           {"entry", 21, 2, "https://y.example", false},
                           {"entry", 31, 3, "https://zzz.example\nhttps://q.example/x", true},
                           {"entry", 41, 4, "https://a.example", false},
                           {"entry", 61, 6, "", false},
                           {"entry", 201, 20, "https://c.example\nhttps://u:p@a.example", true},
                       }));
    // A site belongs to no project or environment, so those ids are null and fixed names fill the
    // two columns. Its address serves as both title and resource name.
    EXPECT_EQ(
        rows[0].dump(),
        R"({"environment_id":null,"environment_name":"Сайты","kind":"site","profile_id":"p1",)"
        R"("profile_kind":"remote","profile_name":"Work","project_id":null,"project_name":"Личное",)"
        R"("record_id":7,"resource_id":null,"resource_name":"https://a.example/s",)"
        R"("title":"https://a.example/s","uri_policy_set":false,"url":"https://a.example/s","username":"siteuser"})");
    EXPECT_EQ(rows.back().dump(),
              R"({"environment_id":200,"environment_name":"Lab","kind":"entry","profile_id":"p2",)"
              R"("profile_kind":"local","profile_name":"Home","project_id":300,"project_name":"Mine",)"
              R"("record_id":201,"resource_id":20,"resource_name":"Sub","title":"Sub",)"
              R"("uri_policy_set":true,"url":"https://c.example\nhttps://u:p@a.example","username":"s"})");
}

TEST_F(LookupTest, AnswersFollowEveryChangeOfTheStore) {
    auto before = bridge.get("/api/v1/records").body;
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x").size(), 1u);
    {
        auto guard = bridge.store()->lock();
        ASSERT_TRUE(guard);
        auto& work = (*guard)->data.contours["p1"].edit().snapshot;
        // The entry is added in memory without a save. Letting go of the guard at the end of the
        // block is enough for the next lookup to see it, so derived data must follow the store and
        // not the file.
        work.entries.push_back(entry(32, 3, "Pol two", "p2", "p2"));
    }
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x"),
              (std::vector<Row>{{"Pol", "entry", 31, 3, 3, "https://q.example/x"},
                                {"Pol two", "entry", 32, 3, 3, "https://q.example/x"}}));
    EXPECT_NE(bridge.get("/api/v1/records").body, before);
    {
        auto guard = bridge.store()->lock();
        ASSERT_TRUE(guard);
        (*guard)->data.contours.erase("p1");
    }
    // The profile itself is still in the vault; without its contour it simply gives no rows.
    EXPECT_TRUE(lookup_rows(bridge, "https://q.example/x").empty());
}

// The routes that only read make no new version of the store, so that what the lookup derived stays in use.
TEST_F(LookupTest, TheReadingRoutesMakeNoNewVersionOfTheStore) {
    // Holding this version also keeps its memory from being used again, so equal pointers at the
    // end can only mean the same version.
    const auto before = bridge.store()->committed();
    EXPECT_EQ(bridge.get("/api/v1/status").status, 200u);
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x").size(), 1u);
    EXPECT_EQ(bridge.get("/api/v1/records").status, 200u);
    // Compares the pointers, not the contents, so even a new version with equal data would fail.
    EXPECT_EQ(bridge.store()->committed(), before);
}

// What `read` answers while this thread holds the store lock as a writer: a route that needed the lock
// would wait for it, so the answer shows the route read a view published without it. The guard counts
// a change once released.
template <class Read>
auto read_while_a_writer_holds(BridgeHarness& bridge, Read read) {
    // The guard lives until the function returns, after the join, so the whole answer was given
    // while the lock was taken.
    auto guard = bridge.store()->lock();
    EXPECT_TRUE(guard);
    decltype(read()) answer;
    // The reading runs on a thread of its own, apart from the one that holds the lock. Were the
    // lock needed, the join would wait for an answer that cannot come before the guard goes.
    std::thread reader([&] { answer = read(); });
    reader.join();
    return answer;
}

// A save held at its file write: the lookup answers the state on disk meanwhile, and the write's state
// once its save is done, from the view the save published (read without the store lock).
TEST_F(LookupTest, DuringASaveTheLookupAnswersTheSavedStateAndAfterItTheWrite) {
    const std::vector<Row> one = {{"Pol", "entry", 31, 3, 3, "https://q.example/x"}};
    const std::vector<Row> two = {{"Pol", "entry", 31, 3, 3, "https://q.example/x"},
                                  {"Pol two", "entry", 32, 3, 3, "https://q.example/x"}};
    // Takes the place of the store's file write and stops each save there until release() is
    // called.
    HeldWrite held;
    (*bridge.store()->lock())->services.write_file = held.writer();
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x"), one);
    const std::string listing_before = bridge.get("/api/v1/records").body;
    // The save needs its own thread, because it stays inside the held write, with the store guard
    // taken, while this thread goes on asking.
    std::thread writer([&] {
        auto guard = bridge.store()->lock();
        (*guard)->data.contours["p1"].edit().snapshot.entries.push_back(entry(32, 3, "Pol two", "p2", "p2"));
        EXPECT_TRUE(save_vault_file(**guard));
    });
    // From here on the new entry is in the writer's copy but not in the file, which is the state
    // the next two answers must not show.
    held.wait_reached();
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x"), one);
    EXPECT_EQ(bridge.get("/api/v1/records").body, listing_before);
    // The release has to come before the join, since the writer cannot finish while its write is
    // held.
    held.release();
    writer.join();

    // Both answers are taken under the writer's lock, so neither could have been derived from the
    // store at that moment.
    auto [rows, listing_after] = read_while_a_writer_holds(bridge, [&] {
        return std::pair(lookup_rows(bridge, "https://q.example/x"), bridge.get("/api/v1/records").body);
    });
    EXPECT_EQ(rows, two);
    EXPECT_NE(listing_after.find(R"("title":"Pol two")"), std::string::npos);
    // The writer's guard above counts a change: the listing is derived anew from the store, the same.
    EXPECT_EQ(bridge.get("/api/v1/records").body, listing_after);
}

// Locking drops the published view (the routes answer that the vault is locked); unlocking publishes a
// new one, read without the store lock.
TEST_F(LookupTest, LockDropsThePublishedViewAndUnlockPublishesANewOne) {
    const std::vector<Row> one = {{"Pol", "entry", 31, 3, 3, "https://q.example/x"}};
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x"), one);
    bridge.lock();
    auto locked = bridge.post("/api/v1/lookup", R"({"origin":"https://q.example/x"})");
    EXPECT_EQ(locked.status, 423u);
    EXPECT_EQ(locked.body, R"({"error":"vault is locked"})");
    // The listing has to be refused too, as it is answered from the same kind of derived view as
    // the lookup.
    EXPECT_EQ(bridge.get("/api/v1/records").status, 423u);
    bridge.unlock();
    EXPECT_EQ(read_while_a_writer_holds(bridge, [&] { return lookup_rows(bridge, "https://q.example/x"); }), one);
}

// Where the lookup runs, on a bridge of one event loop, one read worker and one write worker. While both
// workers are held (a code list waiting for its clock, a save at its file write), a lookup whose published
// view is current is answered: on its connection's loop. One whose view must be made from the store goes
// to the read pool: while it waits there for the store, which this thread holds as a writer, the loop
// still answers its other connections; it is answered once the store is free.
TEST(LookupPlaceTest, ACurrentViewIsAnsweredOnTheLoopAndACopyOfTheStoreIsMadeOnTheReadPool) {
    // Shared with the clock function below, so it lives as long as the bridge may still call the
    // clock.
    auto clock_hold = std::make_shared<Hold>();
    BridgeEndpoint endpoint;
    // With one loop all connections share a thread, so anything that blocked the loop would show
    // as a missing answer on another connection.
    endpoint.threads = 1;
    // One worker of each kind means that a single held request takes up the whole pool.
    endpoint.workers = {.reads = 1, .writes = 1};
    endpoint.clock = [clock_hold] {
        clock_hold->pass();
        return system_now();
    };
    BridgeHarness bridge({}, endpoint);
    bridge.seed(fixture_vault());
    HeldWrite held;
    (*bridge.store()->lock())->services.write_file = held.writer();
    const std::vector<Row> one = {{"Pol", "entry", 31, 3, 3, "https://q.example/x"}};
    EXPECT_EQ(lookup_rows(bridge, "https://q.example/x"), one);  // the view made, then published by saves

    const HeaderList json_fields = {{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}};
    // Four connections, one for each request, so that an answer still held back on one does not
    // delay the request on another.
    BridgeClient writer(bridge.port()), codes(bridge.port()), lookup(bridge.port()), status(bridge.port());
    // Takes the only write worker and stops in the held save. It changes resource 20 of "p2", so
    // the rows expected for q.example stay the same before and after.
    writer.send(request_text("POST", "/api/v1/resource-url", json_fields,
                             R"({"profile_id":"p2","resource_id":20,"origin":"https://d.example"})"));
    held.wait_reached();
    // Takes the only read worker, which waits at the clock. The check after it makes sure the
    // worker is there before the lookup is sent; otherwise the lookup might find it free.
    codes.send(request_text("GET", "/api/v1/authenticators", {{"Authorization", bridge.bearer()}}));
    ASSERT_TRUE(clock_hold->entered());
    // With both pools taken, this answer can only come from the loop.
    EXPECT_EQ(rows_of(lookup.exchange(
                  request_text("POST", "/api/v1/lookup", json_fields, lookup_body("https://q.example/x")))),
              one);
    held.release();
    EXPECT_EQ(writer.read_reply().status, 200u);

    // The read worker has to be free again for the second half, where the lookup needs it to make
    // its view.
    clock_hold->open();
    EXPECT_EQ(codes.read_reply().status, 200u);

    { auto unsaved = bridge.store()->lock(); }  // a change: the published view is no longer current
    {
        auto guard = bridge.store()->lock();
        ASSERT_TRUE(guard);
        // Only sent, not read: its answer cannot come while this thread holds the store, and
        // waiting for it here would never end.
        lookup.send(request_text("POST", "/api/v1/lookup", json_fields, lookup_body("https://q.example/x")));
        const auto answered =
            status.exchange(request_text("GET", "/api/v1/status", {{"Authorization", bridge.bearer()}}));
        EXPECT_EQ(answered.body, R"({"locked":false,"version":"0.6"})");
    }
    // Read after the guard is gone. The change committed nothing new in content, so the rows are
    // the same, this time from a view made on the read pool.
    EXPECT_EQ(rows_of(lookup.read_reply()), one);
}

// A lookup answered on a connection's loop from the view of the version it read: when a commit replaced
// that version meanwhile, the lookup may hold its last hold, and the version (with its view) goes with the
// answer, which is let go on a worker once written; the loop never frees it. The loop is held at the
// view's slot, after it took the version, while the writer commits.
TEST(LookupPlaceTest, AVersionReplacedWhileTheLoopReadsItGoesWithTheAnswer) {
    Sandbox sandbox;
    // A bare store without a running bridge, so that the only holds on the version are those the
    // test can account for.
    SharedVaultStore store = new_shared_vault_store(sandbox.vault_path());
    ASSERT_TRUE(open_or_create_vault(**store->lock(), "pass"));
    BridgeState state{store, std::make_shared<const std::string>("token")};
    // A weak pointer lets the test watch the version without keeping it alive, which would hide
    // the very thing being tested.
    std::weak_ptr<const StoreVersion> read = store->committed();
    // The lookup on the loop answers only from a view that is already there, so one is offered for
    // this version first. An empty one will do, as the rows do not matter here.
    state.lookup_views->offer(*store, read.lock(), std::make_shared<const LookupView>(VaultData{}));
    // The number of holds before the loop thread starts. One more than this shows that the thread
    // has taken the version.
    const long held_by_the_store = read.use_count();

    std::optional<HttpAnswer> answer;
    // Declared outside the block so that it can be joined after the slot is let go. Joining inside
    // would wait for a thread that is itself waiting for the slot.
    std::thread loop;
    {
        std::lock_guard slot(state.lookup_views->slot_mutex);
        loop = std::thread([&] { answer = bridge_lookup_from_current_view(state, {"https://a.example"}); });
        // The commit must not come before this point, or the thread would read the new version,
        // for which no view was offered.
        EXPECT_TRUE(wait_until([&] { return read.use_count() > held_by_the_store; }));
        // The guard is a temporary, so the change is committed at the end of this statement, while
        // the loop thread still stands at the slot.
        EXPECT_TRUE(upsert_profile(**store->lock(), Profile{.id = "b", .name = "new"}));
        EXPECT_FALSE(store->is_committed(read.lock()));
    }
    loop.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    // The store has moved on and the thread has ended, so the answer is the only holder left. If
    // the version were gone already, the loop's thread would have freed it.
    EXPECT_FALSE(read.expired());
    answer.reset();
    // Letting go of the answer frees the version, so nothing else kept a hold on it.
    EXPECT_TRUE(read.expired());
}

// A vault of random addresses, rules and records over a few related hosts, every form an address is
// written in among them.
VaultData random_vault(std::mt19937& random) {
    // The list has the same host in two spellings, as with a.example and A.EXAMPLE or bücher and
    // its xn-- form, and hosts below one another, so that random addresses often meet.
    const std::vector<std::string> hosts = {
        "a.example", "b.a.example", "c.example",      "app.c.example",         "x.app.c.example",
        "127.0.0.1", "[::1]",       "bücher.example", "xn--bcher-kva.example", "A.EXAMPLE"};
    const std::vector<std::string> forms = {"https://{}",     "http://{}:8080/x", "{}",       "HTTPS://{}/login",
                                            "  https://{}  ", "https://u:p@{}",   "ftp://{}", "https://{}:443",
                                            "http://{}",      "not a url {}"};
    // "Origin" is no valid mode. It stays in the mix so that both lookups must pass over such
    // rules in the same way.
    const std::vector<std::string> modes = {"exact", "origin", "subdomains", "Origin"};
    auto pick = [&](const auto& list) -> const auto& { return list[random() % list.size()]; };
    auto address = [&] {
        std::string form = pick(forms);
        return form.replace(form.find("{}"), 2, pick(hosts));
    };
    // Starting from the fixture keeps its special cases, such as the resource without an
    // environment, among the random ones.
    VaultData vault = fixture_vault();
    for (auto& [id, contour] : vault.contours) {
        Snapshot& snapshot = contour.edit().snapshot;
        // Ids run from 1000 to 1039, clear of the fixture's. Both contours use the same ones, so
        // an index that forgot the profile would mix up their resources.
        for (int r = 0; r < 40; ++r) {
            std::int64_t resource_id = 1000 + r;
            std::string lines = address();
            for (int more = random() % 3; more > 0; --more) lines += "\n" + address();
            // About one resource in eight has no data at all; the others have one to three address
            // lines.
            JsonValue data = random() % 8 == 0 ? JsonValue(nullptr) : JsonValue{{"url", lines}};
            snapshot.resources.push_back(
                resource(resource_id, snapshot.environments[0].id, "R" + std::to_string(r), data));
            if (random() % 3 == 0) {
                AutofillPolicy policy{"resource", resource_id, {}, ""};
                // The count runs down to and including zero, so a policy made here has one to
                // three rules and is never empty.
                for (int rule = random() % 3; rule >= 0; --rule) {
                    // The second name of the list may be no usable host, such as "app.[::1]",
                    // which matching has to bear.
                    policy.rules.push_back({address(), pick(modes), {pick(hosts), "app." + pick(hosts)}});
                }
                snapshot.autofill_policies.push_back(std::move(policy));
            }
            for (int e = random() % 4; e > 0; --e) {
                std::optional<std::int64_t> source;
                // The source is one of the 40 random resources. It may come later in the list, be
                // the entry's own resource or have no accounts.
                if (random() % 5 == 0) source = 1000 + static_cast<std::int64_t>(random() % 40);
                // Ids and names are drawn from small ranges, so they repeat. Equal titles then
                // test that both ways of looking up leave ties in the same order.
                snapshot.entries.push_back(entry(static_cast<std::int64_t>(random() % 500), resource_id,
                                                 "E" + std::to_string(random() % 50), "u", random() % 4 ? "x" : "",
                                                 source));
            }
            if (random() % 4 == 0) {
                vault.personal_accounts.edit().push_back(
                    personal(static_cast<std::int64_t>(random() % 100), id, resource_id, "P", "me", "pw"));
            }
        }
        // Site ids begin at 500, away from the fixture's 7 and 8, so a policy made here cannot
        // land on one of those.
        for (int s = 0; s < 15; ++s) {
            std::int64_t site_id = 500 + s;
            snapshot.sites.push_back(CachedSite{{site_id, address(), "su", "", ""}, "sp"});
            if (random() % 3 == 0) {
                snapshot.autofill_policies.push_back(
                    AutofillPolicy{"site", site_id, {{address(), pick(modes), {}}}, ""});
            }
        }
    }
    return vault;
}

TEST(IndexedLookupTest, AnswersAsTheFullScanDoesForRandomPagesAndVaults) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(20261219);
    const std::vector<std::string> pages = {"https://{}/",     "http://{}:8080/x", "{}/path",   "https://{}:443/login",
                                            "HTTPS://{}/?q=1", "http://{}/",       "ftp://{}/", " https://{} "};
    const std::vector<std::string> hosts = {"a.example",       "b.a.example",   "c.example",  "app.c.example",
                                            "x.app.c.example", "127.0.0.1",     "0x7f.0.0.1", "[::1]",
                                            "bücher.example",  "app.a.example", "q.example"};
    int requests = 0;
    std::size_t rows = 0;
    for (int v = 0; v < 10; ++v) {
        VaultData vault = random_vault(random);
        std::vector<std::string> requested;
        for (int r = 0; r < 1000; ++r) {
            std::string page = pages[random() % pages.size()];
            requested.push_back(page.replace(page.find("{}"), 2, hosts[random() % hosts.size()]));
        }
        // All pages of a vault are handed over in one call, and the answers come back in the same
        // order, so indexed[r] belongs to requested[r].
        auto indexed = indexed_page_matches(vault, requested);
        for (std::size_t r = 0; r < requested.size(); ++r, ++requests) {
            // The plain scan over the whole vault is the reference: the index may only be faster,
            // never answer differently.
            auto expected = collect_page_matches(vault, requested[r]);
            rows += expected.size();
            // Whole lists are compared, so the order of the rows has to agree as well as their
            // contents. The first difference ends the test and names its page.
            ASSERT_EQ(indexed[r], expected) << requested[r];
        }
    }
    EXPECT_EQ(requests, 10000);
    EXPECT_GT(rows, 10000u);  // the run compares real answers, not empty ones
}

}  // namespace
}  // namespace quorvane::test
