// The bridge under load on 127.0.0.1: a vault caching 100,000 entries over 20,000 resources in three
// profiles is served by a child process; this process measures the page lookup's latency per request on
// one keep-alive connection, the requests per second of GET /api/v1/status over 64 keep-alive connections,
// and, in process, how long the lookup keeps others waiting for the store lock. Counts are bounded;
// nothing else is contacted.
//
// Then, in process, the store lock of the write routes and the code list, each hold timed exactly.
//
//   bridge_bench [lookups=2000] [status_per_connection=2000]
//   bridge_bench held          (only the in-process figure)
//   bridge_bench writes        (only the store lock of the write routes)

#include <dlfcn.h>
#include <pthread.h>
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "bridge/lookup.hpp"
#include "large_vault.hpp"
#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"

// Exact store-lock holds. This program's own pthread_mutex_lock and pthread_mutex_unlock stand in front
// of the C library's (they call it through dlsym) and note when the one watched mutex, the store's, is
// taken and released; every other mutex passes straight through.
namespace lock_timing {

using Steady = std::chrono::steady_clock;
using MutexCall = int (*)(pthread_mutex_t*);

struct Hold {
    Steady::time_point taken, released;
};

std::atomic<pthread_mutex_t*> watched = nullptr;
std::atomic<int> in_hold = 0;  // holds taken and not yet noted
thread_local Steady::time_point taken_at;
std::mutex holds_mutex;
std::vector<Hold> holds;

MutexCall library_call(std::atomic<MutexCall>& slot, const char* name) {
    MutexCall call = slot.load(std::memory_order_acquire);
    if (call == nullptr) {
        call = reinterpret_cast<MutexCall>(::dlsym(RTLD_NEXT, name));
        slot.store(call, std::memory_order_release);
    }
    return call;
}

std::atomic<MutexCall> library_lock = nullptr;
std::atomic<MutexCall> library_unlock = nullptr;

// The holds noted since `from`, once every hold taken has been noted.
std::vector<Hold> holds_since(std::size_t from) {
    while (in_hold.load() != 0) std::this_thread::yield();
    std::lock_guard noted(holds_mutex);
    return std::vector<Hold>(holds.begin() + static_cast<std::ptrdiff_t>(std::min(from, holds.size())), holds.end());
}

std::size_t holds_so_far() {
    while (in_hold.load() != 0) std::this_thread::yield();
    std::lock_guard noted(holds_mutex);
    return holds.size();
}

}  // namespace lock_timing

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using namespace lock_timing;
    const int result = library_call(library_lock, "pthread_mutex_lock")(mutex);
    if (result == 0 && mutex == watched.load(std::memory_order_relaxed)) {
        in_hold.fetch_add(1);
        taken_at = Steady::now();
    }
    return result;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    using namespace lock_timing;
    if (mutex != watched.load(std::memory_order_relaxed))
        return library_call(library_unlock, "pthread_mutex_unlock")(mutex);
    const Hold hold{taken_at, Steady::now()};
    const int result = library_call(library_unlock, "pthread_mutex_unlock")(mutex);
    {
        std::lock_guard noted(holds_mutex);
        holds.push_back(hold);
    }
    in_hold.fetch_sub(1);
    return result;
}

namespace {

using namespace quorvane;
using Steady = std::chrono::steady_clock;

using bench::large_vault;
using bench::large_vault_profiles;
constexpr int profiles = large_vault_profiles;
const std::string page = R"({"origin":"https://svc4242.corp0.example/dashboard?tab=2"})";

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
    auto listing = time_runs(20, [&] { body = bridge_records_handler(state).sent_body().size(); });
    std::printf("record listing handler: median %.0f us, p99 %.0f us (%zu-byte reply)\n", listing.median_us,
                listing.p99_us, body);
    auto reference = time_runs(20, [&] {
        auto guard = bridge.store()->lock();
        body = collect_page_matches((*guard)->data, request.origin).size();
    });
    std::printf("full scan of the vault for the page (what the lock held before): median %.0f us, p99 %.0f us\n",
                reference.median_us, reference.p99_us);
}

// The large vault made ready for the write routes: a "web" template and an authorization source in each
// profile, and 1,000 authenticators in the first.
VaultData write_vault() {
    VaultData vault = large_vault();
    for (int p = 0; p < profiles; ++p) {
        Snapshot& snapshot = vault.contours["p" + std::to_string(p)].snapshot;
        snapshot.templates.push_back(Template{.id = 1,
                                              .slug = "web",
                                              .name = "Web UI",
                                              .schema_json = {{{"name", "url"}, {"type", "url"}, {"required", true}}}});
        snapshot.resources.front().is_auth_source = true;  // resource p: the first of its profile
    }
    auto& authenticators = vault.contours["p0"].snapshot.authenticators;
    for (int a = 0; a < 1000; ++a) {
        authenticators.push_back(
            CachedAuthenticator{{a, "https://otp" + std::to_string(a) + ".example", "otp " + std::to_string(a), "", ""},
                                "JBSWY3DPEHPK3PXP"});
    }
    return vault;
}

// One route measured request by request: its loopback latency and the store lock's holds while it ran.
struct RouteFigures {
    std::vector<double> latency_us, held_per_request_us, held_per_section_us;
    std::size_t sections = 0;
    unsigned status = 0;

    void add(const RouteFigures& more) {
        latency_us.insert(latency_us.end(), more.latency_us.begin(), more.latency_us.end());
        held_per_request_us.insert(held_per_request_us.end(), more.held_per_request_us.begin(),
                                   more.held_per_request_us.end());
        held_per_section_us.insert(held_per_section_us.end(), more.held_per_section_us.begin(),
                                   more.held_per_section_us.end());
        sections += more.sections;
    }
};

