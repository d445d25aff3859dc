// The local store's writes on a large contour: 20,000 resources and 100,000 entries in four environments of
// 5,000 resources and 25,000 entries each. For each write the edit alone (what the lock guards before the
// save) and the whole operation under the lock (the frame's copy for a restore, the edit, the vault save).
// Run: store_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/local_profile.hpp"
#include "store/local_resources.hpp"
#include "store/local_templates.hpp"
#include "store/local_tree.hpp"
#include "vault/vault_store.hpp"

namespace {

using namespace quorvane;

constexpr int environments = 4;
constexpr int resources_per_environment = 5'000;
constexpr int entries_per_resource = 5;
constexpr std::int64_t custom_template = 19;

std::filesystem::path bench_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-store-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// Environment 1's resources are built on the custom template, the others on built-in ones; every fifth
// entry logs in through a resource of the next environment, and every resource has a certificate and a
// personal account.
Snapshot large_snapshot(const std::vector<Template>& builtin) {
    Snapshot s;
    s.projects.push_back({.id = 1, .name = "p"});
    s.templates = builtin;
    s.templates.push_back(Template{custom_template, "custom-00000000", "custom", TemplateKind::custom,
                                   json::JsonValue::array(), "", "c", "c"});
    std::int64_t resource_id = 0, entry_id = 0;
    for (int e = 1; e <= environments; ++e) {
        s.environments.push_back({.id = e, .project_id = 1, .name = "env" + std::to_string(e)});
        for (int r = 0; r < resources_per_environment; ++r) {
            ++resource_id;
            s.resources.push_back(Resource{.id = resource_id,
                                           .environment_id = e,
                                           .name = "r" + std::to_string(resource_id),
                                           .template_id = e == 1 ? custom_template : 1,
                                           .data = json::JsonValue{{"host", "h" + std::to_string(resource_id)}},
                                           .created_at = "c",
                                           .updated_at = "u"});
            s.certificates.push_back({.resource_id = resource_id, .cn = "cn"});
            for (int n = 0; n < entries_per_resource; ++n) {
                Entry entry;
                entry.id = ++entry_id;
                entry.resource_id = resource_id;
                entry.name = "e" + std::to_string(n);
                entry.username = "user";
                entry.password = "a password of some length";
                if (n == 0) entry.auth_source_resource_id = (resource_id + resources_per_environment - 1) % 20'000 + 1;
                s.entries.push_back(std::move(entry));
            }
        }
    }
    return s;
}

struct Fixture {
    VaultStore store = new_vault_store(bench_folder() / "vault.bin");
    std::string profile_id;
    Contour contour;
    std::vector<PersonalAccount> accounts;

    Fixture() {
        if (!open_or_create_vault(store, "benchmark passphrase")) std::abort();
        profile_id = create_local_profile_record(store, "local").value().id;
        Contour& stored = store.data.contours.at(profile_id).edit();
        stored.snapshot = large_snapshot(stored.snapshot.templates);
        for (const Resource& r : stored.snapshot.resources) {
            store.data.personal_accounts.edit().push_back(PersonalAccount{.id = r.id,
                                                                          .profile_id = profile_id,
                                                                          .resource_id = r.id,
                                                                          .name = "a",
                                                                          .username = "u",
                                                                          .password = "p"});
        }
        contour = stored;
        accounts = *store.data.personal_accounts;
        if (!save_vault_file(store)) std::abort();
    }
    void reset() {
        store.data.contours.at(profile_id) = contour;
        store.data.personal_accounts = accounts;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void report(benchmark::State& state) {
    state.counters["resources"] = double(fixture().contour.snapshot.resources.size());
    state.counters["entries"] = double(fixture().contour.snapshot.entries.size());
}

// The cascade of an environment's delete on the snapshot alone: ids in a hash set, each list walked once.
void BM_EnvironmentCascadeEdit(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot snapshot = f.contour.snapshot;
        std::vector<PersonalAccount> accounts = f.accounts;
        state.ResumeTiming();
        RecordIds ids = ids_of(snapshot.resources, [](const Resource& r) { return r.environment_id == 2; });
        remove_resources(snapshot, accounts, f.profile_id, ids);
        erase_wiped(snapshot.folders, [](const Folder& folder) { return folder.environment_id == 2; });
        erase_wiped(snapshot.environments, [](const Environment& e) { return e.id == 2; });
        benchmark::DoNotOptimize(snapshot.entries.size());
    }
    report(state);
}

// delete_local_environment under the lock: the restore copy, the cascade and the vault save.
void BM_DeleteEnvironmentWithSave(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
        if (!delete_local_environment(f.store, f.profile_id, 2)) std::abort();
    }
    report(state);
}

void BM_TemplateCascadeEdit(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot snapshot = f.contour.snapshot;
        std::vector<PersonalAccount> accounts = f.accounts;
        state.ResumeTiming();
        erase_wiped(snapshot.templates, [](const Template& t) { return t.id == custom_template; });
        RecordIds ids = ids_of(snapshot.resources, [](const Resource& r) { return r.template_id == custom_template; });
        remove_resources(snapshot, accounts, f.profile_id, ids);
        benchmark::DoNotOptimize(snapshot.entries.size());
    }
    report(state);
}

void BM_DeleteTemplateWithSave(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
        if (!delete_local_template(f.store, f.profile_id, custom_template)) std::abort();
    }
    report(state);
}

// save_local_resource under the lock: a change of one resource, the restore copy and the vault save.
void BM_SaveResourceWithSave(benchmark::State& state) {
    Fixture& f = fixture();
    f.reset();
    ResourceFields fields{
        .environment_id = 3, .name = "renamed", .template_id = custom_template, .data = json::JsonValue::object()};
    for (auto _ : state) {
        if (!save_local_resource(f.store, f.profile_id, 12'000, fields)) std::abort();
    }
    report(state);
}

// The same save's edit alone: the lookups, the schema check and the change, without frame or save.
void BM_SaveResourceEdit(benchmark::State& state) {
    Fixture& f = fixture();
    Snapshot snapshot = f.contour.snapshot;
    for (auto _ : state) {
        Resource* r = find_by_id(snapshot.resources, 12'000);
        benchmark::DoNotOptimize(find_by_id(snapshot.environments, 3));
        benchmark::DoNotOptimize(find_by_id(snapshot.templates, custom_template));
        r->name = "renamed";
        r->data = json::JsonValue::object();
    }
    report(state);
}

}  // namespace

BENCHMARK(BM_EnvironmentCascadeEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteEnvironmentWithSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateCascadeEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteTemplateWithSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveResourceEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveResourceWithSave)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
