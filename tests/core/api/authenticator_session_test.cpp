// The step before an authenticator is written: a session for the stored profile, one list call that
// proves the node's support, and the check that the profile did not change meanwhile; with a real vault in
// a temporary folder and a real HTTPS node on 127.0.0.1. Every failure reaches the user as one of six
// Russian texts.

#include "api/authenticator_session.hpp"

#include "support/sandbox.hpp"
#include "support/session_support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quorvane::test {
namespace {

namespace texts = authenticator_texts;

// Breaks the store lock the way a holder that fails inside does.
void poison(const SharedVaultStore& store) {
    // The throw happens while the guard is alive, so the guard is destroyed during unwinding. The
    // exception is swallowed here to let the test go on with a broken lock.
    try {
        auto guard = store->lock();
        throw std::runtime_error("a fault while holding the store");
    } catch (const std::runtime_error&) {
    }
}

TEST(AuthenticatorErrorText, EachKindAndStatusHasItsText) {
    // The kind of error counts as well as the status. A 404 without JSON means that the node does
    // not know this API, so an update is advised, while a 404 with a JSON error means that the
    // item was not found. Statuses without a text of their own, such as 402, share one with 500
    // and with network errors, whatever the network message says.
    const std::pair<ApiError, std::string_view> cases[] = {
        {ApiError::invalid_response("Unsupported authenticator API"), texts::update_node_api},
        {ApiError::invalid_response("Invalid sites response"), texts::update_node_api},
        {ApiError::not_json(404), texts::update_node_api},
        {ApiError::not_json(200), texts::update_node_api},
        {ApiError::api(400, "bad secret"), texts::check_input},
        {ApiError::api(401, "expired"), texts::no_access},
        {ApiError::api(403, "forbidden"), texts::no_access},
        {ApiError::api(404, "no route"), texts::not_found},
        {ApiError::api(409, "exists"), texts::conflict},
        {ApiError::api(500, "down"), texts::node_unreachable},
        {ApiError::api(402, ""), texts::node_unreachable},
        {ApiError::network("Request timed out; check before retrying"), texts::node_unreachable},
        {ApiError::network("TLS certificate changed"), texts::node_unreachable},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(authenticator_error_text(error), text) << error.text();
}

const char* const list_path = "/api/authenticators";
// The smallest full reply that counts as support: the list, its total, and the exact scope and
// format strings. Tests below change one of these at a time.
const char* const supported =
    R"({"authenticators":[{"id":1,"url":"u","name":"n","created_at":"c","updated_at":"t"}],"total":1,)"
    R"("scope":"personal","format":"totp-sha1-6-30"})";

class AuthenticatorSessionTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    // The node is built from the certificate and the profile stores its fingerprint, so the
    // certificate has to come first.
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    SharedVaultStore store = new_shared_vault_store(sandbox.vault_path());

    // The framework calls this before each test, and the last test calls it again to put p1 back.
    // That works because opening an existing vault and storing an existing profile both succeed.
    void SetUp() override {
        auto guard = store->lock();
        ASSERT_TRUE(open_or_create_vault(**guard, "pass"));
        ASSERT_TRUE(upsert_profile(**guard, Profile{"p1", "Node", node.url(), "u", certificate.fingerprint(), "t0", "p",
                                                    ProfileKind::remote}));
    }

    // The session's own limits as shipped: a node handler that saves the vault (a change during the list)
    // may take longer than a short limit on a loaded machine under a sanitizer.
    std::string load(std::string profile_id = "p1", CallLimits limits = {}) {
        // Runs the awaitable to its end and folds both outcomes into one string, so a test can
        // compare a session and an error in the same way.
        auto remote = run_awaitable(load_authenticator_page(store, std::move(profile_id), SessionLimits{}, limits));
        if (!remote) return remote.error();
        return "session for " + remote->profile.id + " at " + remote->session.base_url;
    }

    // Takes the store lock for the length of the change and releases it on return. The caller must
    // not hold the lock already.
    void change_store(const std::function<void(VaultStore&)>& change) {
        auto guard = store->lock();
        ASSERT_TRUE(guard);
        change(**guard);
    }
};

TEST_F(AuthenticatorSessionTest, ASupportedNodeGivesTheSession) {
    node.route("GET", list_path, NodeReply::json(200, supported));
    EXPECT_EQ(load(), "session for p1 at " + node.url());
    // The same record in positional form, with its values in the order authenticators, total,
    // scope, format. Both forms have to be accepted.
    node.route("GET", list_path, NodeReply::json(200, R"([[],0,"personal","totp-sha1-6-30"])"));
    EXPECT_EQ(load(), "session for p1 at " + node.url());
    // Two loads, two requests: one list call is enough for each session.
    EXPECT_EQ(node.count("GET", list_path), 2u);
}

TEST_F(AuthenticatorSessionTest, EveryFailureOfTheListIsShownByItsText) {
    // The first three replies are valid JSON with status 200 and fail only on content: a capital
    // letter in the scope, another hash in the format, a missing total. An empty 204 counts as
    // unsupported too. The two 404 replies differ only in having a JSON body and get different
    // texts.
    const std::pair<NodeReply, std::string_view> cases[] = {
        {NodeReply::json(200, R"({"authenticators":[],"total":0,"scope":"Personal","format":"totp-sha1-6-30"})"),
         texts::update_node_api},
        {NodeReply::json(200, R"({"authenticators":[],"total":0,"scope":"personal","format":"totp-sha256-6-30"})"),
         texts::update_node_api},
        {NodeReply::json(200, R"({"authenticators":[],"scope":"personal","format":"totp-sha1-6-30"})"),
         texts::update_node_api},
        {NodeReply::empty(204), texts::update_node_api},
        {NodeReply::text(404, "<html>not found</html>"), texts::update_node_api},
        {NodeReply::json(404, R"({"error":"no route"})"), texts::not_found},
        {NodeReply::json(400, R"({"error":"bad"})"), texts::check_input},
        {NodeReply::json(403, R"({"error":"forbidden"})"), texts::no_access},
        {NodeReply::json(409, R"({"error":"exists"})"), texts::conflict},
        {NodeReply::json(503, R"({"error":"down"})"), texts::node_unreachable},
        {NodeReply::dropping(), texts::node_unreachable},
    };
    for (const auto& [reply, text] : cases) {
        node.route("GET", list_path, reply);
        EXPECT_EQ(load(), text) << reply.status;
    }
    // A 401 that a sign-in again cannot mend (the node has no sign-in route).
    node.route("GET", list_path, NodeReply::json(401, R"({"error":"expired"})"));
    EXPECT_EQ(load(), texts::no_access);
    // The node never answers, so the call is cut short at 300 ms; with the default limits the test
    // would wait much longer.
    node.route("GET", list_path, NodeReply::hanging());
    EXPECT_EQ(load("p1", {.timed = 300ms}), texts::node_unreachable);
}

TEST_F(AuthenticatorSessionTest, TheSessionsOwnFailuresKeepTheirTexts) {
    EXPECT_EQ(load("nobody"), "Узел не найден");
    // A local profile exists but has no node behind it, so it gets a text of its own and not the
    // one for an unknown profile.
    change_store([](VaultStore& vault) {
        ASSERT_TRUE(upsert_profile(
            vault, Profile{"p2", "Local", "", "", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local}));
    });
    EXPECT_EQ(load("p2"), "Нужен серверный узел");
    // Both refusals are made from the stored data, before any request.
    EXPECT_TRUE(node.requests().empty());
    // Breaking the lock comes last, because the store cannot be used afterwards.
    poison(store);
    EXPECT_EQ(load(), "Хранилище занято");
}

TEST_F(AuthenticatorSessionTest, AProfileChangedDuringTheListIsRefusedAndNothingIsWritten) {
    // The first change only adds a slash to the end of the URL. It still leads to the same node,
    // yet it counts as a changed profile. The second removes the record, which has a text of its
    // own.
    const std::pair<std::function<void(VaultStore&)>, std::string> changes[] = {
        {[this](VaultStore& vault) {
             Profile moved{"p1", "Node", node.url() + "/",   "u", certificate.fingerprint(),
                           "t0", "p",    ProfileKind::remote};
             ASSERT_TRUE(upsert_profile(vault, moved));
         },
         "Профиль изменился; повторите выбор узла"},
        {[](VaultStore& vault) { ASSERT_TRUE(remove_profile_record(vault, "p1")); }, "Узел удалён"},
    };
    for (const auto& [change, text] : changes) {
        // Restores p1 with its original URL, which the change of the round before has altered.
        SetUp();
        // Shared with the handler, because the node keeps the handler after this round ends; the
        // change is copied into it for the same reason.
        auto after_change = std::make_shared<Bytes>();
        node.route("GET", list_path, [&, change = change, after_change](const NodeRequest&) {
            // Takes the store lock while the list call is in flight. This can finish only if the
            // loading code does not hold that lock while it waits for the node.
            change_store(change);
            *after_change = read_file(sandbox.vault_path());
            return NodeReply::json(200, supported);
        });
        EXPECT_EQ(load(), text);
        // Guards the next comparison: an empty buffer would mean that the handler did not run or
        // that nothing was saved.
        EXPECT_FALSE(after_change->empty());
        // The file still has the bytes it had right after the change, so the refused load saved
        // nothing on top of it.
        EXPECT_EQ(read_file(sandbox.vault_path()), *after_change);
        auto guard = store->lock();
        ASSERT_TRUE(guard);
        EXPECT_EQ(find_contour(**guard, "p1"), nullptr);
    }
}

}  // namespace
}  // namespace quorvane::test
