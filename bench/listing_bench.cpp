// The status and the page lookup on every event loop of the bridge while clients keep fetching the record
// listing (35 MB at 100,000 entries), over keep-alive connections on 127.0.0.1. Child processes serve the
// same vault: one with the routes' work on the worker pools (as shipped), one with every route on its
// connection's loop (pools of no workers), and, when given, this program as built from an earlier
// source with the same pools where it has them (a build from before the pools runs its routes on their
// loops): the before-figure. Rounds
// go through them in turn, the first of a round taken in turn; each round's p50 and p99 per loop are
// printed and the medians over the rounds, with the machine's load before and after. Every reply is
// checked: the same bytes from every server.
//
//   listing_bench [rounds=5] [probes_per_connection=300] [listing_clients=2] [change_every_ms=0]
//                 [earlier_build_of_this_program]
//
// With a change every N ms, one more client posts a resource address its resource already lists: no save,
// but a change of the store all the same, so the listing's text and the lookup's view are built anew.
//   listing_bench --serve <fd> <read_workers> <write_workers>     (a server: how the others are started)
//
// The server's loops take connections in turn, so connection i of a server is on loop i mod 4: the
// listing clients' connections come first, then one status and one lookup connection per loop.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "large_vault.hpp"
#include "load_average.hpp"
#include "served_bridge.hpp"
#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"

namespace {

using namespace quorvane;
using bench::Child;
using bench::load_average;
using Steady = std::chrono::steady_clock;

const unsigned loops = BridgeEndpoint{}.threads;
const std::string page = R"({"origin":"https://svc4242.corp0.example/dashboard?tab=2"})";

double micros_since(Steady::time_point start) {
    return std::chrono::duration<double, std::micro>(Steady::now() - start).count();
}

struct Percentiles {
    double p50 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A bridge in a child process serving the large vault with the given pools, and the connections this
// process holds to it.
struct Server {
    const char* name;
    Child child;
    std::uint16_t port = 0;
    std::string token;
    std::string folder;
    std::vector<std::unique_ptr<test::BridgeClient>> listing, status, lookup;
    std::unique_ptr<test::BridgeClient> changer;
    std::vector<std::unique_ptr<test::BridgeClient>> padding;  // to a multiple of the loops

