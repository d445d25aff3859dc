// The bridge under load on 127.0.0.1: a vault caching 100,000 entries over 20,000 resources in three
// profiles is served by a child process; this process measures the page lookup's latency per request on
// one keep-alive connection, the requests per second of GET /api/v1/status over 64 keep-alive connections,
// and, in process, how long a reader waits for the store's committed version beside the lookup. Counts are
// bounded; nothing else is contacted but a node of this process's own on 127.0.0.1.
//
// Then, in process, the writer's lock held by the write routes and the code list, each hold timed exactly,
// and the readers' waits and the lookup's latency while another client keeps saving. Readers take no lock:
// the figures to compare a reader's wait and the lookup with are those of an earlier build. Last, the
// reading routes on the wire while another client keeps saving and two more keep a remote profile's
// address rules read and password-update check in flight against a local TLS node: no read should wait
// behind the writer those two meet.
//
//   bridge_bench [lookups=2000] [status_per_connection=2000]
//   bridge_bench held          (only the in-process figure)
//   bridge_bench writes        (only the writer's lock of the write routes)
//   bridge_bench saving [rounds=5] [probes=200] [read_workers=as shipped]
//                              (readers while another client keeps saving; a read pool of 0 workers
//                              leaves the reading routes on their connection's loop)
//   bridge_bench remote [rounds=5] [probes=200]
//                              (the listing, a credential and the lookup while another client keeps
//                              saving, alone and with the address rules' read and the password-update
//                              check of a remote profile in flight against a local TLS node)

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
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "bridge/lookup.hpp"
#include "bridge/page_matching.hpp"
#include "json/record_mapping.hpp"
#include "large_vault.hpp"
#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"
#include "support/certificate_factory.hpp"
#include "support/test_node.hpp"

// Exact holds of the store's writer lock. This program's own pthread_mutex_lock/unlock stand in front of
// the C library's (they call it through dlsym) and note when the watched writer mutex is asked for, taken
// and released: a writer holds it for its whole guard, its save and the commit of the next version
// included. Every other lock passes straight through; readers take none.
namespace lock_timing {

using Steady = std::chrono::steady_clock;
using MutexCall = int (*)(pthread_mutex_t*);

struct Hold {
    Steady::time_point asked, taken, released;
};

std::atomic<pthread_mutex_t*> watched_writer = nullptr;
std::atomic<int> in_hold = 0;  // holds taken and not yet noted
thread_local Steady::time_point writer_asked, writer_taken;
std::mutex holds_mutex;
std::vector<Hold> holds;

template <class Call>
Call library_call(std::atomic<Call>& slot, const char* name) {
    Call call = slot.load(std::memory_order_acquire);
    if (call == nullptr) {
        call = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
        slot.store(call, std::memory_order_release);
    }
    return call;
}

std::atomic<MutexCall> library_lock = nullptr;
std::atomic<MutexCall> library_unlock = nullptr;

void note(const Hold& hold) {
    {
        std::lock_guard noted(holds_mutex);
        holds.push_back(hold);
    }
    in_hold.fetch_sub(1);
}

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

double micros(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

}  // namespace lock_timing

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using namespace lock_timing;
    const bool watching = mutex == watched_writer.load(std::memory_order_relaxed);
    const auto asked = watching ? Steady::now() : Steady::time_point{};
    const int result = library_call(library_lock, "pthread_mutex_lock")(mutex);
    if (result == 0 && watching) {
        in_hold.fetch_add(1);
        writer_asked = asked;
        writer_taken = Steady::now();
    }
    return result;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    using namespace lock_timing;
    if (mutex != watched_writer.load(std::memory_order_relaxed))
        return library_call(library_unlock, "pthread_mutex_unlock")(mutex);
    const Hold hold{writer_asked, writer_taken, Steady::now()};
    const int result = library_call(library_unlock, "pthread_mutex_unlock")(mutex);
    note(hold);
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
// from four threads while a probe takes the committed version for reading and times its wait (none is
// expected: readers take no lock); and the first answer of a new bridge, which derives its view.
void measure_held_section() {
    test::BridgeHarness bridge;
    bridge.seed(large_vault());
    BridgeState state{bridge.store(), std::make_shared<const std::string>(bridge.token())};
    const LookupRequest request{"https://svc4242.corp0.example/dashboard?tab=2"};
    std::size_t body = 0;
    auto first = time_runs(1, [&] { body = bridge_lookup_handler(state, request).body.size(); });
    std::printf("first lookup of a new bridge (no view yet: built under the reading lock): %.0f us (%zu-byte reply)\n",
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
        Snapshot& snapshot = vault.contours["p" + std::to_string(p)].edit().snapshot;
        snapshot.templates.push_back(Template{.id = 1,
                                              .slug = "web",
                                              .name = "Web UI",
                                              .schema_json = {{{"name", "url"}, {"type", "url"}, {"required", true}}}});
        snapshot.resources.front().is_auth_source = true;  // resource p: the first of its profile
    }
    auto& authenticators = vault.contours["p0"].edit().snapshot.authenticators;
    for (int a = 0; a < 1000; ++a) {
        authenticators.push_back(
            CachedAuthenticator{{a, "https://otp" + std::to_string(a) + ".example", "otp " + std::to_string(a), "", ""},
                                "JBSWY3DPEHPK3PXP"});
    }
    return vault;
}

// One route measured request by request: its loopback latency and the writer lock's holds while it ran
// (readers hold none).
struct RouteFigures {
    std::vector<double> latency_us, whole_per_request_us;
    std::size_t sections = 0;
    unsigned status = 0;

