#pragma once
// The error texts of the store's search, link, certificate, import, copy and code-list operations as the
// page receives them, word for word; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::store_command_texts {

// Search and quick actions read the cached contour only.
inline constexpr std::string_view no_synced_data = "no synced data for profile {id}";
inline constexpr std::string_view entry_missing = "entry {id} not found";
inline constexpr std::string_view resource_missing = "resource {id} not found";
inline constexpr std::string_view template_missing = "template not found";

// Links handed to the desktop.
inline constexpr std::string_view invalid_url = "invalid URL";
inline constexpr std::string_view link_scheme_refused = "only HTTP, HTTPS, LDAP and LDAPS links are allowed";
inline constexpr std::string_view cannot_open_url = "cannot open url: {detail}";

// Certificates of resources.
inline constexpr std::string_view contour_not_synced = "нет данных по контуру — синхронизируйте";
inline constexpr std::string_view certificate_resource_missing = "ресурс не найден";
inline constexpr std::string_view no_certificate_url = "у ресурса нет URL для запроса сертификата";
inline constexpr std::string_view certificate_noun = "сертификат";

// Code lists and the local read of an entry's secret.
inline constexpr std::string_view check_system_time = "Проверьте системное время";
inline constexpr std::string_view account_noun = "account";

inline constexpr std::array all = {
    entry_missing,       resource_missing,  template_missing,   invalid_url,
    link_scheme_refused, cannot_open_url,   contour_not_synced, certificate_resource_missing,
    no_certificate_url,  certificate_noun,  check_system_time,  account_noun,
};
// "no synced data for profile {id}" stays untranslated, as the start-up banner shows it.
inline constexpr std::array untranslated = {no_synced_data};

}  // namespace quorvane::store_command_texts