    std::string status_request() const {
        return test::request_text("GET", "/api/v1/status", {{"Authorization", "Bearer " + token}});
    }
    std::string lookup_request() const {
        return test::request_text("POST", "/api/v1/lookup",
                                  {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, page);
    }
    std::string change_request() const {
        return test::request_text("POST", "/api/v1/resource-url",
                                  {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
                                  R"({"profile_id":"p0","resource_id":4242,"origin":"https://svc4242.corp0.example"})");
    }
    std::string listing_request() const {
        return test::request_text("GET", "/api/v1/records", {{"Authorization", "Bearer " + token}});
    }
};

// The endpoint of a server with the given pools, where the build has them; a build from before them runs
// every route on its connection's loop whatever is asked.
template <class Endpoint = BridgeEndpoint>
Endpoint endpoint_with(unsigned reads, unsigned writes) {
    Endpoint endpoint;
    if constexpr (requires(Endpoint & e) { e.workers.reads; }) {
        endpoint.workers.reads = reads;
        endpoint.workers.writes = writes;
    }
    return endpoint;
}

// The pools a server has unless told otherwise.
template <class Endpoint = BridgeEndpoint>
std::pair<unsigned, unsigned> shipped_pools() {
    if constexpr (requires(Endpoint & e) { e.workers.reads; }) {
        const Endpoint endpoint;
        return {endpoint.workers.reads, endpoint.workers.writes};
    } else {
        return {0, 0};
    }
}

// The server's side (--serve): seeds the vault, serves, tells what the parent needs on `out`, waits to be
// killed.
[[noreturn]] void serve(int out, unsigned reads, unsigned writes) {
    static test::BridgeHarness harness({}, endpoint_with(reads, writes));
    harness.seed(bench::large_vault());
    bench::tell_served_bridge(out, harness);
    ::close(out);
    for (;;) ::pause();
}

// Fresh connections, the old ones closed: an idle one would be closed by the server after its idle time
// while the other servers take their rounds. In this order, one after the other, and as many as a
// multiple of the loops each time, so that connection i is always accepted onto loop i mod loops.
void connect_all(Server& server, std::size_t listing_clients) {
    std::size_t opened = 0;
    auto connect = [&](std::vector<std::unique_ptr<test::BridgeClient>>& group, std::size_t count) {
        group.clear();
        for (std::size_t i = 0; i < count; ++i) group.push_back(std::make_unique<test::BridgeClient>(server.port));
        opened += count;
    };
    connect(server.listing, listing_clients);
    connect(server.status, loops);
    connect(server.lookup, loops);
    server.changer = std::make_unique<test::BridgeClient>(server.port);
    ++opened;
    connect(server.padding, (loops - opened % loops) % loops);
}

// A server run by `program` (this one, or an earlier build of it) with the given pools.
Server start_server(const char* name, const std::string& program, unsigned reads, unsigned writes,
                    int listing_clients) {
    Server server{name, bench::fork_server([&](int out) {
                      const std::string fd = std::to_string(out), r = std::to_string(reads), w = std::to_string(writes);
                      ::execl(program.c_str(), program.c_str(), "--serve", fd.c_str(), r.c_str(), w.c_str(),
                              static_cast<char*>(nullptr));
                      _exit(1);
                  })};
    bench::ServedBridge served = bench::read_served_bridge(server.child.pipe_in);
    server.port = served.port;
    server.token = std::move(served.token);
    server.folder = std::move(served.folder);
    connect_all(server, listing_clients);
    return server;
}

void stop_server(Server& server) {
    server.listing.clear();
    server.changer.reset();
    server.padding.clear();
    server.status.clear();
    server.lookup.clear();
    bench::stop(server.child);
    std::error_code ignored;
    std::filesystem::remove_all(server.folder, ignored);
}

// The loop a probe connection is on.
unsigned loop_of(const Server& server, std::size_t probe) { return (server.listing.size() + probe) % loops; }

// What a reply must be, compared whole.
bool same_reply(const test::RawReply& a, const test::RawReply& b) {
    return a.status == b.status && a.fields == b.fields && a.body == b.body;
}

struct Expected {
    test::RawReply status, lookup, listing;
};

// Every connection of the server answers as expected; the listing is built here, before the rounds.
bool check_answers(Server& server, const Expected& expected) {
    bool same = true;
    for (auto& client : server.listing)
        same = same && same_reply(client->exchange(server.listing_request()), expected.listing);
    for (auto& client : server.status)
        same = same && same_reply(client->exchange(server.status_request()), expected.status);
    for (auto& client : server.lookup)
        same = same && same_reply(client->exchange(server.lookup_request()), expected.lookup);
    return same;
}

struct RoundFigures {
    std::vector<Percentiles> status, lookup;  // per loop
    Percentiles listing;
    std::size_t listings = 0;
    int wrong = 0;
};

// One round: the listing clients fetch without pause while the probes go round every loop's status and
// lookup connections, a millisecond apart.
RoundFigures measure_round(Server& server, const Expected& expected, int probes, int change_every_ms) {
    connect_all(server, server.listing.size());
    std::atomic<bool> done = false;
    std::atomic<int> wrong = 0;
    std::vector<std::vector<double>> listing_times(server.listing.size());
    std::vector<std::thread> fetchers;
    for (std::size_t i = 0; i < server.listing.size(); ++i) {
        fetchers.emplace_back([&, i] {
            const std::string request = server.listing_request();
            while (!done.load()) {
                auto start = Steady::now();
                auto reply = server.listing[i]->exchange(request);
                listing_times[i].push_back(micros_since(start));
                if (reply.status != 200 || reply.body.size() != expected.listing.body.size()) wrong.fetch_add(1);
            }
        });
    }
    if (change_every_ms > 0) {
        fetchers.emplace_back([&] {
            const std::string request = server.change_request();
            while (!done.load()) {
                if (server.changer->exchange(request).status != 200) wrong.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(change_every_ms));
            }
        });
    }
    std::vector<std::vector<double>> status_times(loops), lookup_times(loops);
    const std::string status_request = server.status_request(), lookup_request = server.lookup_request();
    for (int round = 0; round < probes; ++round) {
        for (std::size_t k = 0; k < server.status.size(); ++k) {
            auto start = Steady::now();
            auto status = server.status[k]->exchange(status_request);
            status_times[loop_of(server, k)].push_back(micros_since(start));
            start = Steady::now();
            auto lookup = server.lookup[k]->exchange(lookup_request);
            lookup_times[loop_of(server, server.status.size() + k)].push_back(micros_since(start));
            if (status.body != expected.status.body || lookup.body != expected.lookup.body) wrong.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    for (auto& fetcher : fetchers) fetcher.join();
    RoundFigures figures;
    for (unsigned loop = 0; loop < loops; ++loop) {
        figures.status.push_back(percentiles(status_times[loop]));
        figures.lookup.push_back(percentiles(lookup_times[loop]));
    }
    std::vector<double> all_listings;
    for (const auto& times : listing_times) all_listings.insert(all_listings.end(), times.begin(), times.end());
    figures.listing = percentiles(all_listings);
    figures.listings = all_listings.size();
    figures.wrong = wrong.load();
    return figures;
}

double worst_p99(const std::vector<Percentiles>& per_loop) {
    double worst = 0;
    for (const auto& figures : per_loop) worst = std::max(worst, figures.p99);
    return worst;
}

void print_round(const Server& server, int round, const RoundFigures& figures) {
    std::printf("  round %d %-7s", round + 1, server.name);
    for (unsigned loop = 0; loop < loops; ++loop) {
        std::printf(" | loop %u status %6.0f/%6.0f lookup %6.0f/%6.0f", loop, figures.status[loop].p50,
                    figures.status[loop].p99, figures.lookup[loop].p50, figures.lookup[loop].p99);
    }
    std::printf(" | listing %zu x %.0f/%.0f ms%s\n", figures.listings, figures.listing.p50 / 1000,
                figures.listing.p99 / 1000, figures.wrong != 0 ? " | WRONG REPLIES" : "");
}

void print_medians(const Server& server, const std::vector<RoundFigures>& rounds) {
    std::printf("%-7s median over %zu rounds (us, p50/p99):", server.name, rounds.size());
    for (unsigned loop = 0; loop < loops; ++loop) {
        std::vector<double> status50, status99, lookup50, lookup99;
        for (const auto& round : rounds) {
            status50.push_back(round.status[loop].p50);
            status99.push_back(round.status[loop].p99);
            lookup50.push_back(round.lookup[loop].p50);
            lookup99.push_back(round.lookup[loop].p99);
        }
        std::printf("\n  loop %u%s: status %.0f/%.0f, lookup %.0f/%.0f", loop,
                    loop < server.listing.size() ? " (with a listing client)" : "", median(status50), median(status99),
                    median(lookup50), median(lookup99));
    }
    std::vector<double> worst_status, worst_lookup, listing50;
    for (const auto& round : rounds) {
        worst_status.push_back(worst_p99(round.status));
        worst_lookup.push_back(worst_p99(round.lookup));
        listing50.push_back(round.listing.p50);
    }
    std::printf("\n  worst loop's p99: status %.0f us, lookup %.0f us; a listing fetch %.0f ms (p50)\n",
                median(worst_status), median(worst_lookup), median(listing50) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--serve") {
        serve(std::stoi(argv[2]), static_cast<unsigned>(std::stoul(argv[3])),
              static_cast<unsigned>(std::stoul(argv[4])));
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round's line as it comes, into a file too
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
    const int probes = argc > 2 ? std::stoi(argv[2]) : 300;
    const int listing_clients = argc > 3 ? std::stoi(argv[3]) : 2;
    const int change_every_ms = argc > 4 ? std::stoi(argv[4]) : 0;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::printf("load average at start: %s\n", load_average().c_str());

    std::vector<Server> servers;
    const auto [reads, writes] = shipped_pools();
    servers.push_back(start_server("pools", self, reads, writes, listing_clients));
    servers.push_back(start_server("on-loop", self, 0, 0, listing_clients));
    if (argc > 5) servers.push_back(start_server("earlier", argv[5], reads, writes, listing_clients));
    Expected expected;
    {
        Server& first = servers[0];
        expected.listing = first.listing.front()->exchange(first.listing_request());
        expected.status = first.status.front()->exchange(first.status_request());
        expected.lookup = first.lookup.front()->exchange(first.lookup_request());
    }
    bool same = expected.listing.status == 200 && expected.status.status == 200 && expected.lookup.status == 200;
    for (auto& server : servers) same = same && check_answers(server, expected);
    if (!same) {
        std::printf("the servers' replies differ or failed\n");
        for (auto& server : servers) stop_server(server);
        return 1;
    }
    std::printf(
        "GET /api/v1/records: %zu-byte reply, %d client(s) fetching without pause; status and lookup on %u "
        "loops, %d probes of each per loop a round; a change of the store every %d ms (0: none)\n",
        expected.listing.body.size(), listing_clients, loops, probes, change_every_ms);

    std::vector<std::vector<RoundFigures>> figures(servers.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < servers.size(); ++turn) {
            const std::size_t s = (static_cast<std::size_t>(round) + turn) % servers.size();
            figures[s].push_back(measure_round(servers[s], expected, probes, change_every_ms));
            print_round(servers[s], round, figures[s].back());
        }
    }
    for (std::size_t s = 0; s < servers.size(); ++s) print_medians(servers[s], figures[s]);
    for (auto& server : servers) stop_server(server);
    std::printf("load average at end: %s\n", load_average().c_str());
    return 0;
}
