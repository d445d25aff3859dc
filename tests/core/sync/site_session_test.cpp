// Opening a session from a stored profile, the checks before a write-back, and the contour refresh after a
// write, with a real vault in a temporary folder and a real HTTPS node on 127.0.0.1.

#include "sync/site_session.hpp"

#include "api/api_texts.hpp"
#include "api/client_transport.hpp"
#include "json/record_mapping.hpp"
#include "support/sandbox.hpp"
#include "support/session_support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quorvane::test {
namespace {

// Only the revision is set. It serves as the mark that tells which snapshot ended up in the
// contour.
std::string snapshot_text(std::int64_t revision) {
    Snapshot snapshot;
    snapshot.revision = revision;
    return json::write_text(snapshot);
}

// Folds a result into one string, so that a table of cases can hold success and failure in the
// same column. The value itself is dropped.
template <class T>
std::string outcome_text(const std::expected<T, std::string>& result) {
    return result ? "ok" : result.error();
}

// Each test gets its own folder, node and store. The node needs the certificate and the store
// needs the folder, so the order of the members matters.
class SiteSessionTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    SharedVaultStore store = new_shared_vault_store(sandbox.vault_path());

    void SetUp() override {
        // The lock result wraps the guard, and the guard leads to the store, hence the two stars.
        // The vault has to be open before the profile and its contour go in, and revision 1 is the
        // starting point that later checks compare with.
        auto guard = store->lock();
        ASSERT_TRUE(open_or_create_vault(**guard, "pass"));
        ASSERT_TRUE(upsert_profile(**guard, stored_profile()));
        Snapshot first;
        first.revision = 1;
        ASSERT_TRUE(write_snapshot_to_contour(**guard, "p1", first, certificate.fingerprint()));
    }

    // Built anew on each call, so it stands for the profile as first saved, whatever a test has
    // since done to the store. The values are positional and must follow the field order of
    // Profile.
    Profile stored_profile() const {
        return Profile{"p1", "Node", node.url(), "u", certificate.fingerprint(), "t0", "p", ProfileKind::remote};
    }

    // The change runs while the lock is held, so it must work on the store it is given instead of
    // locking again. A failed ASSERT in here leaves this function only, not the test.
    void change_store(const std::function<void(VaultStore&)>& change) {
        auto guard = store->lock();
        ASSERT_TRUE(guard);
        change(**guard);
    }

    // Under the usual limits, which no exchange here reaches, unless a test is about a limit.
    RemoteSession open_session(SessionLimits limits = {}) {
        // The guard is released on return, because the refresh takes the same lock later. The
        // check below is an EXPECT, since ASSERT cannot be used in a function that returns a
        // value.
        auto guard = store->lock();
        auto remote = open_remote_session(**guard, "p1", limits);
        EXPECT_TRUE(remote) << remote.error();
        return std::move(*remote);
    }

    bool refresh(const RemoteSession& remote) {
        return run_awaitable(refresh_contour_after_session_write(remote, store));
    }

    // Looks at the store in memory, and -1 means that there is no contour. Use reopened() to see
    // what reached the file.
    std::int64_t cached_revision() {
        auto guard = store->lock();
        const Contour* contour = find_contour(**guard, "p1");
        return contour == nullptr ? -1 : contour->revision;
    }

    // The vault as a fresh start would read it from the file.
    VaultData reopened() {
        // A second store over the same file shares no memory with the first, so a change that was
        // not saved does not show up here.
        VaultStore fresh = new_vault_store(sandbox.vault_path());
        EXPECT_TRUE(open_or_create_vault(fresh, "pass"));
        return fresh.data;
    }
};

