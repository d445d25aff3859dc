#pragma once
// Breaks the store lock the way a holder that fails inside does: every later lock of the store is refused.

#include <stdexcept>
#include <thread>

#include "vault/vault_store.hpp"

namespace quorvane::test {

inline void break_store_lock(const SharedVaultStore& store) {
    std::thread failing([&] {
        try {
            auto guard = store->lock();
            throw std::runtime_error("a fault while holding the store");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();
}

}  // namespace quorvane::test
