/*
 * Runs a real bridge inside the test process, on its own threads and in a temporary folder.
 * Construction returns only once the server has reported its port, so requests can follow at once.
 * Tests change the vault through the same locked store that the server was given, and each request
 * opens a new connection.
 */
#include "support/bridge_harness.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <boost/asio/executor_work_guard.hpp>

#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>

namespace quorvane::test {

std::filesystem::path make_private_folder() {
    // mkdtemp replaces the X's in place, so the same string afterwards names the folder it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-bridge-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a test folder");
    return pattern;
}

BridgeHarness::BridgeHarness(const std::function<void(const std::filesystem::path&)>& prepare, BridgeEndpoint endpoint)
    : root_(make_private_folder()), data_dir_(root_ / "data") {
    // The mode a new directory gets depends on the umask; the chmod after it sets exactly 0700.
    std::filesystem::create_directory(data_dir_);
    ::chmod(data_dir_.c_str(), 0700);
    if (prepare) prepare(data_dir_);
    store_ = new_shared_vault_store(data_dir_ / "vault.bin");
    // Without this guard run() would return at once while there is no work, and the threads
    // started next would end before the server begins.
    work_.emplace(boost::asio::make_work_guard(io_));
    for (int i = 0; i < 4; ++i) workers_.emplace_back([this] { io_.run(); });
    std::promise<std::uint16_t> bound;
    endpoint.port = 0;
    // `bound` is captured by reference, which holds because the constructor waits on its future
    // below before leaving.
    endpoint.on_listening = [&bound](std::uint16_t port) { bound.set_value(port); };
    run_bridge_task(io_, data_dir_, store_, std::move(endpoint));
    port_ = bound.get_future().get();
}

// The threads must be joined before the members go, since they run io_ and a joinable std::thread
// ends the process when destroyed. The folder is removed last, when no worker can still use it.
BridgeHarness::~BridgeHarness() {
    work_.reset();
    io_.stop();
    for (auto& worker : workers_) worker.join();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string BridgeHarness::token() const {
    // Read afresh on each call; a missing file gives an empty string.
    std::ifstream in(token_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BridgeHarness::seed(const VaultData& data) {
    auto guard = store_->lock();
    if (!guard) throw std::runtime_error("store lock broken");
    VaultStore& store = **guard;
    if (auto opened = open_or_create_vault(store, harness_passphrase); !opened) {
        throw std::runtime_error(opened.error().text());
    }
    store.data = data;
    if (auto saved = save_vault_file(store); !saved) throw std::runtime_error(saved.error().text());
    // Locking and opening again makes the store's contents come from the saved file rather than
    // from the assignment above. The guard is held throughout, so no other holder sees the steps
    // between.
    lock_vault_store(store);
    if (auto opened = open_or_create_vault(store, harness_passphrase); !opened) {
        throw std::runtime_error(opened.error().text());
    }
}

void BridgeHarness::unlock() {
    auto guard = store_->lock();
    if (!guard) throw std::runtime_error("store lock broken");
    if (auto opened = open_or_create_vault(**guard, harness_passphrase); !opened) {
        throw std::runtime_error(opened.error().text());
    }
}

void BridgeHarness::lock() {
    auto guard = store_->lock();
    // A refused lock is passed over here, whereas seed and unlock throw.
    if (guard) lock_vault_store(**guard);
}

RawReply BridgeHarness::get(std::string_view path) {
    BridgeClient client(port_);
    return client.exchange(request_text("GET", path, {{"Authorization", bearer()}}));
}

RawReply BridgeHarness::post(std::string_view path, std::string_view body, std::string_view content_type) {
    BridgeClient client(port_);
    return client.exchange(
        request_text("POST", path, {{"Authorization", bearer()}, {"Content-Type", std::string(content_type)}}, body));
}

}  // namespace quorvane::test