TEST_F(SiteSessionTest, OpeningASessionChecksTheStoreInOrder) {
    struct Case {
        const char* name;
        std::function<void(VaultStore&)> change;
        std::string id;
        std::string expected;
    };
    const Case cases[] = {
        {"locked", [](VaultStore& s) { lock_vault_store(s); }, "p1", "Разблокируйте Desktop"},
        {"unknown", [](VaultStore&) {}, "p9", "Узел не найден"},
        {"local", [](VaultStore& s) { s.data.profiles[0].kind = ProfileKind::local; }, "p1", "Нужен серверный узел"},
        {"no token", [](VaultStore& s) { s.data.profiles[0].token.reset(); }, "p1", "Подключите узел заново"},
    };
    for (const auto& c : cases) {
        // Each case works on its own store over the same file. The changes stay in memory, so the
        // next case starts from the saved profile again.
        VaultStore copy = new_vault_store(sandbox.vault_path());
        ASSERT_TRUE(open_or_create_vault(copy, "pass"));
        c.change(copy);
        EXPECT_EQ(outcome_text(open_remote_session(copy, c.id)), c.expected) << c.name;
    }

    RemoteSession remote = open_session();
    EXPECT_EQ(remote.profile, stored_profile());
    EXPECT_EQ(remote.session.base_url, node.url());
    // The token is read through a function because it can be replaced while the session lives,
    // unlike the address and the pin.
    EXPECT_EQ(current_token(remote.session), "t0");
    EXPECT_EQ(remote.session.fingerprint, certificate.fingerprint());
    ASSERT_TRUE(remote.session.credentials);
    EXPECT_EQ(remote.session.credentials->server_url, node.url());
    EXPECT_EQ(remote.session.credentials->username, "u");
    EXPECT_EQ(remote.session.credentials->password, "p");

    // Without a stored password the session still opens, but it carries no credentials for a new
    // login.
    change_store([](VaultStore& s) { s.data.profiles[0].password.reset(); });
    EXPECT_FALSE(open_session().session.credentials);
}

TEST_F(SiteSessionTest, OnlyTheConnectionOfTheProfileCountsAsAChange) {
    struct Case {
        const char* name;
        std::function<void(VaultStore&)> change;
        std::string expected;
    };
    // Address, user name and pin decide whether it is still the same connection. Name, token and
    // password may change, otherwise a token renewed by the session itself would block its own
    // write-back. The user name goes from u to U, so the comparison heeds case.
    const Case cases[] = {
        {"renamed", [](VaultStore& s) { s.data.profiles[0].name = "Other"; }, "ok"},
        {"new token and password",
         [](VaultStore& s) {
             s.data.profiles[0].token = "t9";
             s.data.profiles[0].password.reset();
         },
         "ok"},
        {"server url", [](VaultStore& s) { s.data.profiles[0].server_url += "/"; },
         "Профиль изменился; повторите выбор узла"},
        {"username", [](VaultStore& s) { s.data.profiles[0].username.assign(1, 'U'); },
         "Профиль изменился; повторите выбор узла"},
        {"fingerprint", [](VaultStore& s) { s.data.profiles[0].fingerprint = std::string(64, 'a'); },
         "Профиль изменился; повторите выбор узла"},
        {"unpinned", [](VaultStore& s) { s.data.profiles[0].fingerprint.reset(); },
         "Профиль изменился; повторите выбор узла"},
        {"removed", [](VaultStore& s) { s.data.profiles.clear(); }, "Узел удалён"},
        {"locked", [](VaultStore& s) { lock_vault_store(s); }, "Разблокируйте Desktop"},
    };
    for (const auto& c : cases) {
        VaultStore copy = new_vault_store(sandbox.vault_path());
        ASSERT_TRUE(open_or_create_vault(copy, "pass"));
        c.change(copy);
        // The first argument is the profile as the session knew it, the second is the store as it
        // is now.
        EXPECT_EQ(outcome_text(ensure_profile_unchanged(stored_profile(), copy)), c.expected) << c.name;
    }
}

TEST_F(SiteSessionTest, RefreshStoresTheNodesSnapshotAndSavesTheVault) {
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(9)));
    RemoteSession remote = open_session();
    EXPECT_TRUE(refresh(remote));
    EXPECT_EQ(cached_revision(), 9);
    // The first check saw the memory; this one reads the file and so proves that the refresh also
    // saved.
    auto saved = reopened();
    EXPECT_EQ(saved.contours.at("p1")->revision, 9);
    EXPECT_EQ(saved.contours.at("p1")->fingerprint, certificate.fingerprint());
    // Revision 1 was already cached, yet the request is unconditional, so the node has no reason
    // to answer 304.
    EXPECT_EQ(node.requests().back().header("If-None-Match"), std::nullopt);
}

