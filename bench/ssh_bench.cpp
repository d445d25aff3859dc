// Opening an SSH terminal from the page: the store checks, `ssh` and the emulator found on PATH, and the
// emulator started detached. The emulator and the client are small programs that end at once, so the figure
// is the command's own cost up to the started process, not a terminal's start-up.
// Run: ssh_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/ssh_cmds.hpp"
#include "vault/vault_store.hpp"

namespace {

using namespace quorvane;

// A private folder with `ssh` and `xterm` (reached through `x-terminal-emulator`) on PATH and an unlocked vault
// holding one profile; the folder is removed when the program ends.
struct Fixture {
    std::filesystem::path root;
    SharedVaultStore state;

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-ssh-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        const auto bin = root / "bin";
        std::filesystem::create_directory(bin);
        for (const char* name : {"ssh", "xterm"}) {
            std::ofstream(bin / name) << "#!/bin/sh\nexit 0\n";
            ::chmod((bin / name).c_str(), 0755);
        }
        std::filesystem::create_symlink(bin / "xterm", bin / "x-terminal-emulator");
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        state = new_shared_vault_store(root / "data" / "vault.bin");
        auto guard = lock_store(state);
        if (!guard || !open_or_create_vault(**guard, "benchmark passphrase")) std::abort();
        (*guard)->data.profiles.push_back(
            Profile{.id = "p1", .name = "node", .server_url = "https://n.test", .username = "u"});
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_OpenSsh(benchmark::State& state) {
    Fixture& f = fixture();
    const SshConnection connection{"10.0.0.5", "deploy", 2200, "ops@bastion.test"};
    for (auto _ : state) {
        auto result = open_ssh(f.state, "p1", connection);
        if (!result) state.SkipWithError(result.error().c_str());
    }
}
BENCHMARK(BM_OpenSsh)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
