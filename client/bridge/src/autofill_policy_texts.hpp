#pragma once
// The texts of the address-rule routes, word for word: the extension's answers (never the node's own
// text) and the two notes on standard error when the committed rules did not reach the cache.

#include <array>
#include <string_view>

namespace quorvane::autofill_policy_texts {

inline constexpr std::string_view rule_refused = "Некорректное правило адреса";
inline constexpr std::string_view node_api_outdated = "Обновите API узла для правил адресов.";
inline constexpr std::string_view remote_node_needed = "Для правил адресов нужен серверный узел.";
inline constexpr std::string_view not_applied_line = "Committed URI policy could not be applied to encrypted cache";
inline constexpr std::string_view not_persisted_line = "Committed URI policy could not be persisted in encrypted cache";

inline constexpr std::array untranslated = {rule_refused, node_api_outdated, remote_node_needed, not_applied_line,
                                            not_persisted_line};

}  // namespace quorvane::autofill_policy_texts