    void add(const RouteFigures& more) {
        auto append = [](std::vector<double>& to, const std::vector<double>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        append(latency_us, more.latency_us);
        append(whole_per_request_us, more.whole_per_request_us);
        sections += more.sections;
    }

    // Sorts the holds noted while one request ran.
    void take(const std::vector<lock_timing::Hold>& holds) {
        double whole = 0;
        for (const auto& hold : holds) {
            whole += lock_timing::micros(hold.taken, hold.released);
            ++sections;
        }
        whole_per_request_us.push_back(whole);
    }
};

Figures figures_of(const std::vector<double>& samples) {
    return samples.empty() ? Figures{0, 0} : percentiles(samples);
}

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
        figures.take(lock_timing::holds_since(from));
    }
    return figures;
}

void print_route(const char* name, const RouteFigures& figures) {
    auto latency = percentiles(figures.latency_us);
    auto whole = figures_of(figures.whole_per_request_us);
    std::printf(
        "%-36s %4zu requests, %.1f lock sections each | writer per request:"
        " whole median %7.0f us, p99 %7.0f us | loopback latency: median %7.0f us, p99 %7.0f us\n",
        name, figures.latency_us.size(),
        static_cast<double>(figures.sections) / static_cast<double>(figures.latency_us.size()), whole.median_us,
        whole.p99_us, latency.median_us, latency.p99_us);
}

// Watches the writer lock of the harness's store: the store's first member is the writers' lock, whose
// first member is its mutex. False when a writer's probe is not seen, or a reader's is (the store is laid
// out otherwise in this build).
bool watch_store_lock(const test::BridgeHarness& bridge) {
    lock_timing::watched_writer = reinterpret_cast<pthread_mutex_t*>(bridge.store().get());
    const std::size_t before_probe = lock_timing::holds_so_far();
    { auto probe = bridge.store()->lock(); }
    { auto probe = bridge.store()->lock_reading(); }
    if (lock_timing::holds_since(before_probe).size() != 1) {
        std::printf("store lock holds cannot be watched in this build\n");
        lock_timing::watched_writer = nullptr;
        return false;
    }
    return true;
}

void unwatch_store_lock() { lock_timing::watched_writer = nullptr; }

