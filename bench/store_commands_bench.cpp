// The cache-reading commands and the local import on large contours: a search over 100,000 entries, a
// local import of 1,000 resources with 10,000 accounts into a contour of 100,000 entries (the checks, the
// whole operation under the lock with the vault save, and the size of the contour copy kept for a failed
// save), and the code list of 1,000 cached authenticators.
// Run: store_commands_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "json/record_mapping.hpp"
#include "store/entry_search.hpp"
#include "store/local_import.hpp"
#include "store/local_profile.hpp"
#include "store/totp.hpp"
#include "vault/vault_store.hpp"

namespace {

using namespace quorvane;

constexpr int resource_count = 20'000;
constexpr int entries_per_resource = 5;
constexpr std::int64_t import_template = 900;

std::filesystem::path bench_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-commands-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

struct Fixture {
    VaultStore store = new_vault_store(bench_folder() / "vault.bin");
    std::string profile_id;
    Contour contour;

    Fixture() {
        if (!open_or_create_vault(store, "benchmark passphrase")) std::abort();
        profile_id = create_local_profile_record(store, "local").value().id;
        Contour& stored = store.data.contours.at(profile_id).edit();
        Snapshot& s = stored.snapshot;
        s.environments.push_back({.id = 1, .project_id = 1, .name = "prod"});
        s.templates.push_back(Template{import_template, "imp", "imp", TemplateKind::custom,
                                       json::JsonValue::parse(R"([{"name":"host","type":"host","required":true}])"), "",
                                       "c", "c"});
        std::int64_t entry_id = 0;
        for (int r = 1; r <= resource_count; ++r) {
            // The name appended: GCC 12 (-O3) misreads `"r" + std::to_string(r)` as an overlapping copy.
            std::string name = "r";
            name += std::to_string(r);
            s.resources.push_back(Resource{
                .id = r, .environment_id = 1, .name = std::move(name), .data = json::JsonValue{{"host", "h"}}});
            for (int n = 0; n < entries_per_resource; ++n) {
                s.entries.push_back(Entry{.id = ++entry_id,
                                          .resource_id = r,
                                          .name = "Запись " + std::to_string(entry_id),
                                          .username = "user" + std::to_string(n),
                                          .password = "a password",
                                          .note = "Заметка о доступе к серверу номер " + std::to_string(entry_id)});
            }
        }
        for (int a = 1; a <= 1000; ++a) {
            s.authenticators.push_back(
                CachedAuthenticator{Authenticator{a, "https://a", "A", "c", "u"}, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"});
        }
        contour = stored;
        if (!save_vault_file(store)) std::abort();
    }
    void reset() {
        store.data.contours.at(profile_id) = contour;
        store.data.resource_import_receipts.clear();
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

ImportRequest large_import(int run) {
    ImportRequest request;
    request.operation_id = std::string(31, 'a') + "0123456789abcdef"[run % 16];
    request.target = {"environment", 1};
    request.template_id = import_template;
    for (int r = 0; r < 1000; ++r) {
        ResourceInput input{"imported " + std::to_string(r), json::JsonValue{{"host", "host.example"}}, {}};
        for (int a = 0; a < 10; ++a) {
            input.accounts.push_back(AccountInput{.username = "user" + std::to_string(a),
                                                  .password = "pw" + std::to_string(a),
                                                  .password_period_days = 90,
                                                  .note = "imported account"});
        }
        request.resources.push_back(std::move(input));
    }
    return request;
}

void BM_Search100kEntries(benchmark::State& state) {
    Fixture& f = fixture();
    const char* queries[] = {"ЗАМЕТКА О ДОСТУПЕ К СЕРВЕРУ НОМЕР 99999", "no such text at all", "user3"};
    const char* query = queries[state.range(0)];
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = search_entries(f.store, f.profile_id, query);
        hits = found->size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["entries"] = double(f.contour.snapshot.entries.size());
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_Search100kEntries)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The checks of the document against the contour (names in hash sets), nothing stored.
void BM_ImportChecks(benchmark::State& state) {
    Fixture& f = fixture();
    const ImportRequest request = large_import(0);
    for (auto _ : state) {
        auto prepared = validate_import_request(request, f.contour.snapshot, f.store.services.clock);
        if (!prepared) std::abort();
        benchmark::DoNotOptimize(prepared->entries.size());
    }
}
BENCHMARK(BM_ImportChecks)->Unit(benchmark::kMillisecond);

// import_resources_locally as the command runs it under the lock: digest, checks, the contour copy kept
// for a failed save, the new records, the receipt and the vault save.
void BM_LocalImportUnderTheLock(benchmark::State& state) {
    Fixture& f = fixture();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        const ImportRequest request = large_import(run++);
        state.ResumeTiming();
        auto receipt = import_resources_locally(f.store, f.profile_id, request);
        if (!receipt) std::abort();
    }
    state.counters["entries_before"] = double(f.contour.snapshot.entries.size());
    // The copy kept for a failed save is the one contour, not the whole payload.
    state.counters["contour_copy_json_MiB"] = double(json::write_text(f.contour).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LocalImportUnderTheLock)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CodesOf1000Authenticators(benchmark::State& state) {
    Fixture& f = fixture();
    std::uint64_t now = 1'767'225'600;
    for (auto _ : state) {
        auto codes = authenticator_codes_at(f.store.data, now++);
        if (!codes || codes->size() != 1000) std::abort();
        benchmark::DoNotOptimize(codes->data());
    }
}
BENCHMARK(BM_CodesOf1000Authenticators)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
