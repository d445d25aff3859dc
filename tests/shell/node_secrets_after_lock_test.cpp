// Every road a secret travels in the application, one row each, then a lock: no copy of any of them stays
// anywhere in the process. Each row has secrets of its own, a long one and a short one (short enough to stand
// inside its string), that only its requests and its node's replies carry. The page's commands come as the
// page's message text, read as the page host reads it, dispatched by the page's own dispatcher onto the
// application's worker pool, and their answers are settled as the page host settles them; the bridge's
// routes go to its real server on the same runtime, sent from a forked child so that the client's copies are
// not counted. The node runs in a child process too, so that only the client's copies count. Once every row
// ran, the vault is locked and the whole process's writable memory (heaps, every thread's stack) is scanned
// once; a count that differs names where each copy lies.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/sharing_records.hpp"
#include "bridge/bridge_server.hpp"
#include "command_table.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "runtime.hpp"
#include "shell/page_host.hpp"
#include "support/bridge_client.hpp"
#include "support/child_exchange.hpp"
#include "support/node_fixture.hpp"
#include "support/secret_scan.hpp"

namespace quorvane {
namespace {

using namespace test;
using json::JsonValue;

// A secret as long as a generated password, and one short enough to stand inside its string.
constexpr std::size_t long_secret = 48;
constexpr std::size_t short_secret = 12;
// What a request or an expected answer holds in the place of each secret.
constexpr char long_stand_in = '#';
constexpr char short_stand_in = '^';

// The test node in a child process, forked before this process has a thread of its own (the child then
// runs as a program of its own would). The child serves until this process closes its end of a pipe or
// ends; its port comes back through another pipe.
class ChildNode {
public:
    using Routes = std::function<void(TestNode&)>;

