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

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/bytes.hpp"
#include "support/held_work.hpp"
#include "vault/vault_error.hpp"
#include "vault/vault_file.hpp"

namespace quorvane::test {

class HeldWrite {
public:
    using Writer = std::function<std::expected<void, VaultError>(const std::filesystem::path&, ByteView)>;

    // Every write waits until released; then it writes the file, or answers `failure` when given.
    Writer writer(std::optional<VaultError> failure = std::nullopt) const {
        return [hold = hold_, failure](const std::filesystem::path& path,
                                       ByteView image) -> std::expected<void, VaultError> {
            hold->pass();
            if (failure) return std::unexpected(*failure);
            return write_vault_file(path, image);
        };
    }

    // Waits, at most for the hang guard, until a write has reached the hold.
    void wait_reached() const { hold_->entered(); }
    void release() const { hold_->open(); }

private:
    std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
};

}  // namespace quorvane::test
