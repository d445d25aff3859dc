/*
 * Holds the bridge's fixed error messages as compile-time constants and sorts them into two
 * arrays, by whether the web page can receive them or only the extension. Handlers pick a constant
 * and put it into an answer, so changing a wording here changes what clients receive. Texts
 * containing {detail} are templates that must be filled before they are sent. The arrays are
 * written out by hand, so a new constant belongs to neither until it is added to one.
 */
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
// Tells the user that the entry changed after it was checked, so the check must be repeated before
// updating; rules_changed does the same for address rules.
inline constexpr std::string_view credential_changed = "Учётка изменилась. Проверьте её снова перед обновлением.";
inline constexpr std::string_view update_forbidden = "Нет прав на обновление этой учётки.";
inline constexpr std::string_view rules_changed = "Правила изменились. Проверьте их снова перед сохранением.";
inline constexpr std::string_view rules_forbidden = "Нет прав на изменение правил адресов.";
inline constexpr std::string_view rules_unavailable = "Не удалось загрузить правила. Проверьте подключение к узлу.";
inline constexpr std::string_view origin_required = "origin обязателен";
inline constexpr std::string_view http_origin_needed = "Нужен HTTP(S) origin";
inline constexpr std::string_view broken_resource_url = "Поле URL ресурса повреждено";

// Texts of the write routes that only the extension receives.
inline constexpr std::string_view check_update_input = "Проверьте адрес, учётку и новый пароль.";
inline constexpr std::string_view check_site_input = "Проверьте URL, логин и пароль.";
inline constexpr std::string_view site_access_denied = "Нет доступа. Проверьте подключение узла в Desktop.";
inline constexpr std::string_view site_login_taken =
    "Этот логин уже сохранён с другим паролем. Измените его в разделе Сайты.";
// Asks for a look at the Sites list before retrying, because losing the node leaves open whether
// the save went through.
inline constexpr std::string_view site_node_unreachable =
    "Узел недоступен. Проверьте список Сайты перед повторной попыткой.";
inline constexpr std::string_view personal_sites_missing = "Обновите сервер: личные Сайты недоступны.";
inline constexpr std::string_view authenticator_profile_changed = "Профиль изменился. Выберите узел заново.";
inline constexpr std::string_view not_an_auth_source = "Выбранный ресурс не является источником авторизации";
inline constexpr std::string_view web_template_missing = "Шаблон Web UI не найден";
// The range 1–200 is plain text without a placeholder, so it does not follow a change of the limit
// that is enforced.
inline constexpr std::string_view page_title_length = "Название страницы должно содержать 1–200 символов";
inline constexpr std::string_view linked_data_refused = "Сервер отклонил данные нового ресурса или связи.";
inline constexpr std::string_view node_change_denied = "Нет прав на изменение выбранного узла.";
inline constexpr std::string_view resource_title_taken = "Ресурс с таким названием уже существует.";
inline constexpr std::string_view resource_not_created = "Сервер не создал ресурс.";
inline constexpr std::string_view unexpected_node_reply = "Сервер вернул неожиданный ответ.";
inline constexpr std::string_view node_unreachable = "Узел недоступен.";
inline constexpr std::string_view resource_without_id = "Сервер вернул ресурс без ID";
// Reports two failures at once: the link was not made, and removing the empty resource created for
// it failed too, so that resource remains.
inline constexpr std::string_view link_not_created = "Связь не создана, а пустой ресурс не удалось удалить";

// A request without the bridge's token, and the plain-text rejections of a request the bridge cannot take
// (its framing, not its data): answered to the extension only, never to the page.
inline constexpr std::string_view unauthorized = "unauthorized";
// Sent with status 415 before the body is read. The check behind it is wider than the wording:
// application/problem+json passes as well, since any application type ending in +json is accepted.
inline constexpr std::string_view unsupported_media = "Expected request with `Content-Type: application/json`";
// The {detail} mark is replaced by the read fault's reason in body_fault_answer, which sends 413
// for a body that is too large and 400 for other read faults.
inline constexpr std::string_view body_not_buffered = "Failed to buffer the request body: {detail}";
inline constexpr std::string_view body_not_json = "Failed to parse the request body as JSON: {detail}";
// Differs from body_not_json in the stage that failed: here the text parsed as JSON but did not
// fit the request record.
inline constexpr std::string_view body_not_the_record =
    "Failed to deserialize the JSON body into the target type: {detail}";

// Covers just the first group above, the texts that can reach the page, not every constant in the
// namespace.
inline constexpr std::array all = {store_busy,       record_not_found,   node_required,      credential_changed,
                                   update_forbidden, rules_changed,      rules_forbidden,    rules_unavailable,
                                   origin_required,  http_origin_needed, broken_resource_url};
// Together with the array above this lists each constant once; the {detail} entries stand here in
// their unfilled form.
inline constexpr std::array untranslated = {
    unauthorized,        unsupported_media,     body_not_buffered,      body_not_json,
    body_not_the_record, check_update_input,    check_site_input,       site_access_denied,
    site_login_taken,    site_node_unreachable, personal_sites_missing, authenticator_profile_changed,
    not_an_auth_source,  web_template_missing,  page_title_length,      linked_data_refused,
    node_change_denied,  resource_title_taken,  resource_not_created,   unexpected_node_reply,
    node_unreachable,    resource_without_id,   link_not_created};

}  // namespace quorvane::bridge_texts
