#pragma once
// The bridge's error texts as the extension and the page receive them, word for word. The vault's two
// texts for a locked and a busy store are its own (vault/vault_texts.hpp, sync/sync_texts.hpp); the bridge
// answers "vault is busy" without the lock's detail.

#include <array>
#include <string_view>

namespace quorvane::bridge_texts {

inline constexpr std::string_view store_busy = "vault is busy";
inline constexpr std::string_view record_not_found = "запись не найдена";
inline constexpr std::string_view node_required = "секрет доступен только при подключении к узлу";
inline constexpr std::string_view credential_changed = "Учётка изменилась. Проверьте её снова перед обновлением.";
inline constexpr std::string_view update_forbidden = "Нет прав на обновление этой учётки.";
inline constexpr std::string_view rules_changed = "Правила изменились. Проверьте их снова перед сохранением.";
inline constexpr std::string_view rules_forbidden = "Нет прав на изменение правил адресов.";
inline constexpr std::string_view rules_unavailable = "Не удалось загрузить правила. Проверьте подключение к узлу.";
inline constexpr std::string_view origin_required = "origin обязателен";
inline constexpr std::string_view http_origin_needed = "Нужен HTTP(S) origin";
inline constexpr std::string_view broken_resource_url = "Поле URL ресурса повреждено";
inline constexpr std::string_view broken_resource_data = "Данные ресурса повреждены";

inline constexpr std::array all = {store_busy,      record_not_found,   node_required,      credential_changed,
                                   update_forbidden, rules_changed,     rules_forbidden,    rules_unavailable,
                                   origin_required, http_origin_needed, broken_resource_url, broken_resource_data};

}  // namespace quorvane::bridge_texts
