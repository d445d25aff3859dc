// The text form and digest of a large resource import, and a large catalog-copy bundle read as records and
// written again for the destination node.

#include <benchmark/benchmark.h>

#include <string>

#include "api/client_catalog_copy.hpp"
#include "api/resource_import/records.hpp"
#include "json/record_mapping.hpp"

namespace {

using namespace quorvane;
using json::JsonValue;

// 1000 resources with 10 accounts each, about 16 MiB as the page writes it (members in name order, with
// blanks after the separators as JSON.stringify with an indent would not, so a little above the form).
const std::string& import_text() {
    // Built on the first call and kept, so the benchmarks that use it work on the same text.
    static const std::string text = [] {
        JsonValue resources = JsonValue::array();
        for (int r = 0; r < 1000; ++r) {
            // The description makes up most of a resource's size. The ratios run from 0.000001 to
            // 0.001, so the number handling meets small fractions as well as the integer ports
            // 5432 to 5438.
            JsonValue data = {{"host", "db-" + std::to_string(r) + ".internal.example"},
                              {"port", 5432 + r % 7},
                              {"ratio", 0.000001 * (r + 1)},
                              {"tags", JsonValue::array({"prod", "eu-west", "replica"})},
                              {"description", std::string(11'000, static_cast<char>('a' + r % 26))}};
            JsonValue accounts = JsonValue::array();
            for (int a = 0; a < 10; ++a) {
                // User numbers go on across resources: account 3 of resource 12 is user123. Each
                // note ends in a tab, quotes and a newline, so the text holds escapes that must be
                // decoded on reading and written again in the form.
                accounts.push_back({{"name", "account " + std::to_string(a)},
                                    {"username", "user" + std::to_string(r * 10 + a)},
                                    {"password", std::string(64, 'p')},
                                    {"otp_secret", "JBFHX9CSUMMI2IFV"},
                                    {"expires_at", "2030-01-01"},
                                    {"password_period_days", 90},
                                    {"note", std::string(400, 'n') + "\t\"quoted\"\n"}});
            }
            resources.push_back({{"name", "resource " + std::to_string(r)}, {"data", data}, {"accounts", accounts}});
        }
        JsonValue request = {{"operation_id", "0123456789abcdef0123456789abcdef"},
                             {"target", {{"kind", "environment"}, {"id", 4}}},
                             {"template_id", 2},
                             {"resources", resources}};
        return request.dump();
    }();
    return text;
}

// Times the reading of the request from its text. The text is fetched before the loop, so building
// it is not counted.
void ReadImportRequest(benchmark::State& state) {
    const auto& text = import_text();
    for (auto _ : state) {
        auto request = read_import_request(text);
        if (!request) state.SkipWithError(request.error().text().c_str());
        benchmark::DoNotOptimize(request);
    }
    // Iterations times the text's size, from which the library reports bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Times the digest of a request that has already been read, so parsing the text is not part of the
// figure.
void ImportTextFormAndDigest(benchmark::State& state) {
    // Taken without a check: the text has to be one that read_import_request accepts.
    // ReadImportRequest is the benchmark that reports a refusal.
    const ImportRequest request = *read_import_request(import_text());
    // The form is written once outside the loop just to learn its size. The throughput below is in
    // bytes of this form, not of the text the request was read from.
    std::size_t form_size = import_request_to_json(request).size();
    for (auto _ : state) {
        auto digest = import_request_digest(request);
        benchmark::DoNotOptimize(digest);
    }
    state.counters["form_MiB"] = static_cast<double>(form_size) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * form_size));
}

// "h" and the number, appended: GCC 12 (-O3) misreads `"h" + std::to_string(r)` as an overlapping copy.
std::string host_of(int r) {
    std::string host = "h";
    return host.append(std::to_string(r));
}

// 20,000 resources and 100,000 entries, as a source node's export reply arrives parsed.
const JsonValue& bundle_reply() {
    // Like the import text, made on first use and shared by the three bundle benchmarks, none of
    // which changes it.
    static const JsonValue reply = [] {
        JsonValue resources = JsonValue::array();
        JsonValue entries = JsonValue::array();
        for (int r = 0; r < 20'000; ++r) {
            // Ids start at 1 while r starts at 0, which the entries' resource_id below has to
            // match. All resources name environment 4, the same id as the reply's target.
            resources.push_back({{"id", r + 1},
                                 {"environment_id", 4},
                                 {"name", "resource " + std::to_string(r)},
                                 {"template_id", 2},
                                 {"folder_id", nullptr},
                                 {"is_auth_source", false},
                                 {"data", {{"host", host_of(r)}, {"port", 22}}},
                                 {"icon_b64", ""},
                                 {"created_at", "2024-01-01T00:00:00Z"},
                                 {"updated_at", "2024-01-01T00:00:00Z"},
                                 {"owner", "source only"}});
        }
        for (int e = 0; e < 100'000; ++e) {
            // Five entries in a row belong to one resource: entries 0 to 4 give resource_id 1, and
            // entry 99,999 gives 20,000, the last resource. A change to either count has to keep e
            // / 5 + 1 within the resources' ids.
            entries.push_back({{"id", e + 1},
                               {"resource_id", e / 5 + 1},
                               {"name", "entry " + std::to_string(e)},
                               {"username", "user" + std::to_string(e)},
                               {"password", "p@ssw0rd-" + std::to_string(e)},
                               {"otp_secret", ""},
                               {"expires_at", ""},
                               {"password_period_days", 90},
                               {"note", "note"},
                               {"auth_source_resource_id", nullptr},
                               {"created_at", "2024-01-01T00:00:00Z"},
                               {"updated_at", "2024-01-01T00:00:00Z"},
                               {"credential_id", e}});
        }
        // The remaining lists stay empty, so the time goes to resources and entries.
        return JsonValue{{"version", 1},
                         {"target", {{"kind", "environment"}, {"id", 4}}},
                         {"project_folders", JsonValue::array()},
                         {"environments", JsonValue::array()},
                         {"folders", JsonValue::array()},
                         {"resources", resources},
                         {"entries", entries},
                         {"templates", JsonValue::array()}};
    }();
    return reply;
}

// Reads the records out of a value that is already parsed; no JSON text is involved. Each pass
// starts from the same unchanged reply and builds a new bundle.
void ReadBundle(benchmark::State& state) {
    const auto& reply = bundle_reply();
    for (auto _ : state) {
        auto bundle = read_copy_bundle(reply);
        if (!bundle) state.SkipWithError(bundle.error().text().c_str());
        benchmark::DoNotOptimize(bundle);
    }
}

// Only the step from records back to a JSON value. WriteBundle does the same step and then writes
// the text, so the difference between the two is roughly the cost of the text.
void BundleToValue(benchmark::State& state) {
    // Needs a reply that read_copy_bundle accepts, as there is no check here; ReadBundle reports
    // the error if it doesn't.
    const CopyBundle bundle = *read_copy_bundle(bundle_reply());
    for (auto _ : state) {
        auto value = copy_bundle_to_value(bundle);
        benchmark::DoNotOptimize(value);
    }
}

// The bundle as the import call sends it: a JSON value in name order, then its text on the wire.
void WriteBundle(benchmark::State& state) {
    const CopyBundle bundle = *read_copy_bundle(bundle_reply());
    std::size_t wire = 0;
    for (auto _ : state) {
        // The intermediate value and the text are made and released within each pass, so freeing
        // them is part of the measured time.
        std::string text = json::write_value_text(copy_bundle_to_value(bundle));
        // The bundle doesn't change between passes, so the size from the last one serves for the
        // counter.
        wire = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["wire_MiB"] = static_cast<double>(wire) / (1 << 20);
}

}  // namespace

// Registration happens before main, but the large inputs are made only when a benchmark first asks
// for them, so a filtered run doesn't build those it has no use for.
BENCHMARK(ReadImportRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportTextFormAndDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BundleToValue)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteBundle)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
