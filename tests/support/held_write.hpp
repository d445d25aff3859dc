#pragma once
// A vault file write held at its start until the test releases it, for tests of what others see while a
// save runs; it then writes the file, or fails as told.
//
//   test::HeldWrite held;
//   (*store->lock())->services.write_file = held.writer();
//   std::thread saving([&] { ... save ... });
//   held.wait_reached();                     // the save is under way, its file not yet written
//   ...
//   held.release();

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/bytes.hpp"
#include "vault/vault_error.hpp"
#include "vault/vault_file.hpp"

namespace quorvane::test {

class HeldWrite {
public:
    using Writer = std::function<std::expected<void, VaultError>(const std::filesystem::path&, ByteView)>;

    // Every write waits until released; then it writes the file, or answers `failure` when given.
    Writer writer(std::optional<VaultError> failure = std::nullopt) const {
        return [state = state_, failure](const std::filesystem::path& path,
                                         ByteView image) -> std::expected<void, VaultError> {
            std::unique_lock held(state->mutex);
            state->reached = true;
            state->changed.notify_all();
            state->changed.wait(held, [&] { return state->released; });
            held.unlock();
            if (failure) return std::unexpected(*failure);
            return write_vault_file(path, image);
        };
    }

    void wait_reached() const {
        std::unique_lock held(state_->mutex);
        state_->changed.wait(held, [&] { return state_->reached; });
    }

    void release() const {
        std::lock_guard held(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvane::test
