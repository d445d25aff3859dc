#pragma once
// A running bridge for tests: a private data folder (0700) holding a real vault file, the shared store, a
// pool of worker threads, and the server on 127.0.0.1 at a free port.
//
//   BridgeHarness bridge;                         // vault still locked
//   bridge.seed(vault_data);                      // written to vault.bin, locked, unlocked again from the file
//   bridge.get("/api/v1/status").body             // with "Authorization: Bearer <token>"
//   bridge.post("/api/v1/lookup", R"({"origin":"https://a.example"})")

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "support/bridge_client.hpp"
#include "vault/vault_store.hpp"

namespace quorvane::test {

inline constexpr std::string_view harness_passphrase = "correct horse";

class BridgeHarness {
public:
    // `prepare` runs on the data folder before the server starts (to plant a token file); `endpoint` gives
    // the server's clock and route limits (its port and listening callback are the harness's own).
    explicit BridgeHarness(const std::function<void(const std::filesystem::path& data_dir)>& prepare = {},
                           BridgeEndpoint endpoint = {});
    ~BridgeHarness();
    BridgeHarness(const BridgeHarness&) = delete;
    BridgeHarness& operator=(const BridgeHarness&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::filesystem::path token_path() const { return data_dir_ / "bridge_token"; }
    const SharedVaultStore& store() const { return store_; }
    // The token the server took, as the file holds it.
    std::string token() const;
    std::string bearer() const { return "Bearer " + token(); }

    // Creates the vault file with `data`, locks the store and unlocks it again from the file.
    void seed(const VaultData& data);
    void unlock();
    void lock();

    RawReply get(std::string_view path);
    RawReply post(std::string_view path, std::string_view body, std::string_view content_type = "application/json");

private:
    std::filesystem::path root_;
    std::filesystem::path data_dir_;
    SharedVaultStore store_;
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    std::uint16_t port_ = 0;
};

// A private folder, removed afterwards.
std::filesystem::path make_private_folder();

}  // namespace quorvane::test
