/*
 * Turns vault errors into the sentences a user reads. Each text() visits its variant with one
 * handler per alternative, and a VaultError that holds a VaultCryptoError passes on that error's
 * own text unchanged.
 */
#include "vault/vault_error.hpp"

#include "common/text_pattern.hpp"
#include "vault/vault_texts.hpp"

namespace quorvane {
namespace {

// Merges the call operators of several lambdas into one overload set, so std::visit picks the
// handler by the alternative's type. An alternative added without a handler here does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

std::string VaultCryptoError::text() const {
    return std::visit(
        Overloaded{
            [](const InvalidFile&) { return std::string(vault_texts::invalid_file); },
            [](const WrongPassphrase&) { return std::string(vault_texts::wrong_passphrase); },
            [](const Failure& failure) { return fill_text(vault_texts::crypto_failure, {failure.detail}); },
        },
        kind);
}

std::string VaultError::text() const {
    return std::visit(
        Overloaded{
            [](const VaultCryptoError& crypto) { return crypto.text(); },
            [](const Locked&) { return std::string(vault_texts::locked); },
            [](const Io& io) { return fill_text(vault_texts::cannot_access_file, {io.detail}); },
            [](const Corrupt& corrupt) { return fill_text(vault_texts::corrupt_data, {corrupt.detail}); },
            [](const ProfileNotFound& missing) { return fill_text(vault_texts::profile_not_found, {missing.id}); },
        },
        kind);
}

// Keeps the message alone; the numeric code is gone afterwards.
VaultError vault_io_error(const std::error_code& error) { return VaultError::io(error.message()); }

std::string fmt_vault_error(const VaultError& error) { return error.text(); }

}  // namespace quorvane
