// The updater's operations against an HTTPS test node on 127.0.0.1 serving the feed and the package,
// signed with a key pair made for the test; the program they replace is a file in a private folder.

#include "updater/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <numeric>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/test_node.hpp"
#include "support/update_fixtures.hpp"
#include "updater/update_feed.hpp"
#include "updater/update_texts.hpp"

namespace quorvane {
namespace {

using json::JsonValue;
using test::NodeReply;

// "\x7f" stands as a literal of its own because a hex escape takes every hex digit that follows:
// joined to "ELF" it would swallow the E as well.
const std::string old_program =
    "\x7f"
    "ELF the running program 1.7.47\n" +
    std::string(4000, 'o');
// Differs from the old program in text and in length (about 300 KB against 4 KB), so a file left
// unreplaced or only partly written cannot compare equal to it.
const std::string new_program =
    "\x7f"
    "ELF the new program 1.7.48\n" +
    std::string(300000, 'n');

// Packs the program as the single entry of a gzipped tar. The default entry name is the file name
// the fixture installs under; a test passes another to see how the installer treats the path
// inside a package.
std::string package_of(const std::string& program, std::string name = "quorvane") {
    return test::gzip_compress(test::tar_archive({test::TarEntry{.name = std::move(name), .data = program}}));
}

class UpdaterTest : public testing::Test {
protected:
    // Runs after the member initializers, so the node already listens and the key exists. The
    // program gets mode 0755 because the install test checks for that mode afterwards, and the
    // roots are those of the CA that issued the node's certificate; with other roots each request
    // would fail in the TLS handshake.
    UpdaterTest() {
        test::write_file(program, as_bytes(old_program));
        std::filesystem::permissions(program, std::filesystem::perms(0755));
        settings.enabled = true;
        settings.feed_url = node.url() + "/quorvane/stable/latest.json";
        settings.public_key = key.public_key_setting();
        settings.current_version = "1.7.47";
        settings.program = program;
        settings.roots = ca.roots();
    }

    // Builds the feed document for one platform. An empty url means the package route on the test
    // node; the signature goes in as given and is not checked here, so a test can pair a package
    // with a signature that does not fit it.
    std::string feed(std::string version, const std::string& signature, std::string url = "") const {
        if (url.empty()) url = node.url() + "/quorvane.tar.gz";
        JsonValue document{{"version", version},
                           {"notes", "# Quorvane Desktop " + version + "\n- faster"},
                           {"pub_date", "2026-12-19T10:00:00Z"},
                           {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
        return document.dump();
    }
    // Announces 1.7.48 whatever the package holds. Both routes are set together, so a test that
    // wants another package reply has to set that route after this call.
    void serve(const std::string& package, const std::string& signature) {
        node.route("GET", "/quorvane/stable/latest.json", NodeReply::json(200, feed("1.7.48", signature)));
        node.route("GET", "/quorvane.tar.gz", NodeReply::text(200, package, "application/gzip"));
    }
    // Signs the compressed package, not the program inside it, with the key whose public half is
    // in the settings.
    void serve_signed(const std::string& package) {
        serve(package, test::sign_minisign(key, as_bytes(package), test::MinisignAlgorithm::prehashed).setting());
    }

    // A check has three outcomes: an error, a null pointer when nothing newer is offered, and a
    // release. The expectations here don't stop the test, so the first two come back as null and
    // the caller has to assert on the result before it dereferences it.
    std::shared_ptr<const UpdateRelease> offered() {
        auto release = check_for_update(settings, std::chrono::seconds(30));
        EXPECT_TRUE(release) << release.error();
        EXPECT_TRUE(release && *release);
        return release && *release ? *release : nullptr;
    }

    // What one install did: its outcome, and the events it reported in the order they arrived.
    struct Installed {
        std::expected<void, std::string> result;
        std::vector<JsonValue> events;
    };
    // The callback writes into the local `out`, so it may be called only while install_update
    // runs.
    Installed install(const UpdateRelease& release) {
        Installed out;
        out.result = install_update(settings, release, std::chrono::seconds(30),
                                    [&](JsonValue event) { out.events.push_back(std::move(event)); });
        return out;
    }

    // The folder holds the program only, byte for byte the running one, still 0755.
    void expect_program_untouched(const std::string& why) {
        // Compared inside EXPECT_TRUE so that a mismatch prints the reason and not thousands of
        // bytes of program.
        EXPECT_TRUE(std::string(as_text(test::read_file(program))) == old_program) << why;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.root()))
            names.push_back(entry.path().filename());
        // A temporary file left beside the program would show up as a second name. With a single
        // name expected, the unspecified order of directory_iterator doesn't matter.
        EXPECT_EQ(names, std::vector<std::string>{"quorvane"}) << why;
    }

