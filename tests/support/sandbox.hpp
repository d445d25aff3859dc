/*
 * Gives vault tests a place on disk and the means to inspect it. A Sandbox owns a uniquely named
 * folder for its lifetime, the file helpers work on any path, and the derivation wrapper shows how
 * often a key was derived.
 */
#pragma once
// A private folder per test (removed afterwards), whole-file reads and writes, and a counting key derivation.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/bytes.hpp"
#include "vault/vault_crypto.hpp"

namespace quorvane::test {

class Sandbox {
public:
    Sandbox() {
        // mkdtemp replaces the X characters in place, so this string then holds the real folder
        // name.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-vault-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a sandbox folder";
        root_ = pattern;
    }
    // A copy would remove the same folder a second time, possibly while the other is in use.
    Sandbox(const Sandbox&) = delete;
    ~Sandbox() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path vault_path() const { return root_ / "data" / "vault.bin"; }

private:
    std::filesystem::path root_;
};

// A file that cannot be opened reads as empty.
inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, ByteView bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The real derivation, counted.
inline KeyDerivation counting_derivation(int& count) {
    // The counter is captured by reference and must outlive the returned function.
    return [&count](std::string_view passphrase, const VaultSalt& salt) {
        ++count;
        return derive_vault_key(passphrase, salt);
    };
}

}  // namespace quorvane::test
