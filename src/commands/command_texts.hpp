#pragma once
// The error texts of the page's commands themselves (beside those of the store they call) as the page
// receives them, word for word; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::command_texts {

// The start-up banner shows it as it comes, naming the profile, until the profile is synchronised.
inline constexpr std::string_view no_synced_data = "no synced data for profile {id}";

// The bridge token cannot be told to the page: no readable token file, or the bridge does not serve it.
inline constexpr std::string_view bridge_not_ready = "мост не готов: перезапустите клиент";

// The SSH terminal: one text for every field that breaks its rule, the programs it needs, a failed start.
inline constexpr std::string_view invalid_ssh_connection = "Invalid SSH host, username, port or jump host";
inline constexpr std::string_view ssh_client_missing = "OpenSSH client is not installed";
inline constexpr std::string_view no_terminal = "no terminal emulator found";
inline constexpr std::string_view cannot_open_terminal = "Cannot open terminal: {detail}";

// Saving a file the page made.
inline constexpr std::string_view invalid_base64_payload = "invalid base64 payload: {detail}";
inline constexpr std::string_view cancelled_by_user = "отменено пользователем";
inline constexpr std::string_view cannot_write_file = "cannot write file: {detail}";

inline constexpr std::array all = {bridge_not_ready,     invalid_ssh_connection, ssh_client_missing, no_terminal,
                                   cannot_open_terminal, invalid_base64_payload, cancelled_by_user,  cannot_write_file};
inline constexpr std::array untranslated = {no_synced_data};

}  // namespace quorvane::command_texts
