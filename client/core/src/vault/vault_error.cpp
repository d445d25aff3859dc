#include "vault/vault_error.hpp"

namespace quorvane {
namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

std::string VaultCryptoError::text() const {
    return std::visit(Overloaded{
                          [](const InvalidFile&) -> std::string { return "invalid vault file"; },
                          [](const WrongPassphrase&) -> std::string { return "wrong passphrase or corrupt vault"; },
                          [](const Failure& failure) { return "crypto failure: " + failure.detail; },
                      },
                      kind);
}

std::string VaultError::text() const {
    return std::visit(Overloaded{
                          [](const VaultCryptoError& crypto) { return crypto.text(); },
                          [](const Locked&) -> std::string { return "vault is locked"; },
                          [](const Io& io) { return "cannot access vault file: " + io.detail; },
                          [](const Corrupt& corrupt) { return "vault data is corrupt: " + corrupt.detail; },
                          [](const ProfileNotFound& missing) { return "profile " + missing.id + " not found"; },
                      },
                      kind);
}

VaultError vault_io_error(const std::error_code& error) { return VaultError::io(error.message()); }

std::string fmt_vault_error(const VaultError& error) { return error.text(); }

}  // namespace quorvane