    ChildNode(const TestCertificate& certificate, const Routes& routes) {
        int port_pipe[2];
        int stop_pipe[2];
        if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(port_pipe[0]);
            ::close(stop_pipe[1]);
            TestNode node(certificate);
            routes(node);
            const std::uint16_t port = node.port();
            if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(2);
            char byte = 0;
            while (::read(stop_pipe[0], &byte, 1) > 0) {
            }
            node.stop();
            ::_exit(0);
        }
        ::close(port_pipe[1]);
        ::close(stop_pipe[0]);
        stop_ = stop_pipe[1];
        if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        ::close(port_pipe[0]);
    }
    ~ChildNode() {
        if (stop_ >= 0) ::close(stop_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    ChildNode(const ChildNode&) = delete;
    ChildNode& operator=(const ChildNode&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t child_ = -1;
    int stop_ = -1;
    std::uint16_t port_ = 0;
};

// The roads, each with secrets of its own.
enum Road : std::size_t {
    snapshot_road,       // the node's snapshot: an entry's password and note
    fetched_road,        // an entry's secret fetched for the page
    site_road,           // a site's new password written to the node
    account_road,        // the node account's password, given when a profile is added
    token_road,          // the tokens the node's sign-ins answer, each replaced at a refresh
    relogin_road,        // a new password at a sign-in again
    personal_road,       // a personal account saved, listed and edited: its password and one-time-code seed
    local_entry_road,    // a local entry saved, edited and deleted: its password and note
    authenticator_road,  // authenticators added and deleted: their seeds, also in the node's snapshot
    generated_road,      // generated passwords saved to the node's history, also in its snapshot
    import_road,         // the accounts of a resource import
    large_answer_road,   // a cached tree answered large, with characters above U+007F
    credentials_route,   // the bridge's /credentials of a local entry
    codes_route,         // the bridge's one-time codes of the node's authenticators
    update_route,        // the bridge's password-update save of a personal account
    generated_route,     // the bridge's generated password, also in the node's snapshot
    road_count,
};

struct RoadSecrets {
    RoadSecrets(const char* road_name, std::string_view alphabet = SplitSecret::printable)
        : name(road_name), long_one(long_secret, alphabet), short_one(short_secret, alphabet) {}
    const char* name;
    SplitSecret long_one;
    SplitSecret short_one;
};

// One request of a road: a page message, or a bridge request (a path; a POST when it has a body). In the
// request and in the expected answer "{L}" and "{S}" stand for the road's secrets, "{url}" and "{fp}" for
// the node's address and certificate fingerprint, and a name in braces for what an earlier step captured.
struct Step {
    std::string_view path;  // empty: a page message
    std::string request;
    std::string answer;              // the page's settlement text, or the bridge's status and body ("200 {…}")
    bool whole = true;               // false: the answer starts with it
    std::string_view captures = {};  // the name the answer's "id" is kept under
};

struct RoadSteps {
    Road road;
    std::vector<Step> steps;
};

// The page's message of a command.
std::string page(std::string_view command, std::string_view payload) {
    return R"({"cmd":")" + std::string(command) + R"(","payload":)" + std::string(payload) + "}";
}

// An entry whose password is the road's long secret and whose note its short one.
Entry entry_holding(std::int64_t id, std::int64_t resource_id, const RoadSecrets& secrets) {
    Entry entry;
    entry.id = id;
    entry.resource_id = resource_id;
    entry.name = "mail";
    entry.password = secrets.long_one.text();
    entry.note = secrets.short_one.text();
    entry.created_at = "c";
    entry.updated_at = "u";
    return entry;
}

// The node's snapshot: what each road left there as the node keeps it.
std::string node_snapshot(const std::vector<RoadSecrets>& roads) {
    Snapshot snapshot;
    snapshot.revision = 5;
    snapshot.users.push_back(User{1, "ann", Role::admin, "c", "u"});
    snapshot.resources.push_back(Resource{.id = 5,
                                          .environment_id = 1,
                                          .name = "db",
                                          .data = JsonValue{{"url", "https://a.example"}},
                                          .created_at = "c",
                                          .updated_at = "u"});
    snapshot.entries.push_back(entry_holding(3, 5, roads[snapshot_road]));
    auto authenticator = [](std::int64_t id, const SplitSecret& seed) {
        return CachedAuthenticator{{id, "https://a.example", "n" + std::to_string(id), "c", "u"}, seed.text()};
    };
    snapshot.authenticators = {
        authenticator(8, roads[authenticator_road].long_one), authenticator(9, roads[authenticator_road].short_one),
        authenticator(10, roads[codes_route].long_one), authenticator(11, roads[codes_route].short_one)};
    auto generated = [](std::int64_t id, const SplitSecret& password) {
        return GeneratedPassword{id, password.text(), std::nullopt, "2026-01-01T00:00:00Z"};
    };
    snapshot.generated_passwords = {
        generated(1, roads[generated_road].long_one), generated(2, roads[generated_road].short_one),
        generated(3, roads[generated_route].long_one), generated(4, roads[generated_route].short_one)};
    return json::write_text(snapshot);
}

// The node's routes. A sign-in with a password of the profile road answers a token of the token road the
// first time, "t1" otherwise; a token of the token road is refused as expired, so that the session signs in
// again and replaces it. The first snapshot has an announced length and the rest come chunked, but for the
// profile "r2", whose snapshot ends with a close that TLS does not announce.
void serve_roads(TestNode& served, const std::vector<RoadSecrets>& roads) {
    served.keep_connections_open();
    struct Tokens {
        std::mutex mutex;
        std::map<std::string, std::string> first;  // the token of a password's first sign-in
    };
    auto tokens = std::make_shared<Tokens>();
    tokens->first[roads[account_road].long_one.text()] = roads[token_road].long_one.text();
    tokens->first[roads[account_road].short_one.text()] = roads[token_road].short_one.text();
    served.route("POST", login_path, [tokens](const NodeRequest& request) {
        std::string token = "t1";
        std::lock_guard lock(tokens->mutex);
        for (auto it = tokens->first.begin(); it != tokens->first.end(); ++it) {
            if (request.body.find(R"("password":")" + it->first + '"') == std::string::npos) continue;
            token = it->second;
            tokens->first.erase(it);
            break;
        }
        return NodeReply::json(200, R"({"token":")" + token + R"(","user":{"username":"ann"}})");
    });
    const std::vector<std::string> expired{"Bearer " + roads[token_road].long_one.text(),
                                           "Bearer " + roads[token_road].short_one.text()};
    const NodeReply snapshot = NodeReply::json(200, node_snapshot(roads));
    auto served_once = std::make_shared<std::once_flag>();
    served.route("GET", snapshot_path, [=](const NodeRequest& request) {
        const auto authorization = request.header("Authorization").value_or("");
        for (const std::string& token : expired) {
            if (authorization == token) return NodeReply::json(401, R"({"error":"expired"})");
        }
        if (authorization == "Bearer t-cut") return snapshot.framed(NodeReply::Framing::UntilClose);
        NodeReply reply = snapshot.framed(NodeReply::Framing::Chunked);
        std::call_once(*served_once, [&] { reply = snapshot; });
        return reply;
    });
    EntrySecret secret{roads[fetched_road].long_one.text(), "", roads[fetched_road].short_one.text()};
    served.route("GET", "/api/entries/3/secret", NodeReply::json(200, json::write_text(secret)));
    served.route("PUT", "/api/sites/7",
                 NodeReply::json(200, R"({"id":7,"url":"u","username":"n","created_at":"c","updated_at":"t"})"));
    served.route(
        "GET", "/api/authenticators",
        NodeReply::json(200, R"({"authenticators":[],"total":0,"scope":"personal","format":"totp-sha1-6-30"})"));
    served.route("POST", "/api/authenticators",
                 NodeReply::json(201, R"({"id":8,"url":"u","name":"n","created_at":"c","updated_at":"d"})"));
    served.route("DELETE", "/api/authenticators/8", NodeReply::empty(204));
    served.route("POST", "/api/generated-passwords", NodeReply::json(201, "[]"));
    served.route("GET", "/api/sites", [expired](const NodeRequest& request) {
        const auto authorization = request.header("Authorization").value_or("");
        for (const std::string& token : expired) {
            if (authorization == token) return NodeReply::json(401, R"({"error":"expired"})");
        }
        return NodeReply::json(200,
                               R"({"sites":[],"total":0,"can_write":true,"can_transfer":true,"scope":"personal"})");
    });
}

// A local contour with environment 1, template 700 (a required host field), resource 30 on
// https://local.example, and the bridge road's entries 50 and 51.
Snapshot local_contour(const std::vector<RoadSecrets>& roads) {
    Snapshot snapshot;
    snapshot.environments.push_back(Environment{.id = 1, .project_id = 1, .name = "prod"});
    snapshot.templates.push_back(
        Template{.id = 700,
                 .slug = "ssh",
                 .kind = TemplateKind::custom,
                 .schema_json = JsonValue::parse(R"([{"name":"host","type":"text","required":true}])")});
    snapshot.resources.push_back(Resource{.id = 30,
                                          .environment_id = 1,
                                          .name = "Mail",
                                          .data = JsonValue{{"host", "h"}, {"url", "https://local.example"}}});
    for (const auto& [id, secret] :
         {std::pair{50, &roads[credentials_route].long_one}, std::pair{51, &roads[credentials_route].short_one}}) {
        Entry entry;
        entry.id = id;
        entry.resource_id = 30;
        entry.name = "E" + std::to_string(id);
        entry.username = "ann";
        entry.password = secret->text();
        entry.updated_at = "u";
        snapshot.entries.push_back(std::move(entry));
    }
    return snapshot;
}

// A contour whose tree is answered large (more than 1 MiB, a few characters above U+007F in it) and holds
// the large answer's secrets.
Snapshot large_contour(const std::vector<RoadSecrets>& roads) {
    Snapshot snapshot;
    snapshot.revision = 2;
    snapshot.entries.push_back(entry_holding(1, 1, roads[large_answer_road]));
    snapshot.entries.back().username = "Анна";
    for (std::int64_t id = 1; id <= 3; ++id) {
        snapshot.resources.push_back(Resource{.id = id,
                                              .environment_id = 1,
                                              .name = "Сервер",
                                              .data = JsonValue{{"text", std::string(400 * 1024, 'd')}}});
    }
    return snapshot;
}

class NodeSecretsAfterLockTest : public StoreFixture {
protected:
    NodeSecretsAfterLockTest() {
        store_profiles();
        dispatcher.manage(CommandContext{state});
        start_bridge();
    }

    // Two remote profiles of the node ("r2" has a token whose snapshot is cut short), the local profile and
    // a local one whose tree is large.
    void store_profiles() {
        auto guard = store();
        for (auto [id, token] : {std::pair{"r1", "t0"}, std::pair{"r2", "t-cut"}}) {
            Profile profile{id, "node", node.url(), "ann", leaf.fingerprint(), token, "pw", ProfileKind::remote};
            if (!upsert_profile(*guard, std::move(profile))) ADD_FAILURE() << "cannot store the profile";
        }
        guard->data.profiles.push_back(
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local});
        guard->data.contours["local"].edit().snapshot = local_contour(roads);
        guard->data.profiles.push_back(
            Profile{"big", "Big", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local});
        guard->data.contours["big"].edit().snapshot = large_contour(roads);
        if (!save_vault_file(*guard)) ADD_FAILURE() << "cannot save the vault";
    }

    void start_bridge() {
        std::promise<std::uint16_t> bound;
        BridgeEndpoint endpoint{.port = 0, .on_listening = [&bound](std::uint16_t port) { bound.set_value(port); }};
        endpoint.clock = [] { return fixed_time(); };
        run_bridge_task(runtime.io_context(), sandbox.vault_path().parent_path(), state, std::move(endpoint));
        bridge_port = bound.get_future().get();
    }

    // The step's text with the node's address, its fingerprint and what earlier steps captured put in, and
    // the stand-ins of the road's secrets.
    std::string expand(std::string text) const {
        auto replace_all = [&text](std::string_view from, std::string_view to) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        };
        replace_all("{L}", std::string(long_secret, long_stand_in));
        replace_all("{S}", std::string(short_secret, short_stand_in));
        replace_all("{url}", node.url());
        replace_all("{fp}", leaf.fingerprint());
        for (const auto& [name, value] : captured) replace_all("{" + name + "}", value);
        return text;
    }

    // The request with the road's secrets written over their stand-ins, in place.
    static void fill_in(std::string& text, const RoadSecrets& secrets) {
        for (const auto& [secret, stand_in] :
             {std::pair{&secrets.long_one, long_stand_in}, std::pair{&secrets.short_one, short_stand_in}}) {
            const std::string run(secret->size(), stand_in);
            for (auto at = text.find(run); at != std::string::npos; at = text.find(run, at + run.size())) {
                secret->write_to(text.data() + at);
            }
        }
    }

    // The page's message, read by the page host's reader and dispatched to the pool; the answer's settlement
    // text as the page host makes it, with its transport form for a large one.
    std::string call_page(std::string message) {
        auto page_call = shell::parse_page_message(message);
        wipe(message);
        if (!page_call) return page_call.error();
        std::promise<std::string> answered;
        std::future<std::string> answer = answered.get_future();
        Invocation invocation{std::move(page_call->name), std::move(page_call->payload), nullptr,
                              [answered = std::move(answered)](CommandResult result) mutable {
                                  std::string settled = settlement_json(result);
                                  if (result) json::wipe_value_texts(*result);
                                  if (settled.size() >= (1u << 20)) shell::make_transport_text(settled);
                                  answered.set_value(std::move(settled));
                              }};
        if (!dispatcher.invoke_handler(invocation)) return "not found";
        return answer.get();
    }

    // The bridge's answer as "status body", from a child that hides the road's secrets in it.
    std::string call_bridge(std::string_view path, std::string body, const RoadSecrets& secrets) {
        HeaderList fields{{"Authorization", "Bearer " + bridge_token()}, {"Connection", "close"}};
        if (!body.empty()) fields.emplace_back("Content-Type", "application/json");
        std::string request = request_text(body.empty() ? "GET" : "POST", path, fields, body);
        wipe(body);
        fill_in(request, secrets);
        auto exchanged = exchange_from_child(
            bridge_port, request, {{&secrets.long_one, long_stand_in}, {&secrets.short_one, short_stand_in}});
        if (!exchanged.exchanged) return "no exchange";
        const std::string& reply = exchanged.reply;
        auto body_at = reply.find("\r\n\r\n");
        if (reply.size() < 12 || body_at == std::string::npos) return "no reply";
        return reply.substr(9, 3) + " " + reply.substr(body_at + 4);
    }

    std::string bridge_token() const {
        std::ifstream in(sandbox.vault_path().parent_path() / "bridge_token", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void run_step(const Step& step, const RoadSecrets& secrets) {
        SCOPED_TRACE(step.request);
        std::string request = expand(step.request);
        std::string answer;
        if (step.path.empty()) {
            fill_in(request, secrets);
            answer = call_page(std::move(request));
            secrets.long_one.hide_in(answer, long_stand_in);
            secrets.short_one.hide_in(answer, short_stand_in);
        } else {
            answer = call_bridge(step.path, std::move(request), secrets);
        }
        if (!step.captures.empty()) {
            auto value = JsonValue::parse(answer, nullptr, false);
            if (value.contains("ok") && value["ok"].contains("id")) {
                captured[std::string(step.captures)] = value["ok"]["id"].get<std::string>();
            } else {
                ADD_FAILURE() << "no id to capture in " << answer;
            }
        }
        const std::string expected = expand(step.answer);
        if (step.whole) {
            EXPECT_EQ(answer, expected);
        } else {
            EXPECT_EQ(answer.substr(0, expected.size()), expected)
                << answer.size() << " bytes: " << answer.substr(0, 600);
        }
        wipe(answer);
    }

    // Every worker of the pool has ended the job it had: as many jobs as workers, none ending before all began.
    // Posted to the pool's loop itself, not through Runtime::post, whose jobs wipe the stack below them: the
    // scan must find each worker's stack as the program's own work left it.
    void settle_workers() {
        const unsigned workers = Runtime::default_threads();
        auto all_began = std::make_shared<std::latch>(workers);
        for (unsigned i = 0; i < workers; ++i)
            boost::asio::post(runtime.io_context(), [all_began] { all_began->arrive_and_wait(); });
        all_began->wait();
    }

    std::vector<RoadSecrets> roads = [] {
        std::vector<RoadSecrets> made;
        made.reserve(road_count);
        for (const char* name :
             {"a snapshot", "a fetched entry secret", "a site's new password", "the node account's password",
              "the tokens of the sign-ins", "a sign-in again", "a personal account", "a local entry",
              "authenticators added and deleted", "generated passwords", "a resource import", "a large answer"}) {
            made.emplace_back(name);
        }
        // A one-time-code seed is a base32 text.
        made[personal_road] = RoadSecrets("a personal account", SplitSecret::base32);
        made[authenticator_road] = RoadSecrets("authenticators added and deleted", SplitSecret::base32);
        made.emplace_back("the bridge's /credentials");
        made.emplace_back("the bridge's one-time codes", SplitSecret::base32);
        made.emplace_back("the bridge's password-update save");
        made.emplace_back("the bridge's generated password");
        return made;
    }();
    TestCa ca;
    TestCertificate leaf = ca.issue({.common_name = "node.test",
                                     .alt_names = {{"IP:127.0.0.1"}},
                                     .not_before = at(2024, 1, 1),
                                     .not_after = at(2090, 1, 1)});
    ChildNode node{leaf, [this](TestNode& served) { serve_roads(served, roads); }};
    Runtime runtime{Runtime::default_threads()};
    CommandDispatcher dispatcher{command_table(), runtime};
    std::uint16_t bridge_port = 0;
    std::map<std::string, std::string> captured;
};

// The saved personal account and the summary of a profile, as the page receives them.
const std::string personal_account =
    R"({"created_at":"2026-03-05T07:08:09+00:00","expires_at":"","id":1,"name":"Desk","otp_secret":"{L}",)"
    R"("password":"{S}","password_period_days":null,"profile_id":"r1","resource_id":5,)"
    R"("updated_at":"2026-03-05T07:08:09+00:00","username":"ann"})";
const std::string relogin_summary =
    R"({"ok":{"fingerprint":"{fp}","id":"r1","kind":"remote","name":"node","server_url":"{url}","username":"ann"}})";
const std::string saved_site = R"({"ok":{"cache_synced":true,"saved":true}})";
const std::string listed_sites =
    R"({"ok":{"can_transfer":true,"can_write":true,"scope":"personal","sites":[],"total":0}})";
const std::string local_change = R"({"ok":{"changed":true,"revision":)";

TEST_F(NodeSecretsAfterLockTest, NoCopyOfASecretOfAnyRoadStaysInTheProcessOnceTheVaultIsLocked) {
    ASSERT_NE(node.port(), 0);
    ASSERT_NE(bridge_port, 0);
    const std::string site_update =
        R"({"profileId":"r1","id":7,"input":{"url":"u","username":"n","password":"{P}","updated_at":"t"}})";
    auto with = [](std::string text, std::string_view from, std::string_view to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string import_document =
        R"({\"operation_id\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"target\":{\"kind\":\"environment\",\"id\":1},)"
        R"(\"template_id\":700,\"resources\":[{\"name\":\"a\",\"data\":{\"host\":\"h\"},\"accounts\":)"
        R"([{\"username\":\"root\",\"password\":\"{L}\"},{\"username\":\"web\",\"password\":\"{S}\"}]}]})";
    const std::string update_save =
        R"({"profile_id":"r1","kind":"personal","record_id":1,"origin":"https://a.example","username":"ann",)"
        R"("password":"{P}","expected_updated_at":"2026-03-05T07:08:09+00:00","profile_username":"ann",)"
        R"("server_url":"{url}"})";
    const std::string generated_save =
        R"({"profile_id":"r1","profile_username":"ann","server_url":"{url}","password":"{P}"})";

    const std::vector<RoadSteps> table = {
        {snapshot_road,
         {{{}, page("sync_profile", R"({"profileId":"r1"})"), R"({"ok":{"changed":true,"revision":5}})"}}},
        {fetched_road,
         {{{},
           page("entry_secret", R"({"profileId":"r1","entryId":3})"),
           R"({"ok":{"note":"{S}","otp_secret":"","password":"{L}"}})"}}},
        {site_road,
         {{{}, page("update_site", with(site_update, "{P}", "{L}")), saved_site},
          {{}, page("update_site", with(site_update, "{P}", "{S}")), saved_site}}},
        {account_road,
         {{{},
           page("add_profile", R"({"serverUrl":"{url}","username":"ann","password":"{L}"})"),
           R"({"ok":{"fingerprint":"{fp}","id":"{first}","kind":"remote","name":"{url}","server_url":"{url}",)"
           R"("username":"ann"}})",
           true,
           "first"},
          {{},
           page("add_profile", R"({"serverUrl":"{url}","username":"ann","password":"{S}"})"),
           R"({"ok":{"fingerprint":"{fp}","id":"{second}","kind":"remote","name":"{url}","server_url":"{url}",)"
           R"("username":"ann"}})",
           true,
           "second"}}},
        {token_road,
         {{{}, page("list_sites", R"({"profileId":"{first}","offset":0})"), listed_sites},
          {{}, page("list_sites", R"({"profileId":"{second}","offset":0})"), listed_sites}}},
        {relogin_road,
         {{{}, page("reauth_profile", R"({"profileId":"r1","password":"{L}"})"), relogin_summary},
          {{}, page("reauth_profile", R"({"profileId":"r1","password":"{S}"})"), relogin_summary}}},
        {personal_road,
         {{{},
           page("save_personal_account",
                R"({"profileId":"r1","resourceId":5,"name":"Desk","username":"ann",)"
                R"("password":"{S}","otpSecret":"{L}","expiresAt":"","passwordPeriodDays":null})"),
           R"({"ok":)" + personal_account + "}"},
          {{}, page("list_personal_accounts", R"({"profileId":"r1"})"), R"({"ok":[)" + personal_account + "]}"},
          {{},
           page("save_personal_account",
                R"({"profileId":"r1","personalAccountId":1,"resourceId":5,"name":"Desk",)"
                R"("username":"ann","password":"changed-password","otpSecret":"","expiresAt":"",)"
                R"("passwordPeriodDays":null})"),
           R"({"ok":)" + with(personal_account, "{S}", "changed-password") + "}"}}},
        {local_entry_road,
         {{{},
           page("save_entry",
                R"({"profileId":"local","resourceId":30,"name":"e","username":"u",)"
                R"("password":"{L}","otpSecret":"","expiresAt":"","passwordPeriodDays":null,"note":"{S}",)"
                R"("authSourceResourceId":null})"),
           local_change + "1}}"},
          {{},
           page("save_entry",
                R"({"profileId":"local","resourceId":30,"entryId":52,)"
                R"("expectedUpdatedAt":"2026-03-05T07:08:09+00:00","name":"e","username":"u",)"
                R"("password":"other","otpSecret":"","expiresAt":"","passwordPeriodDays":null,"note":"other",)"
                R"("authSourceResourceId":null})"),
           local_change + "2}}"},
          {{}, page("delete_entry", R"({"profileId":"local","entryId":52})"), local_change + "3}}"}}},
        {authenticator_road,
         {{{},
           page("save_authenticator", R"({"profileId":"r1","input":{"url":"u","name":"n","secret":"{L}"}})"),
           R"({"ok":{"cache_synced":true,"record":{"created_at":"c","id":8,"name":"n","updated_at":"d","url":"u"},)"
           R"("saved":true}})"},
          {{},
           page("save_authenticator", R"({"profileId":"r1","input":{"url":"u","name":"m","secret":"{S}"}})"),
           R"({"ok":{"cache_synced":true,"record":{"created_at":"c","id":8,"name":"n","updated_at":"d","url":"u"},)"
           R"("saved":true}})"},
          {{},
           page("delete_authenticator", R"({"profileId":"r1","id":8})"),
           R"({"ok":{"cache_removed":true,"cache_synced":true,"deleted":true}})"}}},
        {generated_road,
         {{{}, page("save_generated_passwords", R"({"profileId":"r1","passwords":["{L}","{S}"]})"), saved_site}}},
        {credentials_route,
         {{"/api/v1/credentials", R"({"profile_id":"local","kind":"entry","record_id":50})",
           R"(200 {"username":"ann","password":"{L}"})"},
          {"/api/v1/credentials", R"({"profile_id":"local","kind":"entry","record_id":51})",
           R"(200 {"username":"ann","password":"{S}"})"}}},
        // The codes follow from the seeds, random here: the answer up to the first code.
        {codes_route, {{"/api/v1/authenticators", "", R"(200 {"now":1772694489,"records":[{"code":")", false}}},
        {update_route,
         {{"/api/v1/password-update", with(update_save, "{P}", "{L}"), R"(200 {"cache_synced":true,"saved":true})"},
          {"/api/v1/password-update", with(update_save, "{P}", "{S}"), R"(200 {"cache_synced":true,"saved":true})"}}},
        {generated_route,
         {{"/api/v1/generated-password", with(generated_save, "{P}", "{L}"),
           R"(200 {"cache_synced":true,"saved":true})"},
          {"/api/v1/generated-password", with(generated_save, "{P}", "{S}"),
           R"(200 {"cache_synced":true,"saved":true})"}}},
        {import_road,
         {{{},
           page("import_resources", R"({"profileId":"local","requestJson":")" + import_document + R"("})"),
           R"({"ok":{"operation_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","resource_ids":[31],"revision":4}})"}}},
        {large_answer_road,
         {{{},
           page("get_tree", R"({"profileId":"big"})"),
           // In its transport form: the characters above U+007F escaped.
           R"({"ok":{"authenticators":[],"autofill_policies":[],"certificates":[],"entries":[{)"
           R"("auth_source_resource_id":null,"created_at":"c","expires_at":"","id":1,"name":"mail","note":"{S}",)"
           R"("otp_secret":"","password":"{L}","password_period_days":null,"resource_id":1,"updated_at":"u",)"
           R"("username":"\u0410\u043d\u043d\u0430"}],"environments":[],)",
           false}}},
    };
    // The bridge's rows run before the last of the page's: by the scan the bridge has long ended each of its
    // connections (each closed after its answer).
    for (const RoadSteps& row : table) {
        SCOPED_TRACE(roads[row.road].name);
        for (const Step& step : row.steps) run_step(step, roads[row.road]);
    }
    // A snapshot whose body ends with a close that TLS does not announce is refused.
    run_step(
        {{},
         page("sync_profile", R"({"profileId":"r2"})"),
         R"({"err":"invalid server response: error reading reply body ({url}/api/sync/snapshot): stream truncated"})"},
        roads[snapshot_road]);

    run_step({{}, page("lock_vault", "{}"), R"({"ok":{"contours":[],"first_run":false,"locked":true,"profiles":[]}})"},
             roads[snapshot_road]);
    settle_workers();
    std::vector<const SplitSecret*> secrets;
    for (const RoadSecrets& road : roads) {
        secrets.push_back(&road.long_one);
        secrets.push_back(&road.short_one);
    }
    const auto copies = SplitSecret::locate_all(secrets);
    for (std::size_t i = 0; i < roads.size(); ++i) {
        SCOPED_TRACE(roads[i].name);
        EXPECT_EQ(copies[2 * i].count(), 0u) << "the long secret: " << copies[2 * i];
        EXPECT_EQ(copies[2 * i + 1].count(), 0u) << "the short secret: " << copies[2 * i + 1];
    }
}

}  // namespace
}  // namespace quorvane
