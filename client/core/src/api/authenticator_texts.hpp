#pragma once
// The texts of the authenticator list and its writes as the page receives them, word for word; by the error's
// kind and status, never the node's own words.

#include <array>
#include <string_view>

namespace quorvane::authenticator_texts {

inline constexpr std::string_view update_node_api = "Обновите API узла: личные коды 2FA пока недоступны.";
inline constexpr std::string_view check_input =
    "Проверьте сайт, название и ключ Base32. Нужен TOTP: SHA-1, 6 цифр, 30 секунд.";
inline constexpr std::string_view no_access = "Нет доступа. Проверьте подключение узла в Desktop.";
inline constexpr std::string_view not_found = "Код не найден или API узла требует обновления.";
inline constexpr std::string_view conflict = "Такой код уже существует с другим ключом. Используйте другое название.";
inline constexpr std::string_view node_unreachable =
    "Узел недоступен. Проверьте список кодов перед повторной попыткой.";

inline constexpr std::array all = {update_node_api, check_input, no_access, not_found, conflict, node_unreachable};

}  // namespace quorvane::authenticator_texts
