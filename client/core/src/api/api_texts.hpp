#pragma once
// The error texts of the node's API calls as the page receives them, word for word; "{…}" marks a variable
// part. A refused call, an undecodable reply and a network failure read as in sign-in (sync/sync_texts.hpp).

#include <array>
#include <string_view>

namespace quorvane::api_texts {

inline constexpr std::string_view not_json = "server returned HTTP {status} instead of JSON";
// What a call given a time limit of its own fails with when the limit expires.
inline constexpr std::string_view request_timed_out = "Request timed out; check before retrying";
inline constexpr std::string_view catalog_copy_unconfirmed =
    "Копирование не подтверждено. Повторите проверку результата";

// The fixed detail of "invalid server response: {detail}" for a reply of a call family that does not fit;
// the page shows the detail as sent.
inline constexpr std::string_view invalid_sites_response = "Invalid sites response";
inline constexpr std::string_view personal_sites_unsupported = "Server does not support personal sites";
inline constexpr std::string_view unsupported_authenticator_api = "Unsupported authenticator API";
inline constexpr std::string_view invalid_generated_password_response = "Invalid generated password response";

inline constexpr std::array all = {not_json, request_timed_out, catalog_copy_unconfirmed};
inline constexpr std::array untranslated = {invalid_sites_response, personal_sites_unsupported,
                                            unsupported_authenticator_api, invalid_generated_password_response};

}  // namespace quorvane::api_texts
