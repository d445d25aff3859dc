// The bridge under load on 127.0.0.1: a vault caching 100,000 entries over 20,000 resources in three
// profiles is served by a child process; this process measures the page lookup's latency per request on
// one keep-alive connection, the requests per second of GET /api/v1/status over 64 keep-alive connections,
// and, in process, how long the lookup keeps others waiting for the store lock. Counts are bounded;
// nothing else is contacted.
//
//   bridge_bench [lookups=2000] [status_per_connection=2000]
//   bridge_bench held          (only the in-process figure)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"
#include "bridge/bridge_server.hpp"
#include "bridge/lookup.hpp"

namespace {

using namespace quorvane;
using Steady = std::chrono::steady_clock;

constexpr int profiles = 3;
constexpr int resources = 20000;
constexpr int entries = 100000;
const std::string page = R"({"origin":"https://svc4242.corp0.example/dashboard?tab=2"})";

VaultData large_vault() {
    VaultData vault;
    vault.sharing_cache_migrated = true;
    for (int p = 0; p < profiles; ++p) {
        std::string id = "p" + std::to_string(p);
        vault.profiles.push_back(Profile{id, "Profile " + id, "https://node.example", "ann", std::nullopt,
                                         std::nullopt, std::nullopt, ProfileKind::local});
        Snapshot& snapshot = vault.contours[id].snapshot;
        snapshot.projects.push_back(Project{1, "Project", "", "", ""});
        for (int e = 0; e < 20; ++e) snapshot.environments.push_back(Environment{e, 1, std::nullopt, "Env", "", "", "", "", "", ""});
        for (int s = 0; s < 100; ++s) {
            snapshot.sites.push_back(CachedSite{{s, "https://site" + std::to_string(s) + ".example", "me", "", ""}, "pw"});
        }
    }
    for (int r = 0; r < resources; ++r) {
        Snapshot& snapshot = vault.contours["p" + std::to_string(r % profiles)].snapshot;
        Resource resource;
        resource.id = r;
        resource.environment_id = r % 20;
        resource.name = "resource " + std::to_string(r);
        std::string host = "svc" + std::to_string(r) + ".corp" + std::to_string(r % profiles) + ".example";
        resource.data = {{"url", "https://" + host + "/login\nhttp://" + host + ":8080"}, {"port", 22}};
        snapshot.resources.push_back(std::move(resource));
        if (r % 10 == 0) {
            snapshot.autofill_policies.push_back(AutofillPolicy{
                "resource", r, {{"https://" + host, "subdomains", {"app." + host}}, {"https://" + host + "/x", "exact", {}}}, ""});
        }
    }
    for (int e = 0; e < entries; ++e) {
        int r = e % resources;
        Entry entry;
        entry.id = e;
        entry.resource_id = r;
        entry.name = "account " + std::to_string(e);
        entry.username = "user" + std::to_string(e);
        entry.password = "secret";
        vault.contours["p" + std::to_string(r % profiles)].snapshot.entries.push_back(std::move(entry));
    }
    return vault;
}

struct Figures {
    double median_us, p99_us;
};

Figures percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

double micros_since(Steady::time_point start) {
    return std::chrono::duration<double, std::micro>(Steady::now() - start).count();
}

// The child: seeds the vault, serves, tells the port on `pipe_out`, and waits to be ended.
[[noreturn]] void serve(int pipe_out) {
    test::BridgeHarness bridge;
    bridge.seed(large_vault());
    std::uint16_t port = bridge.port();
    if (::write(pipe_out, &port, sizeof port) != sizeof port) _exit(1);
    std::string token = bridge.token();
    if (::write(pipe_out, token.data(), token.size()) != static_cast<ssize_t>(token.size())) _exit(1);
    // The parent removes the folder once this process has ended.
    std::string folder = bridge.data_dir().parent_path().string();
    if (::write(pipe_out, folder.data(), folder.size()) != static_cast<ssize_t>(folder.size())) _exit(1);
    ::close(pipe_out);
    for (;;) ::pause();
}

template <class Work>
Figures time_runs(int runs, Work work) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        auto start = Steady::now();
        work();
        samples.push_back(micros_since(start));
    }
    return percentiles(samples);
}