TEST_F(SiteSessionTest, RefreshThatCannotStoreLeavesTheContourAsItWas) {
    struct Case {
        const char* name;
        NodeReply snapshot;
        std::function<void(VaultStore&)> meanwhile;  // done while the node handles the snapshot request
        bool expected;
        // The default lets a row leave the limits out; only the hanging reply needs short ones.
        SessionLimits limits = {};
    };
    auto nothing = [](VaultStore&) {};
    // The first four rows fail because of the node's answer. The next five get a good snapshot,
    // but the store changes while the request is under way, so the profile has to be checked again
    // after the reply. The renamed row must stay last: it succeeds, skips the clean-up, and leaves
    // revision 9 where the other rows expect 1.
    const Case cases[] = {
        {"never answered within the limit", NodeReply::hanging(), nothing, false, short_limits()},
        {"not modified", NodeReply::empty(304), nothing, false},
        {"refused token", NodeReply::json(401, R"({"error":"expired"})"), nothing, false},
        {"not a snapshot", NodeReply::json(200, "[]"), nothing, false},
        {"server url changed", NodeReply::json(200, snapshot_text(9)),
         [](VaultStore& s) { s.data.profiles[0].server_url = "https://elsewhere"; }, false},
        {"username changed", NodeReply::json(200, snapshot_text(9)),
         [](VaultStore& s) { s.data.profiles[0].username = "other"; }, false},
        {"certificate confirmed anew", NodeReply::json(200, snapshot_text(9)),
         [](VaultStore& s) { s.data.profiles[0].fingerprint = std::string(64, 'b'); }, false},
        {"profile removed", NodeReply::json(200, snapshot_text(9)), [](VaultStore& s) { s.data.profiles.clear(); },
         false},
        {"vault locked", NodeReply::json(200, snapshot_text(9)), [](VaultStore& s) { lock_vault_store(s); }, false},
        {"renamed", NodeReply::json(200, snapshot_text(9)), [](VaultStore& s) { s.data.profiles[0].name = "New"; },
         true},
    };
    for (const auto& c : cases) {
        // Opened before the change, so the session holds the original profile.
        RemoteSession remote = open_session(c.limits);
        // The handler locks the store while the refresh waits for the reply. The refresh therefore
        // must not hold that lock across the request, or the two would wait for each other.
        node.route("GET", snapshot_path, [&](const NodeRequest&) {
            change_store(c.meanwhile);
            return c.snapshot;
        });
        EXPECT_EQ(refresh(remote), c.expected) << c.name;
        if (c.expected) continue;
        // The contour is untouched; put the store back for the next case.
        change_store([&](VaultStore& s) {
            // A locked vault has to be opened again before its profiles can be put back.
            if (is_vault_locked(s)) {
                ASSERT_TRUE(open_or_create_vault(s, "pass"));
            }
            // The row that removed the profile left the list empty, and the assignment below needs
            // an element 0.
            if (s.data.profiles.empty()) s.data.profiles.push_back(stored_profile());
            // This also holds after the profile was removed: its contour is still there at the old
            // revision.
            EXPECT_EQ(find_contour(s, "p1")->revision, 1) << c.name;
            s.data.profiles[0] = stored_profile();
        });
    }
}

TEST_F(SiteSessionTest, TokenRenewedDuringTheWriteReachesTheVaultFile) {
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t1"})"));
    // Only t1 is accepted. The session starts with t0, gets a 401, logs in for t1 and repeats the
    // PUT.
    node.route("PUT", "/api/sites/3", [](const NodeRequest& request) {
        if (request.header("Authorization") == "Bearer t1") return NodeReply::json(200, R"({"id":3})");
        return NodeReply::json(401, R"({"error":"expired"})");
    });
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(4)));
    RemoteSession remote = open_session();
    ASSERT_TRUE(run_awaitable(with_request_timeout(remote.session, "PUT", "/api/sites/3", json::JsonValue::object(),
                                                   std::uint64_t{30}, std::string(api_texts::request_timed_out))));
    // The write renewed the token in the session only. The refresh is the step that carries it
    // into the store and the file along with the snapshot.
    EXPECT_TRUE(refresh(remote));
    EXPECT_EQ(reopened().profiles.at(0).token, "t1");
}

TEST_F(SiteSessionTest, EmptyTokenFromABrokenLockNeverReplacesTheStoredOne) {
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(5)));
    RemoteSession remote = open_session();
    // From here on the session's token is not usable for a write-back. The refresh still stores
    // the snapshot, and the vault keeps t0.
    poison_token_lock(remote.session);
    EXPECT_TRUE(refresh(remote));
    EXPECT_EQ(cached_revision(), 5);
    EXPECT_EQ(reopened().profiles.at(0).token, "t0");
}

