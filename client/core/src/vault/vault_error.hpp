/*
 * Models vault failures as two nested variants: a VaultCryptoError says why key derivation or
 * decryption failed, and a VaultError holds either such an error or a failure of the store around
 * it. Code builds them through the static functions, and text() in turn depends on which
 * alternative is held.
 */
#pragma once
// The error of every vault operation, shown to the user by its text.

#include <string>
#include <system_error>
#include <variant>

namespace quorvane {

struct VaultCryptoError {
    struct InvalidFile {};
    struct WrongPassphrase {};
    struct Failure {
        std::string detail;
    };
    // A default-constructed value holds the first alternative, InvalidFile, so the order matters.
    std::variant<InvalidFile, WrongPassphrase, Failure> kind;

    static VaultCryptoError invalid_file() { return {InvalidFile{}}; }
    static VaultCryptoError wrong_passphrase() { return {WrongPassphrase{}}; }
    static VaultCryptoError failure(std::string detail) { return {Failure{std::move(detail)}}; }

    std::string text() const;
};

struct VaultError {
    struct Locked {};
    struct Io {
        std::string detail;
    };
    struct Corrupt {
        std::string detail;
    };
    struct ProfileNotFound {
        std::string id;
    };
    // The crypto error is kept whole, so a caller can still tell a wrong passphrase from a damaged
    // file.
    std::variant<VaultCryptoError, Locked, Io, Corrupt, ProfileNotFound> kind;

    static VaultError crypto(VaultCryptoError error) { return {std::move(error)}; }
    static VaultError locked() { return {Locked{}}; }
    static VaultError io(std::string detail) { return {Io{std::move(detail)}}; }
    static VaultError corrupt(std::string detail) { return {Corrupt{std::move(detail)}}; }
    static VaultError profile_not_found(std::string id) { return {ProfileNotFound{std::move(id)}}; }

    std::string text() const;
};

// A file-system error as "cannot access vault file: " with the operating system's description.
VaultError vault_io_error(const std::error_code& error);

std::string fmt_vault_error(const VaultError& error);

}  // namespace quorvane