// In process, on the vault as unlocking reads it from its file: the lookup and listing handlers called
// from four threads while a probe takes the store lock for reading and times its wait, which no holder's
// hold can exceed; and the first answer after a change, which copies the vault under the lock.
void measure_held_section() {
    test::BridgeHarness bridge;
    bridge.seed(large_vault());
    BridgeState state{bridge.store(), std::make_shared<const std::string>(bridge.token())};
    const LookupRequest request{"https://svc4242.corp0.example/dashboard?tab=2"};
    std::size_t body = 0;
    auto first = time_runs(1, [&] { body = bridge_lookup_handler(state, request).body.size(); });
    std::printf("first lookup after a change (copies the vault under the lock): %.0f us (%zu-byte reply)\n",
                first.median_us, body);
    std::atomic<bool> done = false;
    std::vector<double> waits;
    std::thread probe([&] {
        while (!done.load()) {
            auto start = Steady::now();
            { auto reading = bridge.store()->lock_reading(); }
            waits.push_back(micros_since(start));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::vector<std::vector<double>> latencies(4);
    std::vector<std::thread> callers;
    for (auto& samples : latencies) {
        callers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto start = Steady::now();
                bridge_lookup_handler(state, request);
                samples.push_back(micros_since(start));
            }
        });
    }
    for (auto& caller : callers) caller.join();
    done = true;
    probe.join();
    std::vector<double> all;
    for (const auto& samples : latencies) all.insert(all.end(), samples.begin(), samples.end());
    auto handler = percentiles(all);
    auto wait = percentiles(waits);
    std::printf("lookup handler in process, 4 threads x 2000: median %.0f us, p99 %.0f us\n", handler.median_us,
                handler.p99_us);
    std::printf("store lock wait of a reader beside them (bounds the hold, %zu probes): median %.1f us, p99 %.1f us\n",
                waits.size(), wait.median_us, wait.p99_us);
    auto listing = time_runs(20, [&] { body = bridge_records_handler(state).body.size(); });
    std::printf("record listing handler: median %.0f us, p99 %.0f us (%zu-byte reply)\n", listing.median_us,
                listing.p99_us, body);
    auto reference = time_runs(20, [&] {
        auto guard = bridge.store()->lock();
        body = collect_page_matches((*guard)->data, request.origin).size();
    });
    std::printf("full scan of the vault for the page (what the lock held before): median %.0f us, p99 %.0f us\n",
                reference.median_us, reference.p99_us);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "held") {
        measure_held_section();
        return 0;
    }
    const int lookups = argc > 1 ? std::stoi(argv[1]) : 2000;
    const int status_per_connection = argc > 2 ? std::stoi(argv[2]) : 2000;

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::close(pipe_fds[0]);
        serve(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    std::uint16_t port = 0;
    if (::read(pipe_fds[0], &port, sizeof port) != sizeof port) return 1;
    std::string token(43, '\0');
    if (::read(pipe_fds[0], token.data(), token.size()) != static_cast<ssize_t>(token.size())) return 1;
    const std::string bearer = "Bearer " + token;
    std::string folder;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1) folder += c;

    {
        test::BridgeClient client(port);
        const std::string request = test::request_text(
            "POST", "/api/v1/lookup", {{"Authorization", bearer}, {"Content-Type", "application/json"}}, page);
        std::vector<double> samples;
        std::size_t body = 0;
        for (int i = 0; i < lookups; ++i) {
            auto start = Steady::now();
            auto reply = client.exchange(request);
            samples.push_back(micros_since(start));
            body = reply.body.size();
            if (reply.status != 200) std::printf("lookup answered %u\n", reply.status);
        }
        auto figures = percentiles(samples);
        std::printf("lookup over loopback (%d requests, one connection, %zu-byte reply): median %.0f us, p99 %.0f us\n",
                    lookups, body, figures.median_us, figures.p99_us);
    }
    {
        const std::string request = test::request_text("GET", "/api/v1/status", {{"Authorization", bearer}});
        std::vector<std::thread> clients;
        auto start = Steady::now();
        for (int c = 0; c < 64; ++c) {
            clients.emplace_back([&] {
                test::BridgeClient client(port);
                for (int i = 0; i < status_per_connection; ++i) client.exchange(request);
            });
        }
        for (auto& thread : clients) thread.join();
        double seconds = micros_since(start) / 1e6;
        std::printf("GET /api/v1/status, 64 keep-alive connections, %d requests: %.0f requests/s\n",
                    64 * status_per_connection, 64.0 * status_per_connection / seconds);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    if (folder.find("quorvane-bridge-") != std::string::npos) std::filesystem::remove_all(folder);
    measure_held_section();
    return 0;
}