std::string new_origin(std::string_view kind, int i) {
    return R"({"profile_id":"p0","resource_id":4242,"origin":"https://)" + std::string(kind) + std::to_string(i) +
           R"(.example"})";
}

// In process, over loopback on one keep-alive connection: at 100,000 entries over 20,000 resources in three
// local profiles, how long each route holds the writer lock, beside the lookup's own figure; the routes that
// save are listed apart with the vault save alone.
void measure_write_routes() {
    test::BridgeHarness bridge;
    bridge.seed(write_vault());
    if (!watch_store_lock(bridge)) return;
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
    // The same road as before: an origin listed already, then the lookup.
    RouteFigures after_change;
    for (int i = 0; i < 20; ++i) {
        measure_route(client, bearer, "POST", "/api/v1/resource-url", 1, fixed(listed));
        after_change.add(measure_route(client, bearer, "POST", "/api/v1/lookup", 1, fixed(page)));
    }
    print_route("lookup, first after a change", after_change);
    // A writing guard that changes nothing commits no version: the lookup after it keeps its view.
    RouteFigures after_unsaved;
    for (int i = 0; i < 20; ++i) {
        { auto guard = bridge.store()->lock(); }
        after_unsaved.add(measure_route(client, bearer, "POST", "/api/v1/lookup", 1, fixed(page)));
    }
    print_route("lookup, first after an unsaved guard", after_unsaved);
    // A saved change publishes the view derived beside its save: the lookup after it only matches.
    RouteFigures after_save;
    for (int i = 0; i < 20; ++i) {
        measure_route(client, bearer, "POST", "/api/v1/resource-url", 1, [i](int) { return new_origin("first", i); });
        after_save.add(measure_route(client, bearer, "POST", "/api/v1/lookup", 1, fixed(page)));
    }
    print_route("lookup, first after a saved change", after_save);

    std::printf("with one vault save each:\n");
    RouteFigures saves;
    for (int i = 0; i < 20; ++i) {
        const std::size_t from = lock_timing::holds_so_far();
        auto start = Steady::now();
        {
            auto guard = bridge.store()->lock();
            if (!save_vault_file(**guard)) std::printf("vault save failed\n");
        }
        saves.latency_us.push_back(micros_since(start));
        saves.take(lock_timing::holds_since(from));
    }
    print_route("vault save alone (in process)", saves);
    print_route("resource-url, a new origin", measure_route(client, bearer, "POST", "/api/v1/resource-url", 30,
                                                            [](int i) { return new_origin("added", i); }));
    print_route("linked-resource", measure_route(client, bearer, "POST", "/api/v1/linked-resource", 30, [](int i) {
                    return R"({"profile_id":"p0","source_resource_id":0,"origin":"https://linked)" + std::to_string(i) +
                           R"(.example/x","title":"page )" + std::to_string(i) + R"("})";
                }));
    unwatch_store_lock();
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A client on a connection of its own that posts `body_of(i)` to `path` until `stop`, counting its answers;
// the first answer other than 200 is printed.
std::thread keep_posting(const test::BridgeHarness& bridge, std::string path, std::function<std::string(int)> body_of,
                         const std::atomic<bool>& stop, std::atomic<std::size_t>& answered) {
    return std::thread([&bridge, path = std::move(path), body_of = std::move(body_of), &stop, &answered] {
        test::BridgeClient client(bridge.port());
        const test::HeaderList fields{{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}};
        bool told = false;
        for (int i = 0; !stop.load(); ++i) {
            auto reply = client.exchange(test::request_text("POST", path, fields, body_of(i)));
            if (reply.status != 200 && !told) {
                std::printf("%s answered %u: %s\n", path.c_str(), reply.status, reply.body.c_str());
                told = true;
            }
            answered.fetch_add(1);
        }
    });
}

// One round of readers beside a client that keeps saving (resource-url with a new origin each time, on
// its own connection): a probe that takes the committed version as a reader and times its wait, and
// lookups over loopback on another connection; and the writers' whole holds of their lock.
struct SavingRound {
    Figures probe_wait, lookup, writer_whole;
    std::size_t saves = 0;
};

