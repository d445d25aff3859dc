#pragma once
// A real vault behind a running bridge and an HTTPS test node whose snapshot is the remote profiles' cache,
// for the password-update check and save. The node's user "ada" is an editor granted "write" on entry 11
// and "manage" on entry 12, "read" on 13 and nothing on 14 (whose login is "bob"); "bob" is an admin. All
// of them, a personal account of the remote profile and a personal site sit on https://a.example; a local
// profile keeps its own entry and personal account on https://local.example.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "support/bridge_harness.hpp"
#include "support/test_node.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane::test {

inline const std::string snapshot_route = "/api/sync/snapshot";
inline constexpr std::string_view check_input_text = R"({"error":"Проверьте адрес, учётку и новый пароль."})";
inline constexpr std::string_view node_required_text = R"({"error":"секрет доступен только при подключении к узлу"})";
inline constexpr std::string_view changed_text =
    R"({"error":"Учётка изменилась. Проверьте её снова перед обновлением."})";
inline constexpr std::string_view forbidden_text = R"({"error":"Нет прав на обновление этой учётки."})";
inline constexpr std::string_view not_found_text = R"({"error":"запись не найдена"})";
inline constexpr std::string_view busy_text = R"({"error":"vault is busy"})";

inline Entry account_entry(std::int64_t id, std::string username, std::string password) {
    Entry entry;
    entry.id = id;
    entry.resource_id = 3;
    entry.name = "E" + std::to_string(id);
    entry.username = std::move(username);
    entry.password = std::move(password);
    entry.expires_at = "2027-01-31";
    entry.password_period_days = 90;
    entry.note = "cached note";
    entry.updated_at = "u" + std::to_string(id);
    return entry;
}

// What the node holds, and the remote profiles' cache when the vault is seeded.
inline Snapshot node_snapshot() {
    Snapshot snapshot;
    snapshot.revision = 7;
    snapshot.users = {User{1, "ada", Role::editor, "c", "u"}, User{2, "bob", Role::admin, "c", "u"}};
    snapshot.permissions = {{"entry", 11, "write"}, {"entry", 12, "manage"}, {"entry", 13, "read"}};
    snapshot.projects = {Project{.id = 1, .name = "Acme"}};
    snapshot.environments = {Environment{.id = 2, .project_id = 1, .name = "Prod"}};
    snapshot.resources = {Resource{
        .id = 3, .environment_id = 2, .name = "Portal", .data = json::JsonValue{{"url", "https://a.example"}}}};
    snapshot.entries = {account_entry(11, "ann", "old-11"), account_entry(12, "ann", "old-12"),
                        account_entry(13, "ann", "old-13"), account_entry(14, "bob", "old-14")};
    snapshot.sites = {CachedSite{{21, "https://a.example", "ann", "c", "s21"}, "site-old"}};
    return snapshot;
}

inline Snapshot local_contour() {
    Snapshot snapshot;
    snapshot.resources = {Resource{
        .id = 30, .environment_id = 9, .name = "Mail", .data = json::JsonValue{{"url", "https://local.example"}}}};
    Entry entry = account_entry(31, "ann", "l-31");
    entry.resource_id = 30;
    snapshot.entries = {entry};
    return snapshot;
}

class PasswordUpdateFixture : public ::testing::Test {
protected:
    PasswordUpdateFixture() {
        node.route("GET", snapshot_route, NodeReply::json(200, json::write_text(node_snapshot())));
        for (int id : {11, 12, 13, 14}) {
            node.route("GET", "/api/entries/" + std::to_string(id) + "/secret",
                       NodeReply::json(200, R"({"password":"node-)" + std::to_string(id) +
                                                R"(","otp_secret":"JBSWY3DPEHPK3PXP","note":"node note"})"));
        }
    }

    Profile remote(std::string id, std::string username) const {
        return Profile{std::move(id), "Node", node.url(),         std::move(username), certificate.fingerprint(),
                       "t1",          "pw",   ProfileKind::remote};
    }

    // The remote profiles get the node's snapshot as their cache; "home" is the local profile.
    VaultData vault_with(const std::vector<Profile>& remotes) const {
        VaultData vault;
        vault.sharing_cache_migrated = true;
        for (const Profile& profile : remotes) {
            vault.profiles.push_back(profile);
            vault.contours[profile.id].edit().snapshot = node_snapshot();
        }
        vault.profiles.push_back(
            Profile{"home", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local});
        vault.contours["home"].edit().snapshot = local_contour();
        vault.personal_accounts = {
            PersonalAccount{.id = 41,
                            .profile_id = "home",
                            .resource_id = 30,
                            .name = "Mine",
                            .username = "ann",
                            .password = "p-41",
                            .updated_at = "p41"},
            PersonalAccount{.id = 42,
                            .profile_id = "node",
                            .resource_id = 3,
                            .name = "Desk",
                            .username = "ann",
                            .password = "p-42",
                            .otp_secret = "JBSWY3DPEHPK3PXP",
                            .expires_at = "2027-02-01",
                            .updated_at = "p42"},
        };
        return vault;
    }

    void seed(const std::vector<Profile>& remotes) { bridge->seed(vault_with(remotes)); }
    void seed() { seed({remote("node", "ada")}); }

    // A bridge with other route limits, on a new data folder (seed again afterwards).
    void restart_with(BridgeEndpoint endpoint) {
        bridge.reset();
        bridge =
            std::make_unique<BridgeHarness>(std::function<void(const std::filesystem::path&)>{}, std::move(endpoint));
    }

    std::string vault_file_bytes() const {
        std::ifstream in(bridge->data_dir() / "vault.bin", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The payload in memory, as the next save would write it.
    std::string payload() const {
        auto guard = bridge->store()->lock_reading();
        return serialize_vault_data((**guard).data).value();
    }
    // While a folder stands where the vault's save writes its temporary file, every save fails.
    void break_saves() const { std::filesystem::create_directory(bridge->data_dir() / "vault.tmp"); }

    template <class Read>
    auto read_store(Read read) const {
        auto guard = bridge->store()->lock_reading();
        return read((**guard).data);
    }

    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    std::unique_ptr<BridgeHarness> bridge = std::make_unique<BridgeHarness>();
};

}  // namespace quorvane::test
