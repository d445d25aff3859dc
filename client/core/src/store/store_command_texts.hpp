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

// Resource import; the command puts "INVALID_IMPORT: " before a text that refuses the document itself.
inline constexpr std::string_view invalid_import_prefix = "INVALID_IMPORT: ";
inline constexpr std::string_view import_too_large = "JSON превышает 16 MiB";
inline constexpr std::string_view import_bad_json = "Некорректный JSON: строка {line}, столбец {column}";
inline constexpr std::string_view import_bad_operation_id = "Некорректный идентификатор импорта";
inline constexpr std::string_view import_counts = "Допускается 1–1000 ресурсов и до 10000 учёток";
inline constexpr std::string_view import_no_folder = "Не найдена папка";
inline constexpr std::string_view import_no_environment = "Не найдено окружение для импорта";
inline constexpr std::string_view import_no_template = "Не найден шаблон";
inline constexpr std::string_view import_bad_name = "resources[{n}].name: имя должно быть 1–200 символов";
inline constexpr std::string_view import_repeated_name = "resources[{n}]: повтор имени ресурса";
inline constexpr std::string_view import_bad_data = "resources[{n}].data: поля не соответствуют шаблону";
inline constexpr std::string_view import_required_empty = "resources[{n}].data: обязательное поле пустое";
inline constexpr std::string_view import_bad_account =
    "resources[{n}].accounts[{m}]: проверьте имя, логин, OTP и срок действия";
inline constexpr std::string_view import_repeated_account = "resources[{n}].accounts: повтор имени учётки";
inline constexpr std::string_view import_name_taken = "resources[{n}]: ресурс с таким именем уже существует";
inline constexpr std::string_view import_no_synced_data = "Нет синхронизированных данных";
inline constexpr std::string_view import_unreadable_result = "Не удалось прочитать результат импорта";
inline constexpr std::string_view import_local_unavailable = "Локальный профиль недоступен";
inline constexpr std::string_view import_not_prepared = "Не удалось подготовить импорт";
inline constexpr std::string_view import_receipt_damaged = "Повреждена квитанция импорта";
inline constexpr std::string_view import_repeat_changed = "Данные повторного импорта изменились";
inline constexpr std::string_view import_no_local_data = "Нет локальных данных";
inline constexpr std::string_view import_resource_deleted = "Результат импорта изменился: ресурс удалён";
inline constexpr std::string_view import_account_orphan = "Не найден ресурс импортируемой учётки";
inline constexpr std::string_view import_receipt_not_prepared = "Не удалось подготовить квитанцию";

// Catalog copy between two nodes.
inline constexpr std::string_view copy_same_node = "Выберите другой удалённый узел";
inline constexpr std::string_view copy_destination_prefix = "Узел назначения: ";
inline constexpr std::string_view copy_source_prefix = "Исходный узел: ";

inline constexpr std::array all = {
    entry_missing,
    resource_missing,
    template_missing,
    invalid_url,
    link_scheme_refused,
    cannot_open_url,
    contour_not_synced,
    certificate_resource_missing,
    no_certificate_url,
    certificate_noun,
    check_system_time,
    account_noun,
    import_too_large,
    import_bad_json,
    import_bad_operation_id,
    import_counts,
    import_no_folder,
    import_no_environment,
    import_no_template,
    import_bad_name,
    import_repeated_name,
    import_bad_data,
    import_required_empty,
    import_bad_account,
    import_repeated_account,
    import_name_taken,
    import_no_synced_data,
    import_unreadable_result,
    import_local_unavailable,
    import_not_prepared,
    import_receipt_damaged,
    import_repeat_changed,
    import_no_local_data,
    import_resource_deleted,
    import_account_orphan,
    import_receipt_not_prepared,
    copy_same_node,
};
// "no synced data for profile {id}" stays untranslated, as the start-up banner shows it.
// The import prefix is a marker the page strips, not a text it shows.
// The copy's node prefixes are translated with the text after them, as "Узел назначения: {detail}".
inline constexpr std::array untranslated = {no_synced_data, invalid_import_prefix, copy_destination_prefix,
                                            copy_source_prefix};

}  // namespace quorvane::store_command_texts
