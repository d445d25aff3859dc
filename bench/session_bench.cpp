// One sync against the loopback HTTPS test node: the snapshot downloaded over pinned TLS and decoded, and
// then stored into a vault in a temporary folder (contour written, vault saved), against decoding the same
// bytes alone. And one operation's run of 20 small calls, on a node that keeps connections open and on
// one that closes each.
//
//   session_bench                      the Google Benchmark timings (10 MB and 50 MB)
//   session_bench --peak download 50   peak memory of one download + decode, in a fresh process
//   session_bench --peak sync 50       peak memory of one download + decode + store + save

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "api/client_transport.hpp"
#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "snapshot_generator.hpp"
#include "support/run_awaitable.hpp"
#include "support/test_node.hpp"
#include "sync/site_session.hpp"
#include "sync/sync.hpp"

namespace {

using namespace quorvane;

const std::string& snapshot_text(std::size_t megabytes) {
    static std::map<std::size_t, std::string> cache;
    auto& text = cache[megabytes];
    if (text.empty()) text = json::write_text(bench::generate_snapshot(megabytes << 20));
    return text;
}

// A node serving the snapshot, and a vault with one remote profile pinned to it.
struct SyncBench {
    test::TestCertificate certificate = test::make_self_signed();
    test::TestNode node{certificate};
    std::filesystem::path folder;
    SharedVaultStore store;

    explicit SyncBench(const std::string& text) {
        node.route("GET", "/api/sync/snapshot", test::NodeReply::json(200, text));
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-session-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
        store = new_shared_vault_store(folder / "vault.bin");
        auto guard = store->lock();
        (void)open_or_create_vault(**guard, "bench");
        (void)upsert_profile(**guard, Profile{"p1", "node", node.url(), "u", certificate.fingerprint(), "t0",
                                              std::nullopt, ProfileKind::remote});
    }
    ~SyncBench() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    RemoteSession open() {
        auto guard = store->lock();
        return std::move(*open_remote_session(**guard, "p1"));
    }

    bool download(const RemoteSession& remote) {
        auto fetched = test::run_awaitable(fetch_snapshot(remote.session, std::nullopt));
        return fetched && std::holds_alternative<SnapshotFetch::Changed>(fetched->kind);
    }

    bool sync(const RemoteSession& remote) {
        return test::run_awaitable(refresh_contour_after_session_write(remote, store));
    }
};

void DecodeAlone(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto snapshot = decode_snapshot(text);
        if (!snapshot) state.SkipWithError(snapshot.error().text().c_str());
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DownloadAndDecode(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    SyncBench bench(text);
    RemoteSession remote = bench.open();
    for (auto _ : state) {
        if (!bench.download(remote)) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The transfer alone: the request and the whole body over pinned TLS, nothing decoded.
void TransferAlone(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    SyncBench bench(text);
    RemoteSession remote = bench.open();
    for (auto _ : state) {
        HttpRequest request{.method = "GET", .url = remote.session.base_url + "/api/sync/snapshot"};
        auto reply = test::run_awaitable(http_send(remote.session.http_client, std::move(request)));
        if (!reply || reply->body.size() != text.size()) state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DownloadDecodeAndStore(benchmark::State& state) {
    const auto& text = snapshot_text(static_cast<std::size_t>(state.range(0)));
    SyncBench bench(text);
    RemoteSession remote = bench.open();
    for (auto _ : state) {
        if (!bench.sync(remote)) state.SkipWithError("sync failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Twenty small calls of one operation in a row (the transport's request and reply, without the per-call
// pin check): range 1 = the node keeps connections open, 0 = it closes each.
void TwentySmallCalls(benchmark::State& state) {
    test::TestCertificate certificate = test::make_self_signed();
    test::TestNode node(certificate);
    if (state.range(0) == 1) node.keep_connections_open();
    node.route("GET", "/api/items", test::NodeReply::json(200, R"({"id":1,"name":"x"})"));
    auto session = new_api_session(node.url(), "t0", certificate.fingerprint(), std::nullopt);
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    auto run = [&]() -> boost::asio::awaitable<bool> {
        for (int i = 0; i < 20; ++i) {
            auto sending = send_with_relogin(*session, "GET", "/api/items", std::nullopt);
            ApiResult result = co_await std::move(sending);
            if (!result) co_return false;
        }
        co_return true;
    };
    for (auto _ : state) {
        if (!test::run_awaitable(run())) state.SkipWithError("call failed");
    }
    state.counters["connections"] = benchmark::Counter(node.accepted_connections(), benchmark::Counter::kAvgIterations);
}

BENCHMARK(TwentySmallCalls)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAlone)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(TransferAlone)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadAndDecode)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadDecodeAndStore)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// Resident memory in KiB, from /proc/self/status: "VmRSS" now, or "VmHWM" the peak since the last reset.
long status_kib(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            value = std::strtol(line + std::strlen(field) + 1, nullptr, 10);
    }
    std::fclose(status);
    return value;
}

// Starts a new peak at the present resident size (Linux: clear_refs 5 resets VmHWM).
void reset_peak() {
    ::malloc_trim(0);
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// The client's share of one sync's peak: the node's copy of the body and the vault are in place before.
int measure_peak(const std::string& mode, std::size_t megabytes) {
    const std::string& text = snapshot_text(megabytes);
    SyncBench bench(text);
    RemoteSession remote = bench.open();
    reset_peak();
    long before = status_kib("VmRSS:");
    bool done = mode == "sync" ? bench.sync(remote) : bench.download(remote);
    long after = status_kib("VmHWM:");
    if (!done) {
        std::printf("%s failed\n", mode.c_str());
        return 1;
    }
    std::printf(
        "%s of a %.1f MiB snapshot: resident %.1f MiB before, peak %.1f MiB during; added %.1f MiB (%.2fx the body)\n",
        mode.c_str(), text.size() / 1048576.0, before / 1024.0, after / 1024.0, (after - before) / 1024.0,
        (after - before) * 1024.0 / static_cast<double>(text.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return measure_peak(argv[2], std::stoul(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
