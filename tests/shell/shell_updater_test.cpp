// The updater's shell operations as the page calls them, against an HTTPS test node serving the feed
// and a package signed with a key pair made for the test: the offer's handle, the ordered channel, the
// answer and the restart after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "shell_operations.hpp"
#include "support/sandbox.hpp"
#include "support/test_node.hpp"
#include "support/update_fixtures.hpp"
#include "support/wait_until.hpp"
#include "worker_pool.hpp"

namespace quorvane {
namespace {

using test::NodeReply;

// Runs each job on a thread of its own, as the worker pool does, and can wait for all of them.
class ThreadPool final : public WorkerPool {
public:
    // Destroying a thread that is still joinable ends the process, so the destructor joins first.
    ~ThreadPool() override { wait(); }
    // The list of threads has no lock, so post() and wait() must not overlap.
    void post(std::move_only_function<void()> job) override {
        // The lambda is mutable because calling the moved-in job needs non-const access to it.
        threads_.emplace_back([job = std::move(job)]() mutable { job(); });
    }
    void wait() {
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
        // Emptying the list lets the pool be used again: call() waits after each operation, and
        // the next wait() starts from nothing.
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};

// Everything the page would see, in the order the shell handed it over.
struct PageLog {
    // Jobs add entries from their own threads. Tests read the entries without the lock only once
    // pool.wait() has joined those threads; during a running install the lock is needed.
    std::mutex mutex;
    std::vector<std::string> entries;  // "deliver <callback> <json>", "answer <json>", "restart"
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
};

// The literal is split after "\x7f" because a hex escape takes every hex digit that follows, and
// the "E" of "ELF" is one. The long run of one letter packs into far fewer bytes, so the lengths
// of package and program differ clearly.
const std::string new_program =
    "\x7f"
    "ELF 1.7.48\n" +
    std::string(200000, 'n');

// Each test gets its own certificate authority, node, key pair and program file, with the updater
// enabled and 1.7.48 on offer. Tests then change the node's replies or the settings to reach their
// case.
class ShellUpdaterTest : public testing::Test {
protected:
    ShellUpdaterTest() {
        test::write_file(program, as_bytes("\x7f"
                                           "ELF 1.7.47\n"));
        package = test::gzip_compress(test::tar_archive({test::TarEntry{.name = "quorvane", .data = new_program}}));
        // The order is fixed: the signature covers the finished package, and serve_feed() copies
        // the signature into the feed.
        signature = test::sign_minisign(key, as_bytes(package), test::MinisignAlgorithm::prehashed).setting();
        serve_feed("1.7.48");
        node.route("GET", "/quorvane.tar.gz", NodeReply::text(200, package, "application/gzip"));

        UpdaterSettings settings;
        settings.feed_url = node.url() + "/quorvane/stable/latest.json";
        settings.public_key = key.public_key_setting();
        settings.current_version = "1.7.47";
        settings.program = program;
        // The node's certificate comes from the test's own authority, so the updater needs that
        // authority among its roots to accept the connection.
        settings.roots = ca.roots();
        enable(std::move(settings));
    }

    // Can be called again to replace the feed. Only the version changes; the address and signature
    // keep pointing at the same package.
    void serve_feed(const std::string& version) {
        JsonValue feed{{"version", version},
                       {"notes", "notes"},
                       {"pub_date", "2026-12-19T10:00:00Z"},
                       {"url", node.url() + "/quorvane.tar.gz"},
                       {"signature", signature}};
        node.route("GET", "/quorvane/stable/latest.json", NodeReply::json(200, feed.dump()));
    }

    // Calling this again replaces the settings, as the test with the updater off does. Deliveries
    // and the restart are only written to the log, which puts them in one sequence with the
    // answers.
    void enable(UpdaterSettings settings) {
        operations.enable_updater(UpdaterHost{
            .settings = std::move(settings),
            .pool = &pool,
            .deliver = [this](std::uint32_t callback,
                              JsonValue value) { log.add("deliver " + std::to_string(callback) + " " + value.dump()); },
            .restart = [this] { log.add("restart"); }});
    }