template <class Body>
RouteFigures measure_route(test::BridgeClient& client, const std::string& bearer, std::string_view method,
                           std::string_view path, int runs, Body body_of) {
    RouteFigures figures;
    for (int i = 0; i < runs; ++i) {
        const std::string body = body_of(i);
        test::HeaderList fields{{"Authorization", bearer}};
        if (!body.empty()) fields.emplace_back("Content-Type", "application/json");
        const std::string request = test::request_text(method, path, fields, body);
        const std::size_t from = lock_timing::holds_so_far();
        auto start = Steady::now();
        auto reply = client.exchange(request);
        figures.latency_us.push_back(micros_since(start));
        if (reply.status != 200 && figures.status == 0)
            std::printf("%s answered %u: %s\n", std::string(path).c_str(), reply.status, reply.body.c_str());
        figures.status = reply.status;
        double held = 0;
        for (const auto& hold : lock_timing::holds_since(from)) {
            const double us = std::chrono::duration<double, std::micro>(hold.released - hold.taken).count();
            figures.held_per_section_us.push_back(us);
            held += us;
            ++figures.sections;
        }
        figures.held_per_request_us.push_back(held);
    }
    return figures;
}

void print_route(const char* name, const RouteFigures& figures) {
    auto latency = percentiles(figures.latency_us);
    auto request = percentiles(figures.held_per_request_us);
    auto section = figures.held_per_section_us.empty() ? Figures{0, 0} : percentiles(figures.held_per_section_us);
    std::printf(
        "%-34s %4zu requests, %.1f lock sections each | lock held per request: median %8.0f us, p99 %8.0f us"
        " | per section: median %8.0f us, p99 %8.0f us | loopback latency: median %8.0f us, p99 %8.0f us\n",
        name, figures.latency_us.size(),
        static_cast<double>(figures.sections) / static_cast<double>(figures.latency_us.size()), request.median_us,
        request.p99_us, section.median_us, section.p99_us, latency.median_us, latency.p99_us);
}

// In process, over loopback on one keep-alive connection: at 100,000 entries over 20,000 resources in three
// local profiles, how long each route holds the store lock, section by section, beside the lookup's own
// figure; the routes that save are listed apart with the vault save alone.
void measure_write_routes() {
    test::BridgeHarness bridge;
    bridge.seed(write_vault());
    // The store's std::mutex is the first member of its PoisonableMutex: check that the watch sees it.
    lock_timing::watched = reinterpret_cast<pthread_mutex_t*>(bridge.store().get());
    const std::size_t before_probe = lock_timing::holds_so_far();
    { auto probe = bridge.store()->lock(); }
    if (lock_timing::holds_since(before_probe).size() != 1) {
        std::printf("store lock holds cannot be watched in this build\n");
        lock_timing::watched = nullptr;
        return;
    }
    const std::string bearer = bridge.bearer();
    test::BridgeClient client(bridge.port());
    auto fixed = [](std::string body) { return [body](int) { return body; }; };

    std::printf("without a save:\n");
    // Each route runs once first, so that what it derives from the store is built before it is timed.
    measure_route(client, bearer, "POST", "/api/v1/lookup", 1, fixed(page));
    print_route("lookup", measure_route(client, bearer, "POST", "/api/v1/lookup", 300, fixed(page)));
    const std::string check =
        R"({"origin":"https://svc4242.corp0.example","username":"user4242","password":"changed","page_url":null})";
    measure_route(client, bearer, "POST", "/api/v1/password-update-check", 1, fixed(check));
    print_route("password-update-check",
                measure_route(client, bearer, "POST", "/api/v1/password-update-check", 300, fixed(check)));
    print_route("authenticators (1,000 codes)",
                measure_route(client, bearer, "GET", "/api/v1/authenticators", 300, fixed("")));
    const std::string listed = R"({"profile_id":"p0","resource_id":4242,"origin":"https://svc4242.corp0.example"})";
    print_route("resource-url, already listed",
                measure_route(client, bearer, "POST", "/api/v1/resource-url", 300, fixed(listed)));
    // A writing guard counts as a change even when nothing changed: the lookup after it derives its views anew.
    RouteFigures after_change;
    for (int i = 0; i < 20; ++i) {
        measure_route(client, bearer, "POST", "/api/v1/resource-url", 1, fixed(listed));
        after_change.add(measure_route(client, bearer, "POST", "/api/v1/lookup", 1, fixed(page)));
    }
    print_route("lookup, first after a change", after_change);

    std::printf("with one vault save each:\n");
    auto saves = time_runs(20, [&] {
        auto guard = bridge.store()->lock();
        if (!save_vault_file(**guard)) std::printf("vault save failed\n");
    });
    std::printf("%-34s   20 saves                         | lock held per save:    median %8.0f us, p99 %8.0f us\n",
                "vault save alone", saves.median_us, saves.p99_us);
    print_route("resource-url, a new origin",
                measure_route(client, bearer, "POST", "/api/v1/resource-url", 30, [](int i) {
                    return R"({"profile_id":"p0","resource_id":4242,"origin":"https://added)" + std::to_string(i) +
                           R"(.example"})";
                }));
    print_route("linked-resource", measure_route(client, bearer, "POST", "/api/v1/linked-resource", 30, [](int i) {
                    return R"({"profile_id":"p0","source_resource_id":0,"origin":"https://linked)" + std::to_string(i) +
                           R"(.example/x","title":"page )" + std::to_string(i) + R"("})";
                }));
    lock_timing::watched = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "held") {
        measure_held_section();
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "writes") {
        measure_write_routes();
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
    measure_write_routes();
    return 0;
}
