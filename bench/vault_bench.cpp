// Saving and unlocking a large vault, against the raw steps they are made of: the writer (into a fresh
// string and into a reserved one, beside the writer of before as the reference), AES-256-GCM, the file
// write with fsync, Argon2id and the payload reader.
// Run: vault_bench [--benchmark_filter=...]; without --benchmark_repetitions, five rounds of each,
// interleaved, medians reported.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "interleaved_rounds.hpp"
#include "reference_text_writer.hpp"
#include "snapshot_generator.hpp"
#include "vault/vault_file.hpp"
#include "vault/vault_payload.hpp"
#include "vault/vault_store.hpp"

namespace {

using namespace quorvane;

constexpr std::size_t payload_bytes = std::size_t(50) << 20;
constexpr int contour_count = 5;
const std::string passphrase = "benchmark passphrase";

// A folder of its own, removed with what it holds when the program ends.
std::filesystem::path bench_folder() {
    struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder{[] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-vault-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }()};
    return folder.path;
}

// One store, unlocked, holding several contours of generated snapshots, about 50 MB of payload.
VaultStore& large_store() {
    static VaultStore store = [] {
        std::filesystem::remove(bench_folder() / "vault.bin");
        VaultStore created = new_vault_store(bench_folder() / "vault.bin");
        if (!open_or_create_vault(created, passphrase)) std::abort();
        for (int i = 0; i < contour_count; ++i) {
            Profile profile{"profile-" + std::to_string(i),
                            "node",
                            "https://node",
                            "user",
                            std::nullopt,
                            "token",
                            "password",
                            ProfileKind::remote};
            created.data.profiles.push_back(profile);
            Contour& contour = created.data.contours[profile.id].edit();
            contour.snapshot = bench::generate_snapshot(payload_bytes / contour_count, std::uint64_t(i + 1));
            contour.revision = contour.snapshot.revision;
            contour.fetched_at = contour.checked_at = "2025-01-01T00:00:00+00:00";
        }
        if (!save_vault_file(created)) std::abort();
        return created;
    }();
    return store;
}

const std::string& payload_text() {
    static const std::string text = *serialize_vault_data(large_store().data);
    return text;
}

void report_payload(benchmark::State& state) {
    state.counters["payload_MB"] = double(payload_text().size()) / (1 << 20);
    state.SetBytesProcessed(std::int64_t(state.iterations() * payload_text().size()));
}

void Serialize(benchmark::State& state) {
    for (auto _ : state) {
        auto text = serialize_vault_data(large_store().data);
        benchmark::DoNotOptimize(text);
    }
    report_payload(state);
}

// As the save serialises: room reserved from the size of the last save.
void SerializeHinted(benchmark::State& state) {
    for (auto _ : state) {
        auto text = serialize_vault_data(large_store().data, payload_text().size());
        benchmark::DoNotOptimize(text);
    }
    report_payload(state);
}

// The payload of about `megabytes` (one contour), its text written beside it for the byte count.
const VaultData& payload_of(int megabytes) {
    static std::map<int, VaultData> payloads;
    auto [it, added] = payloads.try_emplace(megabytes);
    if (added) {
        it->second.profiles.push_back(
            Profile{"p", "node", "https://node", "user", std::nullopt, "token", "password", ProfileKind::remote});
        it->second.contours["p"].edit().snapshot = bench::generate_snapshot(std::size_t(megabytes) << 20, 7);
    }
    return it->second;
}

using TextWrite = void (*)(std::string&, const VaultData&);

void library_write(std::string& out, const VaultData& data) { json::write_text(out, data); }
// The writer of before, as the reference: a fresh text grown by doubling, every buffer it leaves wiped.
void reference_write(std::string& out, const VaultData& data) { bench::reference_write_text(out, data); }

// A compact writer alone, into a fresh string (Arg: megabytes) and into one reserved to the text's size.
void WriteFresh(benchmark::State& state, TextWrite write) {
    const VaultData& data = payload_of(int(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        write(out, data);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    std::string written;
    write(written, data);
    if (written != json::write_text(data)) state.SkipWithError("the writer and its reference wrote different bytes");
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}

void WriteReserved(benchmark::State& state, TextWrite write) {
    const VaultData& data = payload_of(int(state.range(0)));
    const std::size_t size = json::write_text(data).size();
    for (auto _ : state) {
        std::string out;
        out.reserve(size);
        write(out, data);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}

// The first pass that sizes a fresh text: the bytes the writer would write, texts left unread.
void SizingPass(benchmark::State& state) {
    const VaultData& data = payload_of(int(state.range(0)));
    for (auto _ : state) {
        json::TextMeasure measure;
        json::Codec<VaultData>::write(measure, data);
        benchmark::DoNotOptimize(measure.bytes());
    }
}

void EncryptRaw(benchmark::State& state) {
    const VaultStore& store = large_store();
    for (auto _ : state) {
        auto image = build_vault_image(*store.key, *store.salt, as_bytes(payload_text()));
        benchmark::DoNotOptimize(image);
    }
    report_payload(state);
}

void WriteAndFsync(benchmark::State& state) {
    const VaultStore& store = large_store();
    const Bytes image = *build_vault_image(*store.key, *store.salt, as_bytes(payload_text()));
    for (auto _ : state) {
        if (!write_vault_file(bench_folder() / "raw.bin", image)) state.SkipWithError("write failed");
    }
    report_payload(state);
}

// Serialise + encrypt + write + fsync, as every change does.
void Save(benchmark::State& state) {
    const VaultStore& store = large_store();
    for (auto _ : state) {
        if (!save_vault_file(store)) state.SkipWithError("save failed");
    }
    report_payload(state);
}

void Argon2id(benchmark::State& state) {
    VaultSalt salt{};
    for (auto _ : state) {
        auto key = derive_vault_key(passphrase, salt);
        benchmark::DoNotOptimize(key);
    }
}

void DecryptRaw(benchmark::State& state) {
    const VaultStore& store = large_store();
    const Bytes image = *build_vault_image(*store.key, *store.salt, as_bytes(payload_text()));
    for (auto _ : state) {
        auto payload = decrypt_vault_payload(*store.key, ByteView(image).subspan(vault_header_size));
        benchmark::DoNotOptimize(payload);
    }
    report_payload(state);
}

void ReadPayload(benchmark::State& state) {
    for (auto _ : state) {
        auto data = read_vault_data(payload_text());
        if (!data) state.SkipWithError(data.error().text().c_str());
        benchmark::DoNotOptimize(data);
        state.PauseTiming();
        data = {};  // freeing the records is not reading
        state.ResumeTiming();
    }
    report_payload(state);
}

// Read the file + derive + decrypt + decode + fix-ups, into a locked store.
void Unlock(benchmark::State& state) {
    VaultStore store = new_vault_store(large_store().path);
    for (auto _ : state) {
        if (!open_or_create_vault(store, passphrase)) state.SkipWithError("unlock failed");
        state.PauseTiming();
        lock_vault_store(store);
        state.ResumeTiming();
    }
    report_payload(state);
}

BENCHMARK_CAPTURE(WriteFresh, writer, &library_write)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(WriteFresh, reference, &reference_write)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(WriteReserved, writer, &library_write)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(WriteReserved, reference, &reference_write)
    ->Arg(1)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(SizingPass)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Serialize)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(SerializeHinted)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(EncryptRaw)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(WriteAndFsync)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Save)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Argon2id)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(DecryptRaw)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReadPayload)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(Unlock)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) { return quorvane::bench::run_interleaved_rounds(argc, argv); }