TEST_F(SiteSessionTest, FailedSavePutsTokenAndContourBack) {
    RemoteSession remote = open_session();
    // With a new token as well as a new snapshot, the failed save has two changes to undo.
    replace_token(remote.session, "t1");
    VaultData before;
    change_store([&](VaultStore& s) { before = s.data; });
    // The vault's folder becomes a file, so the save cannot write.
    std::filesystem::remove_all(sandbox.vault_path().parent_path());
    // With a file in the folder's place nothing can be created below that path, whatever rights
    // the test runs with. Removing write permission would not stop a privileged user.
    test::write_file(sandbox.vault_path().parent_path(), Bytes{1});

    Snapshot next;
    next.revision = 8;
    // Called directly because it returns the reason as text, where the refresh gives only true or
    // false.
    std::string text = outcome_text(apply_snapshot_to_contour(remote, store, next));
    EXPECT_TRUE(text.starts_with("cannot access vault file: ")) << text;
    // The whole vault data is compared with the copy taken earlier, so a partial rollback would
    // fail here.
    change_store([&](VaultStore& s) { EXPECT_EQ(s.data, before); });
}

TEST_F(SiteSessionTest, BrokenStoreLockIsReportedAsBusy) {
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(5)));
    RemoteSession remote = open_session();
    // The session was opened first because that needs a working lock. The exception destroys the
    // guard while unwinding, which poisons the store's lock for the rest of the test.
    try {
        auto guard = store->lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(outcome_text(apply_snapshot_to_contour(remote, store, Snapshot{})), "Хранилище занято");
    // The same failure becomes a plain false on this path, without a message and without an
    // exception.
    EXPECT_FALSE(run_awaitable(refresh_contour_for_bridge(remote, store)));
}

TEST_F(SiteSessionTest, CachedSitesArePagedWithoutTheirPasswords) {
    change_store([](VaultStore& s) {
        // Contours are read through a wrapper, and edit() gives the access needed to change one.
        auto& sites = s.data.contours.at("p1").edit().snapshot.sites;
        for (int i = 0; i < 205; ++i) {
            sites.push_back(
                CachedSite{Site{i, "https://s" + std::to_string(i), "user", "c", "u"}, "pw" + std::to_string(i)});
        }
        // Repeats id 3 at position 205, which makes 206 sites in all. It tests both the last page
        // and the lookup by id.
        sites.push_back(CachedSite{Site{3, "https://dup", "second", "c", "u"}, "other"});
    });
    change_store([&](VaultStore& s) {
        auto first = list_cached_sites(stored_profile(), s, 0);
        ASSERT_TRUE(first);
        // A page stops at 200 sites, while total counts the whole cache, so a caller can tell that
        // more follow.
        EXPECT_EQ((*first)["sites"].size(), 200u);
        EXPECT_EQ((*first)["total"], 206);
        // The exact text shows that the password is left out of the row.
        EXPECT_EQ((*first)["sites"][0].dump(),
                  R"({"created_at":"c","id":0,"updated_at":"u","url":"https://s0","username":"user"})");

        // The last argument is a position in the list, not a page number or a site id: from 205
        // on, one of the 206 sites remains, and it is the one with the repeated id.
        auto last = list_cached_sites(stored_profile(), s, 205);
        ASSERT_TRUE(last);
        EXPECT_EQ(
            last->dump(),
            R"({"cached":true,"can_transfer":false,"can_write":false,"scope":"personal",)"
            R"("sites":[{"created_at":"c","id":3,"updated_at":"u","url":"https://dup","username":"second"}],"total":206})");
        // A start beyond the end is a success with an empty page.
        auto beyond = list_cached_sites(stored_profile(), s, 1000);
        ASSERT_TRUE(beyond);
        EXPECT_TRUE((*beyond)["sites"].empty());

        // Two sites have id 3 and the first one wins, hence pw3 and not the password of the
        // duplicate.
        auto credentials = cached_site_credentials(stored_profile(), s, 3);
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->dump(), R"({"password":"pw3","username":"user"})");
        EXPECT_EQ(outcome_text(cached_site_credentials(stored_profile(), s, 999)), "Сайт не найден");

        // Cached data is also refused when the profile no longer matches the stored one.
        Profile moved = stored_profile();
        moved.username = "other";
        EXPECT_EQ(outcome_text(list_cached_sites(moved, s, 0)), "Профиль изменился; повторите выбор узла");
        // Comes last because the earlier checks need the contour. Without it both functions report
        // the missing cache, even for a site id that existed before.
        s.data.contours.clear();
        EXPECT_EQ(outcome_text(list_cached_sites(stored_profile(), s, 0)), "Нет кэша узла");
        EXPECT_EQ(outcome_text(cached_site_credentials(stored_profile(), s, 3)), "Нет кэша узла");
    });
}

}  // namespace
}  // namespace quorvane::test
