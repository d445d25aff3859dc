#pragma once
// The vault's error texts as the page receives them, word for word; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::vault_texts {

inline constexpr std::string_view invalid_file = "invalid vault file";
inline constexpr std::string_view wrong_passphrase = "wrong passphrase or corrupt vault";
inline constexpr std::string_view crypto_failure = "crypto failure: {detail}";
inline constexpr std::string_view locked = "vault is locked";
inline constexpr std::string_view cannot_access_file = "cannot access vault file: {detail}";
inline constexpr std::string_view corrupt_data = "vault data is corrupt: {detail}";
inline constexpr std::string_view profile_not_found = "profile {id} not found";

inline constexpr std::array all = {invalid_file,       wrong_passphrase, crypto_failure,   locked,
                                   cannot_access_file, corrupt_data,     profile_not_found};

}  // namespace quorvane::vault_texts