    // The order of these members matters: the node's initializer asks `ca` for a certificate, and
    // `program` is built from the sandbox's root. The sandbox must hold nothing but the program,
    // since the tests compare its whole listing.
    test::TestCa ca;
    test::TestNode node{ca.issue({.common_name = "127.0.0.1"})};
    test::MinisignKeyPair key = test::make_minisign_key();
    test::Sandbox sandbox;
    std::filesystem::path program = sandbox.root() / "quorvane";
    UpdaterSettings settings;
};

TEST_F(UpdaterTest, TheFeedsRepliesGiveNoneAReleaseOrTheirText) {
    struct Case {
        const char* name;
        NodeReply reply;
        std::string expected;  // "none", "1.7.48", or the error text
    };
    // Not made with the fixture's key, yet the case of a newer version expects an offer: the check
    // passes a signature on, and judging it is left to the install.
    const std::string signature = "c2lnbmF0dXJl";
    // Takes one member out of an otherwise complete entry, so the error can only come from its
    // absence.
    auto without = [&](const char* member) {
        auto document = JsonValue::parse(feed("1.7.48", signature));
        document["platforms"]["linux-x86_64"].erase(member);
        return NodeReply::json(200, document.dump());
    };
    const std::string invalid(update_texts::invalid_release);
    // 1.7.9 is older than 1.7.47 because the parts compare as numbers, 9 < 47; compared as text,
    // "9" would sort after "4" and the old version would be offered. The server error carries a
    // valid newer feed, so the status alone must refuse it. The chunked body is 1,048,579 bytes
    // with its brackets, and chunked framing announces no total length up front.
    const Case cases[] = {
        {"no content", NodeReply::empty(204), "none"},
        {"the running version", NodeReply::json(200, feed("1.7.47", signature)), "none"},
        {"an older one", NodeReply::json(200, feed("1.7.9", signature)), "none"},
        {"a newer one", NodeReply::json(200, feed("1.7.48", signature)), "1.7.48"},
        {"no url", without("url"), std::string(update_texts::url_not_set)},
        {"no signature", without("signature"), std::string(update_texts::signature_not_set)},
        {"a server error", NodeReply::json(500, feed("1.7.48", signature)), invalid},
        {"an HTML page", NodeReply::text(200, "<html><body>maintenance</body></html>"), invalid},
        {"an array", NodeReply::json(200, "[" + feed("1.7.48", signature) + "]"), invalid},
        {"10 MiB of JSON", NodeReply::json(200, "[" + std::string(10 << 20, ' ') + "]"), invalid},
        {"chunked past 1 MiB",
         NodeReply::json(200, "[" + std::string((1 << 20) + 1, ' ') + "]").framed(NodeReply::Framing::Chunked),
         invalid},
        {"an http package", NodeReply::json(200, feed("1.7.48", signature, "http://127.0.0.1:1/quorvane.tar.gz")),
         std::string(update_texts::url_not_https)},
    };
    for (const auto& c : cases) {
        node.route("GET", "/quorvane/stable/latest.json", c.reply);
        auto release = check_for_update(settings, std::chrono::seconds(30));
        // Folds the three outcomes into one string, so a single comparison covers error text,
        // version and "none".
        std::string got = !release ? release.error() : *release ? (*release)->version : "none";
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(UpdaterTest, TheOfferCarriesTheHandleTheVersionsAndTheFeedEntry) {
    serve_signed(package_of(new_program));
    auto release = offered();
    ASSERT_TRUE(release);
    auto offer = update_offer_json(*release, 7, "1.7.47");
    // The handle 7 and the running version come from the caller, the rest from the release.
    // rawJson is compared with a feed rebuilt from the release's own signature, which gives the
    // served document again.
    EXPECT_EQ(offer, (JsonValue{{"rid", 7},
                                {"currentVersion", "1.7.47"},
                                {"version", "1.7.48"},
                                {"date", "2026-12-19T10:00:00Z"},
                                {"body", "# Quorvane Desktop 1.7.48\n- faster"},
                                {"rawJson", JsonValue::parse(feed("1.7.48", release->signature))}}));
}

TEST_F(UpdaterTest, TheFeedIsAskedOverVerifiedHttpsOnly) {
    node.route("GET", "/quorvane/stable/latest.json", NodeReply::json(200, feed("1.7.48", "c2ln")));
    const std::string feed_url = settings.feed_url;
    // A Location without a host, such as "/loop", resolves against the node's own address and so
    // stays on HTTPS.
    auto moved = [](std::string location) {
        NodeReply reply = NodeReply::text(302, "moved");
        reply.headers.emplace_back("Location", std::move(location));
        return reply;
    };
    node.route("GET", "/loop", moved("/loop"));
    node.route("GET", "/to-http", moved("http://127.0.0.1:1/latest.json"));
    node.route("GET", "/to-https", moved("/quorvane/stable/latest.json"));

    struct Case {
        const char* name;
        std::string url;
        std::shared_ptr<const RootStore> roots;
        std::string expected;
    };
    const std::string loop = node.url() + "/loop";
    // The texts name the address first asked for, not the redirect's target. The last case trusts
    // a freshly made CA that never issued the node's certificate; its empty expectation selects
    // the prefix comparison below, as the end of a handshake error varies.
    const Case cases[] = {
        {"an http feed", "http://127.0.0.1:1/latest.json", ca.roots(), std::string(feed_not_https_text)},
        {"a redirect loop", loop, ca.roots(), "error sending request (" + loop + "): too many redirects"},
        {"a redirect to http", node.url() + "/to-http", ca.roots(),
         "error sending request (" + node.url() + "/to-http): redirect refused: not an HTTPS address"},
        {"a redirect within https", node.url() + "/to-https", ca.roots(), "1.7.48"},
        {"an unknown certificate", feed_url, test::TestCa().roots(), ""},
    };
    for (const auto& c : cases) {
        settings.feed_url = c.url;
        settings.roots = c.roots;
        auto release = check_for_update(settings, std::chrono::seconds(30));
        std::string got = !release ? release.error() : *release ? (*release)->version : "none";
        if (c.expected.empty()) {
            EXPECT_TRUE(got.starts_with("error sending request (" + feed_url + "): tls handshake failed")) << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
    // The first request isn't a redirect, so a limit of n lets the node see n + 1 requests before
    // the check gives up.
    EXPECT_EQ(node.count("GET", "/loop"), std::size_t(update_redirect_limit + 1));
}

TEST_F(UpdaterTest, InstallingPutsTheNewProgramInPlaceAndReportsEveryPiece) {
    const std::string package = package_of(new_program);
    serve_signed(package);
    auto release = offered();
    ASSERT_TRUE(release);
    auto installed = install(*release);
    ASSERT_TRUE(installed.result) << installed.result.error();

    EXPECT_TRUE(std::string(as_text(test::read_file(program))) == new_program);
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so none of those may
    // appear on the new program either.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.root()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"quorvane"});

    const auto& events = installed.events;
    // Started, at least one Progress and Finished. This has to stop the test, because front() and
    // back() need a non-empty list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (JsonValue{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(events.back(), (JsonValue{{"event", "Finished"}}));
    std::uint64_t sum = 0;
    // Walks only the events between the first and the last. The chunk lengths count compressed
    // bytes, which is why their sum is compared with the package's size and not with the
    // program's.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress");
        sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package.size());
}

TEST_F(UpdaterTest, EveryFailedInstallLeavesTheProgramAsItWasAndNoTemporaryFile) {
    const std::string package = package_of(new_program);
    const std::string signature =
        test::sign_minisign(key, as_bytes(package), test::MinisignAlgorithm::prehashed).setting();
    std::string flipped = package;
    // One bit changes and the length stays the same, so the length check passes and only the
    // signature can reveal it.
    flipped[flipped.size() / 2] ^= 0x01;
    // Signed correctly in its case below, so the refusal has to come from the path that leads out
    // of the folder.
    const std::string escaping = package_of(new_program, "../quorvane");
    auto other_key = test::make_minisign_key();
    // Sets Content-Length by hand, so the announced length can disagree with the body that is
    // sent.
    auto with_length = [&](std::string body, std::uint64_t length) {
        NodeReply reply = NodeReply::text(200, std::move(body), "application/gzip");
        reply.headers.emplace_back("Content-Length", std::to_string(length));
        return reply;
    };
    auto edited_comment = test::sign_minisign(key, as_bytes(package), test::MinisignAlgorithm::prehashed);
    // The signature of the package itself still fits; only the comment differs from what was
    // signed. setting() is called after this edit and so carries it.
    edited_comment.trusted_comment += " edited";

    struct Case {
        const char* name;
        NodeReply reply;
        std::string signature;
        std::string expected;  // the text, or its start when it ends with a system detail
        bool downloads;        // whether the package is asked for at all
        bool started;          // whether the page hears of a download
    };
    const std::string url = node.url() + "/quorvane.tar.gz";
    // The two flags tell how far an install got. A wrong key id or an edited trusted comment is
    // found without the package, so nothing is requested (false, false). A 404, or an announced
    // 268,435,457 bytes (one over 256 MiB), is refused from the reply's head, before Started
    // (true, false). The others fail during or after the download (true, true).
    const Case cases[] = {
        {"a flipped byte", NodeReply::text(200, flipped), signature, std::string(update_texts::bad_signature), true,
         true},
        {"another key", NodeReply::text(200, package),
         test::sign_minisign(other_key, as_bytes(package), test::MinisignAlgorithm::prehashed).setting(),
         std::string(update_texts::wrong_key_id), false, false},
        {"an edited trusted comment", NodeReply::text(200, package), edited_comment.setting(),
         std::string(update_texts::bad_trusted_comment), false, false},
        {"an escaping name, signed", NodeReply::text(200, escaping),
         test::sign_minisign(key, as_bytes(escaping), test::MinisignAlgorithm::prehashed).setting(),
         std::string(update_texts::unsafe_entry), true, true},
        {"over 256 MiB announced", with_length(package, (256ull << 20) + 1), signature,
         std::string(package_too_large_text), true, false},
        {"shorter than announced", with_length(package, package.size() + 10), signature,
         "error reading reply body (" + url + "): reply body shorter than its Content-Length (" +
             std::to_string(package.size()) + " of " + std::to_string(package.size() + 10) + " bytes)",
         true, true},
        {"longer than announced", with_length(package, package.size() - 10), signature,
         "error reading reply body (" + url + "): reply body longer than its Content-Length", true, true},
        {"not found", NodeReply::text(404, "<html>gone</html>"), signature,
         "the update package could not be downloaded: HTTP 404", true, false},
    };
    for (const auto& c : cases) {
        // serve() sets the good package first and the case's reply then replaces it; in the other
        // order every case would download the good package.
        serve(package, c.signature);
        node.route("GET", "/quorvane.tar.gz", c.reply);
        auto release = offered();
        ASSERT_TRUE(release) << c.name;
        // The node counts requests across all cases, so only the difference belongs to this one.
        auto before = node.count("GET", "/quorvane.tar.gz");
        auto installed = install(*release);
        ASSERT_FALSE(installed.result) << c.name;
        EXPECT_EQ(installed.result.error(), c.expected) << c.name;
        EXPECT_EQ(node.count("GET", "/quorvane.tar.gz") - before, c.downloads ? 1u : 0u) << c.name;
        EXPECT_EQ(!installed.events.empty(), c.started) << c.name;
        for (const auto& event : installed.events) EXPECT_NE(event["event"], "Finished") << c.name;
        expect_program_untouched(c.name);
    }
}

TEST_F(UpdaterTest, ABuildWithoutTheUpdaterAsksNothingAndInstallsNothing) {
    serve_signed(package_of(new_program));
    auto release = offered();
    ASSERT_TRUE(release);
    // Taken while the updater is still enabled, since the release used below can only be obtained
    // that way.
    const auto asked = node.requests().size();

    settings.enabled = false;
    auto checked = check_for_update(settings, std::chrono::seconds(30));
    ASSERT_TRUE(checked);
    // For a disabled updater the check succeeds with no release, while the install is an error,
    // even with a valid release in hand.
    EXPECT_EQ(*checked, nullptr);
    auto installed = install(*release);
    ASSERT_FALSE(installed.result);
    EXPECT_EQ(installed.result.error(), "updater is disabled in this build");
    EXPECT_EQ(node.requests().size(), asked);
    expect_program_untouched("disabled");
}

}  // namespace
}  // namespace quorvane
