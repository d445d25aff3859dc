#pragma once
// An unlocked vault in a private folder, a clock the test sets, and helpers to reach the store and to
// make the next save fail.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "store/command_frame.hpp"
#include "support/broken_lock.hpp"
#include "support/sandbox.hpp"
#include "vault/vault_store.hpp"

namespace quorvane::test {

// 2026-03-05T07:08:09+00:00
inline Timestamp fixed_time() {
    using namespace std::chrono;
    return Timestamp(sys_days(year(2026) / 3 / 5) + hours(7) + minutes(8) + seconds(9));
}

class StoreFixture : public ::testing::Test {
protected:
    StoreFixture() {
        VaultServices services;
        services.clock = [time = now] { return *time; };
        state = new_shared_vault_store(sandbox.vault_path(), services);
        auto guard = lock_store(state);
        if (!guard || !open_or_create_vault(**guard, "pass")) ADD_FAILURE() << "cannot open the test vault";
    }

    // The store under its lock for the length of one call: store()->data.profiles.
    StoreGuard store() {
        auto guard = lock_store(state);
        if (!guard) throw std::runtime_error(guard.error());
        return std::move(*guard);
    }

    // The value as the page receives it, or the error text.
    static std::string text(const CommandResult& result) { return result ? result->dump() : result.error(); }

    // Breaks the store lock the way a holder that fails inside does.
    void poison_store_lock() { break_store_lock(state); }

    std::filesystem::path temp_path() const { return sandbox.root() / "data" / "vault.tmp"; }
    // While a folder stands where the save writes its temporary file, every save fails.
    void break_saves() { std::filesystem::create_directory(temp_path()); }
    void mend_saves() { std::filesystem::remove(temp_path()); }
    Bytes vault_bytes() const { return read_file(sandbox.vault_path()); }

    // The vault as a fresh start reads it from the file.
    VaultData reopened() const {
        VaultStore fresh = new_vault_store(sandbox.vault_path());
        if (!open_or_create_vault(fresh, "pass")) ADD_FAILURE() << "cannot reopen the test vault";
        return fresh.data;
    }

    std::shared_ptr<Timestamp> now = std::make_shared<Timestamp>(fixed_time());
    Sandbox sandbox;
    SharedVaultStore state;
};

}  // namespace quorvane::test
