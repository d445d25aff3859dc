// Writes a vault of about the given size for the window's memory figures: one local profile whose
// contour holds a generated snapshot, under the given passphrase, so that unlocking it touches no node.
//
//   window_vault_seed <vault path> <passphrase> [megabytes=10]

#include <cstdio>
#include <string>

#include "snapshot_generator.hpp"
#include "vault/vault_store.hpp"

int main(int argc, char** argv) {
    using namespace quorvane;
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_vault_seed <vault path> <passphrase> [megabytes]\n");
        return 2;
    }
    const std::size_t megabytes = argc > 3 ? std::stoul(argv[3]) : 10;
    VaultStore store = new_vault_store(argv[1]);
    if (auto opened = open_or_create_vault(store, argv[2]); !opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        return 1;
    }
    Profile profile{"local", "Local", "", "", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local};
    store.data.profiles.push_back(profile);
    Contour& contour = store.data.contours[profile.id].edit();
    contour.snapshot = bench::generate_snapshot(megabytes << 20, 1);
    contour.revision = contour.snapshot.revision;
    contour.fetched_at = contour.checked_at = "2025-01-01T00:00:00+00:00";
    if (auto saved = save_vault_file(store); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().text().c_str());
        return 1;
    }
    return 0;
}