    // Calls one operation and waits for its answer: the value's JSON, or "error: " and the text.
    std::string call(std::string_view name, const std::string& payload) {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<std::string> answer;
        // The callback refers to locals of call(), so call() may not return before it is done with
        // them. It logs the answer first and sets it under the lock. An operation that answers at
        // once, before invoke() returns, works too, because the wait below checks the answer
        // before it sleeps.
        operations.invoke(name, Payload(JsonValue::parse(payload)), [&](CommandResult result) {
            std::string text = result ? "answer " + result->dump() : "error: " + result.error();
            log.add(text);
            std::lock_guard lock(mutex);
            answer = text;
            answered.notify_all();
        });
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return answer.has_value(); });
        lock.unlock();
        pool.wait();  // whatever the job does after its answer
        return *answer;
    }

    // The order of the members matters. The node needs the authority, the program's path needs the
    // sandbox, and on the way out operations and log go before the pool joins its threads. A test
    // must therefore have waited for its jobs before it ends.
    test::TestCa ca;
    test::TestNode node{ca.issue({.common_name = "127.0.0.1"})};
    test::MinisignKeyPair key = test::make_minisign_key();
    test::Sandbox sandbox;
    std::filesystem::path program = sandbox.root() / "quorvane";
    std::string package;
    std::string signature;
    ThreadPool pool;
    PageLog log;
    ShellOperations operations{"1.7.47"};
};

TEST_F(ShellUpdaterTest, TheOfferIsAHandleThatClosesOnce) {
    auto offer = call("plugin:updater|check", R"({"timeout":30000})");
    ASSERT_TRUE(offer.starts_with("answer ")) << offer;
    // "answer " is 7 characters long, so the rest is the JSON value.
    auto value = JsonValue::parse(offer.substr(7));
    auto rid = value["rid"].get<std::uint32_t>();
    EXPECT_EQ(value["currentVersion"], "1.7.47");
    EXPECT_EQ(value["version"], "1.7.48");
    EXPECT_EQ(value["rawJson"]["version"], "1.7.48");

    const std::string close = R"({"rid":)" + std::to_string(rid) + "}";
    EXPECT_EQ(call("plugin:resources|close", close), "answer null");
    EXPECT_EQ(call("plugin:resources|close", close), "error: resource id " + std::to_string(rid) + " is invalid");
    // A closed offer cannot be installed either: the id is looked up before anything is
    // downloaded.
    EXPECT_EQ(
        call("plugin:updater|download_and_install", R"({"onEvent":"__CHANNEL__:9","rid":)" + std::to_string(rid) + "}"),
        "error: resource id " + std::to_string(rid) + " is invalid");

    // The feed now names the running version, so there is nothing to offer and the check answers
    // null.
    serve_feed("1.7.47");
    EXPECT_EQ(call("plugin:updater|check", "{}"), "answer null");
}

TEST_F(ShellUpdaterTest, AnInstallSendsItsEventsInIndexOrderThenTheEndTheAnswerAndTheRestart) {
    auto offer = JsonValue::parse(call("plugin:updater|check", R"({"timeout":30000})").substr(7));
    const std::string rid = std::to_string(offer["rid"].get<std::uint32_t>());
    // Drops the check's own answer, so that position i in the log is also index i on the channel.
    log.entries.clear();
    auto answer = call("plugin:updater|download_and_install",
                       R"({"onEvent":"__CHANNEL__:4242","rid":)" + rid + R"(,"timeout":120000})");
    EXPECT_EQ(answer, "answer null");
    EXPECT_TRUE(std::string(as_text(test::read_file(program))) == new_program);

    const auto& entries = log.entries;
    // Started, Finished, the end, the answer and the restart make five. Progress entries come on
    // top; their number depends on how the data arrives, so it is left open.
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[entries.size() - 1], "restart");
    EXPECT_EQ(entries[entries.size() - 2], "answer null");
    std::uint64_t sum = 0;
    // The last two entries are no deliveries. With a single chunk the log has 6 entries: Started
    // at 0, Progress at 1, Finished at 2 and the end at 3, so deliveries is 4.
    std::size_t deliveries = entries.size() - 2;
    for (std::size_t i = 0; i < deliveries; ++i) {
        const std::string prefix = "deliver 4242 ";
        ASSERT_TRUE(entries[i].starts_with(prefix)) << entries[i];
        auto value = JsonValue::parse(entries[i].substr(prefix.size()));
        EXPECT_EQ(value["index"], i);
        if (i == deliveries - 1) {
            // The end takes an index of its own after the last message, and comparing the whole
            // value shows that it carries no message.
            EXPECT_EQ(value, (JsonValue{{"index", i}, {"end", true}}));
        } else if (i == deliveries - 2) {
            EXPECT_EQ(value["message"], (JsonValue{{"event", "Finished"}}));
        } else if (i == 0) {
            EXPECT_EQ(value["message"],
                      (JsonValue{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
        } else {
            EXPECT_EQ(value["message"]["event"], "Progress");
            sum += value["message"]["data"]["chunkLength"].get<std::uint64_t>();
        }
    }
    // The chunks count the packed bytes received, not the unpacked program, and must add up to the
    // announced contentLength.
    EXPECT_EQ(sum, package.size());
}

TEST_F(ShellUpdaterTest, AFailedInstallEndsTheChannelAndAnswersItsTextWithoutARestart) {
    std::string tampered = package;
    // One flipped bit leaves the length as it was, so the size gives nothing away. The feed still
    // carries the signature of the untouched package.
    tampered[tampered.size() / 3] ^= 0x20;
    node.route("GET", "/quorvane.tar.gz", NodeReply::text(200, tampered, "application/gzip"));
    auto offer = JsonValue::parse(call("plugin:updater|check", "{}").substr(7));
    const std::string rid = std::to_string(offer["rid"].get<std::uint32_t>());
    log.entries.clear();
    EXPECT_EQ(call("plugin:updater|download_and_install", R"({"onEvent":"__CHANNEL__:7","rid":)" + rid + "}"),
              "error: the update package does not match its signature");
    // The signature is checked before the program is replaced, so the old one must still be there
    // in full.
    EXPECT_EQ(std::string(as_text(test::read_file(program))),
              "\x7f"
              "ELF 1.7.47\n");
    ASSERT_GE(log.entries.size(), 2u);
    // The answer is the last entry and the end comes right before it. Only its start is compared,
    // since fields such as the index depend on how many chunks came.
    EXPECT_TRUE(log.entries[log.entries.size() - 2].starts_with("deliver 7 {\"end\":true"))
        << log.entries[log.entries.size() - 2];
    for (const auto& entry : log.entries) EXPECT_NE(entry, "restart");
}

TEST_F(ShellUpdaterTest, OneInstallRunsAtATimeAndAfterASuccessNoOtherStarts) {
    test::ReplyHold hold;
    // However the test ends, the held install finishes before the operations it uses are gone.
    struct ReleaseAndJoin {
        test::ReplyHold& hold;
        ThreadPool& pool;
        // Declared after hold, so it runs while hold still exists. The release has to come first:
        // waiting for a download that is still held would never end. On the normal path this is a
        // second release.
        ~ReleaseAndJoin() {
            hold.release();
            pool.wait();
        }
    } finish{hold, pool};
    // Half of the package arrives and the rest waits for hold.release(), which keeps the first
    // install running for as long as the test needs.
    node.route("GET", "/quorvane.tar.gz",
               NodeReply::text(200, package, "application/gzip").held_after(package.size() / 2, hold));
    auto offer = JsonValue::parse(call("plugin:updater|check", "{}").substr(7));
    const std::string install =
        R"({"onEvent":"__CHANNEL__:5","rid":)" + std::to_string(offer["rid"].get<std::uint32_t>()) + "}";
    log.entries.clear();

    // The first install, held half-way through its download.
    operations.invoke(
        "plugin:updater|download_and_install", Payload(JsonValue::parse(install)),
        [this](CommandResult result) { log.add(result ? "answer " + result->dump() : "error: " + result.error()); });
    // Takes the log's lock because the install is adding entries on another thread at the same
    // time.
    auto downloading = [this] {
        std::lock_guard lock(log.mutex);
        return std::any_of(log.entries.begin(), log.entries.end(), [](const std::string& entry) {
            return entry.find(R"("event":"Started")") != std::string::npos;
        });
    };
    // Once Started is in the log, the first install is surely the one in progress. Without this
    // wait the second call could get ahead of it and the test would depend on timing.
    ASSERT_TRUE(test::wait_until(downloading));
    // Not through call(): waiting for the pool would wait for the held install.
    auto second = std::make_shared<std::promise<std::string>>();
    // The callback shares ownership of the promise, because a failed ASSERT below can leave the
    // test body before the answer comes.
    auto refused = second->get_future();
    operations.invoke("plugin:updater|download_and_install", Payload(JsonValue::parse(install)),
                      [second](CommandResult result) {
                          second->set_value(result ? "answer " + result->dump() : "error: " + result.error());
                      });
    // The wait has a limit: a second install that was let in would hang on the held download, and
    // the test should fail rather than stop there.
    ASSERT_EQ(refused.wait_for(test::hang_guard), std::future_status::ready);
    EXPECT_EQ(refused.get(), "error: an update is already being installed");
    // Still one request, so the refusal came before any second download.
    EXPECT_EQ(node.count("GET", "/quorvane.tar.gz"), 1u);

    hold.release();
    pool.wait();
    EXPECT_EQ(log.entries.back(), "restart");
    // The refused call answered through its promise and not through the log, so the entry before
    // the restart belongs to the first install.
    EXPECT_EQ(log.entries[log.entries.size() - 2], "answer null");
    EXPECT_TRUE(std::string(as_text(test::read_file(program))) == new_program);

    // The program is replaced once: the restart follows, and nothing else is installed meanwhile.
    auto again = JsonValue::parse(call("plugin:updater|check", "{}").substr(7));
    // The check still makes an offer, because the configured current version stays 1.7.47 after
    // the file is replaced. The new handle is valid, so the refusal comes from the finished
    // install alone.
    EXPECT_EQ(call("plugin:updater|download_and_install",
                   R"({"onEvent":"__CHANNEL__:6","rid":)" + std::to_string(again["rid"].get<std::uint32_t>()) + "}"),
              "error: an update is already being installed");
    EXPECT_EQ(node.count("GET", "/quorvane.tar.gz"), 1u);
}

TEST_F(ShellUpdaterTest, AfterAFailedInstallTheNextOneRuns) {
    std::string tampered = package;
    tampered[tampered.size() / 2] ^= 0x01;
    // The replies are used up in order: the first download gets the damaged package, the second
    // the good one.
    node.script(
        "GET", "/quorvane.tar.gz",
        {NodeReply::text(200, tampered, "application/gzip"), NodeReply::text(200, package, "application/gzip")});
    auto offer = JsonValue::parse(call("plugin:updater|check", "{}").substr(7));
    const std::string install =
        R"({"onEvent":"__CHANNEL__:3","rid":)" + std::to_string(offer["rid"].get<std::uint32_t>()) + "}";
    EXPECT_EQ(call("plugin:updater|download_and_install", install),
              "error: the update package does not match its signature");
    // The same handle is used again: a failed install neither closes the offer nor blocks the next
    // attempt.
    EXPECT_EQ(call("plugin:updater|download_and_install", install), "answer null");
    EXPECT_TRUE(std::string(as_text(test::read_file(program))) == new_program);
}

TEST_F(ShellUpdaterTest, MalformedArgumentsAreRefusedBeforeAnyTraffic) {
    struct Case {
        std::string name;
        std::string payload;
        std::string expected;
    };
    // The channel is read before the handle: the first two cases name an unknown rid as well, yet
    // the error is about onEvent. A negative rid is reported like any unknown id, not as a wrong
    // type.
    const Case cases[] = {
        {"plugin:updater|download_and_install", R"({"rid":1})",
         "error: invalid args `onEvent` for command `plugin:updater|download_and_install`: command "
         "plugin:updater|download_and_install missing required key onEvent"},
        {"plugin:updater|download_and_install", R"({"onEvent":"__CHANNEL__:x","rid":1})",
         "error: invalid args `onEvent` for command `plugin:updater|download_and_install`: invalid channel value "
         "`__CHANNEL__:x`"},
        {"plugin:updater|download_and_install", R"({"onEvent":"__CHANNEL__:1","rid":-1})",
         "error: resource id -1 is invalid"},
        {"plugin:updater|download_and_install", R"({"onEvent":"__CHANNEL__:1","rid":99})",
         "error: resource id 99 is invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.name, c.payload), c.expected) << c.payload;
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(ShellUpdaterTest, WithoutTheUpdaterTheCheckAnswersNullAndAsksNoOne) {
    // A disabled updater gives the page the same null as a feed with nothing newer.
    UpdaterSettings off;
    off.enabled = false;
    enable(std::move(off));
    EXPECT_EQ(call("plugin:updater|check", R"({"timeout":30000})"), "answer null");
    EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace quorvane