// A round lasts until `probes` probes and lookups and `min_saves` saves ran.
SavingRound saving_round(test::BridgeHarness& bridge, int round, int probes, std::size_t min_saves) {
    const std::string bearer = bridge.bearer();
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> saves = 0;
    const std::size_t from = lock_timing::holds_so_far();
    std::thread saver = keep_posting(
        bridge, "/api/v1/resource-url", [round](int i) { return new_origin("r" + std::to_string(round) + "x", i); },
        stop, saves);
    auto more = [&](int done) { return done < probes || saves.load() < min_saves; };
    std::vector<double> waits;
    std::thread probe([&] {
        for (int i = 0; more(i); ++i) {
            auto start = Steady::now();
            { auto reading = bridge.store()->lock_reading(); }
            waits.push_back(micros_since(start));
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
    });
    std::vector<double> lookups;
    {
        test::BridgeClient client(bridge.port());
        const std::string request = test::request_text(
            "POST", "/api/v1/lookup", {{"Authorization", bearer}, {"Content-Type", "application/json"}}, page);
        for (int i = 0; more(i); ++i) {
            auto start = Steady::now();
            auto reply = client.exchange(request);
            lookups.push_back(micros_since(start));
            if (reply.status != 200) std::printf("lookup answered %u\n", reply.status);
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
    }
    probe.join();
    stop = true;
    saver.join();
    std::vector<double> whole;
    for (const auto& hold : lock_timing::holds_since(from))
        whole.push_back(lock_timing::micros(hold.taken, hold.released));
    return {percentiles(waits), percentiles(lookups), figures_of(whole), saves.load()};
}

double median_of(std::vector<SavingRound>& rounds, double (*pick)(const SavingRound&)) {
    std::vector<double> values;
    for (const auto& round : rounds) values.push_back(pick(round));
    return percentiles(values).median_us;
}

// Readers while another client saves continuously, in rounds, each figure the median over the rounds of
// its per-round percentile.
void measure_while_saving(int rounds, int probes, WorkerPools pools = {}) {
    test::BridgeHarness bridge({}, BridgeEndpoint{.workers = pools});
    bridge.seed(write_vault());
    if (!watch_store_lock(bridge)) return;
    {
        // The bridge's first lookup builds its view and follows the store's saves from then on.
        test::BridgeClient client(bridge.port());
        client.exchange(test::request_text("POST", "/api/v1/lookup",
                                           {{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}},
                                           page));
    }
    std::printf("load average before: %s\n", load_average().c_str());
    std::vector<SavingRound> all;
    for (int round = 0; round < rounds; ++round) all.push_back(saving_round(bridge, round, probes, 10));
    std::printf("load average after: %s\n", load_average().c_str());
    auto print = [&](const char* name, std::vector<SavingRound>& of) {
        std::printf(
            "%-44s saves/round %4.0f | reader wait (probe): median %7.0f us, p99 %7.0f us"
            " | lookup loopback: median %7.0f us, p99 %7.0f us | writer whole p99 %7.0f us\n",
            name, median_of(of, [](const SavingRound& r) { return static_cast<double>(r.saves); }),
            median_of(of, [](const SavingRound& r) { return r.probe_wait.median_us; }),
            median_of(of, [](const SavingRound& r) { return r.probe_wait.p99_us; }),
            median_of(of, [](const SavingRound& r) { return r.lookup.median_us; }),
            median_of(of, [](const SavingRound& r) { return r.lookup.p99_us; }),
            median_of(of, [](const SavingRound& r) { return r.writer_whole.p99_us; }));
    };
    std::printf("while another client keeps saving (%d rounds of %d probes and lookups):\n", rounds, probes);
    print("readers share the lock, lookup from its view", all);
    unwatch_store_lock();
}

// A remote profile on a local TLS node beside the large vault's three local ones: user "ada", an editor
// granted "write" on entry 900001 ("ann" on https://remote.example, resource 900001). The node answers its
// snapshot (the same as the cache), the address rules of that resource and the entry's secret.
constexpr std::int64_t remote_record = 900001;

Snapshot remote_snapshot() {
    Snapshot snapshot;
    snapshot.revision = 3;
    snapshot.users = {User{1, "ada", Role::editor, "c", "u"}};
    snapshot.permissions = {{"entry", remote_record, "write"}};
    snapshot.projects = {Project{.id = 1, .name = "Remote"}};
    snapshot.environments = {Environment{.id = 2, .project_id = 1, .name = "Prod"}};
    snapshot.resources = {Resource{.id = remote_record,
                                   .environment_id = 2,
                                   .name = "Remote portal",
                                   .data = json::JsonValue{{"url", "https://remote.example"}}}};
    Entry entry;
    entry.id = remote_record;
    entry.resource_id = remote_record;
    entry.name = "remote account";
    entry.username = "ann";
    entry.password = "old";
    entry.updated_at = "u1";
    snapshot.entries = {entry};
    return snapshot;
}

void serve_remote_profile(test::TestNode& node) {
    node.keep_connections_open();
    node.route("GET", "/api/sync/snapshot", test::NodeReply::json(200, json::write_text(remote_snapshot())));
    node.route("GET", "/api/autofill-policies/resource/" + std::to_string(remote_record),
               test::NodeReply::json(200, R"({"can_write":true,"policy":{"kind":"resource","record_id":)" +
                                              std::to_string(remote_record) +
                                              R"(,"rules":[{"url":"https://remote.example","mode":"origin"}],)"
                                              R"("updated_at":"t1"}})"));
    node.route("GET", "/api/entries/" + std::to_string(remote_record) + "/secret",
               test::NodeReply::json(200, R"({"password":"old","otp_secret":"","note":""})"));
}

VaultData vault_with_remote_profile(const test::TestNode& node, const test::TestCertificate& certificate) {
    VaultData vault = write_vault();
    vault.profiles.push_back(
        Profile{"remote", "Remote", node.url(), "ada", certificate.fingerprint(), "t1", "pw", ProfileKind::remote});
    vault.contours["remote"].edit().snapshot = remote_snapshot();
    return vault;
}

// One reading route asked again and again on one keep-alive connection, each exchange timed on the wire.
struct Read {
    const char* name;
    std::string request;
    int per_round;  // how many are timed in a round
};

// What one round of a read measured, and what the other clients got done meanwhile.
struct ReadsRound {
    std::vector<double> latency_us;
    std::size_t reply_bytes = 0;
    std::size_t saves = 0, rules_reads = 0, checks = 0;
};

// A round lasts until the read was timed `read.per_round` times and `min_saves` saves ran; with
// `in_flight`, one client asks the remote profile's address rules and another its password-update check,
// each again and again.
ReadsRound reads_round(test::BridgeHarness& bridge, const Read& read, int round, std::size_t min_saves,
                       bool in_flight) {
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> saves = 0, rules_reads = 0, checks = 0;
    std::vector<std::thread> clients;
    clients.push_back(keep_posting(
        bridge, "/api/v1/resource-url",
        [round, in_flight](int i) { return new_origin((in_flight ? "f" : "a") + std::to_string(round) + "x", i); },
        stop, saves));
    if (in_flight) {
        const std::string rules =
            R"({"profile_id":"remote","kind":"entry","record_id":)" + std::to_string(remote_record) + "}";
        clients.push_back(keep_posting(
            bridge, "/api/v1/autofill-policy", [rules](int) { return rules; }, stop, rules_reads));
        clients.push_back(keep_posting(
            bridge, "/api/v1/password-update-check",
            [](int) { return std::string(R"({"origin":"https://remote.example","username":"ann","password":"new"})"); },
            stop, checks));
    }
    ReadsRound figures;
    {
        test::BridgeClient client(bridge.port());
        for (int i = 0; i < read.per_round || saves.load() < min_saves; ++i) {
            auto start = Steady::now();
            auto reply = client.exchange(read.request);
            figures.latency_us.push_back(micros_since(start));
            figures.reply_bytes = reply.body.size();
            if (reply.status != 200) std::printf("%s answered %u\n", read.name, reply.status);
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
    }
    stop = true;
    for (auto& client : clients) client.join();
    figures.saves = saves.load();
    figures.rules_reads = rules_reads.load();
    figures.checks = checks.load();
    return figures;
}

// Each of the three reads while another client keeps saving, first alone, then with the remote profile's
// two routes in flight; each read in rounds of its own (a listing is built again for every new version,
// which no other read should wait behind here), each figure over every sample of its rounds.
void measure_reads_beside_remote_routes(int rounds, int probes) {
    test::TestCertificate certificate = test::make_self_signed();
    test::TestNode node(certificate);
    serve_remote_profile(node);
    test::BridgeHarness bridge;
    bridge.seed(vault_with_remote_profile(node, certificate));
    const std::string bearer = bridge.bearer();
    const test::HeaderList json_fields{{"Authorization", bearer}, {"Content-Type", "application/json"}};
    // The bridge's first lookup builds its view and follows the store's saves from then on.
    test::BridgeClient(bridge.port()).exchange(test::request_text("POST", "/api/v1/lookup", json_fields, page));
    const Read reads[] = {
        {"/records", test::request_text("GET", "/api/v1/records", {{"Authorization", bearer}}),
         std::max(probes / 10, 1)},
        {"/credentials",
         test::request_text("POST", "/api/v1/credentials", json_fields,
                            R"({"profile_id":"p0","kind":"entry","record_id":4242})"),
         probes},
        {"/lookup", test::request_text("POST", "/api/v1/lookup", json_fields, page), probes},
    };
    std::printf(
        "reads while another client keeps saving (100,000 entries; %d rounds of %d reads, %d of the listing):\n",
        rounds, probes, reads[0].per_round);
    for (bool in_flight : {false, true}) {
        std::printf("%s; load average before: %s\n",
                    in_flight ? "with the remote profile's rules read and update check in flight" : "saves alone",
                    load_average().c_str());
        for (const Read& read : reads) {
            ReadsRound all;
            for (int round = 0; round < rounds; ++round) {
                ReadsRound one = reads_round(bridge, read, round, 10, in_flight);
                all.latency_us.insert(all.latency_us.end(), one.latency_us.begin(), one.latency_us.end());
                all.reply_bytes = one.reply_bytes;
                all.saves += one.saves;
                all.rules_reads += one.rules_reads;
                all.checks += one.checks;
            }
            auto figures = percentiles(all.latency_us);
            std::printf(
                "  %-12s %5zu requests (%8zu-byte reply): median %7.0f us, p99 %7.0f us, max %7.0f us"
                " | beside %4zu saves, %5zu rules reads, %4zu update checks\n",
                read.name, all.latency_us.size(), all.reply_bytes, figures.median_us, figures.p99_us,
                *std::max_element(all.latency_us.begin(), all.latency_us.end()), all.saves, all.rules_reads,
                all.checks);
        }
        std::printf("load average after: %s\n", load_average().c_str());
    }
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
    if (argc > 1 && std::string_view(argv[1]) == "remote") {
        measure_reads_beside_remote_routes(argc > 2 ? std::stoi(argv[2]) : 5, argc > 3 ? std::stoi(argv[3]) : 200);
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "saving") {
        WorkerPools pools;
        if (argc > 4) pools.reads = static_cast<unsigned>(std::stoul(argv[4]));
        std::printf("read pool: %u workers, write pool: %u\n", pools.reads, pools.writes);
        measure_while_saving(argc > 2 ? std::stoi(argv[2]) : 5, argc > 3 ? std::stoi(argv[3]) : 200, pools);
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
    measure_while_saving(5, 200);
    measure_reads_beside_remote_routes(5, 200);
    return 0;
}
