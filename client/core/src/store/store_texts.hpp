/*
 * Holds the message texts and nouns of the store code as compile-time views, plus one array that
 * gathers them all. A fixed text is copied or viewed as it stands, while a pattern goes through
 * `fill_text`, which gets its values without names, so they have to follow the order of the marks.
 * The nouns are no messages by themselves but values for `not_found`. Since the views point at
 * string literals, they stay valid for the whole run and may be kept without a copy, as
 * `AuthenticatorCodesError::message` does.
 */
#pragma once
// The error texts of the store operations as the page receives them, word for word; "{…}" marks a variable
// part. The field rules' messages are the node's own, so that a local profile answers as a node would.

#include <array>
#include <string_view>

namespace quorvane::store_texts {

// The store and its lock.
inline constexpr std::string_view store_busy = "vault is busy: {detail}";
// This text and `snapshot_missing` are handed to `refresh_contour` for the refresh after a write.
// When that refresh was started by `finish_remote_write`, neither reaches the reply: it carries
// only `cache_synced` as false.
inline constexpr std::string_view cache_refresh_timed_out = "cache refresh timed out";
inline constexpr std::string_view snapshot_missing = "snapshot missing";
inline constexpr std::string_view no_saved_session = "нет сохранённой сессии — удалите контур и подключите заново";

// Store errors; "не найдено: {detail}" names one of the nouns below, or the profile of a missing contour.
inline constexpr std::string_view local_contour_exists = "локальный контур уже существует";
// The whole answer for `StoreError::NotLocal`, which has no data, so the text cannot say which
// profile was meant.
inline constexpr std::string_view not_local = "это не локальный контур";
// `StoreError::text` fills the mark with `NotFound::what`: "папка" gives "не найдено: папка".
inline constexpr std::string_view not_found = "не найдено: {detail}";
// The nouns stand after the colon unchanged, so they are written in the nominative and in lower
// case. `store_command_texts::entry_missing` is a separate English text with the entry's id in it;
// the two are not interchangeable.
inline constexpr std::string_view entry_noun = "запись";
inline constexpr std::string_view resource_noun = "ресурс";
inline constexpr std::string_view auth_source_noun = "ресурс-источник";
inline constexpr std::string_view contour_noun = "контур";
inline constexpr std::string_view personal_account_noun = "личная УЗ";
inline constexpr std::string_view project_noun = "проект";
inline constexpr std::string_view project_folder_noun = "папка проекта";
inline constexpr std::string_view folder_noun = "папка";
inline constexpr std::string_view parent_folder_noun = "папка-родитель";
inline constexpr std::string_view environment_noun = "среда";
inline constexpr std::string_view template_noun = "шаблон";
inline constexpr std::string_view member_noun = "участник";

// Local contour edits.
inline constexpr std::string_view revision_exhausted = "ревизия контура исчерпана";
inline constexpr std::string_view no_free_id = "нет свободного идентификатора";
inline constexpr std::string_view entry_name_taken = "запись с таким именем уже есть";
inline constexpr std::string_view not_an_auth_source = "ресурс не помечен как источник авторизации";
// Not the same as `user_password_required` below, which is the English text for a missing command
// argument. Swapping them would change what the page receives.
inline constexpr std::string_view password_required = "пароль обязателен";
inline constexpr std::string_view account_name_taken = "УЗ с таким именем уже есть";
// Each kind of record has its own text for a taken name, so the message tells what collided
// without a mark to fill.
inline constexpr std::string_view project_name_taken = "проект с таким именем уже есть";
inline constexpr std::string_view environment_name_taken = "среда с таким именем уже есть";
inline constexpr std::string_view folder_name_taken = "папка с таким именем уже есть";
inline constexpr std::string_view resource_name_taken = "ресурс с таким именем уже есть";
inline constexpr std::string_view member_name_taken = "участник с таким именем уже есть";
inline constexpr std::string_view bad_parent = "недопустимый родитель";
inline constexpr std::string_view folder_of_other_project = "папка из другого проекта";
inline constexpr std::string_view parent_of_other_environment = "родитель из другой среды";
inline constexpr std::string_view folder_not_empty = "папка не пустая";
inline constexpr std::string_view builtin_template_kept = "встроенные шаблоны нельзя удалить";
inline constexpr std::string_view stale_form = "Данные изменились. Обновите форму перед сохранением.";
inline constexpr std::string_view http_origin_needed = "Нужен HTTP(S) origin";
inline constexpr std::string_view broken_resource_url = "Поле URL ресурса повреждено";
// Filled by `read_template_documents` with the reader's text for the first document it cannot
// read, then carried as the message of a `StoreError::invalid`.
inline constexpr std::string_view bad_builtin_templates = "Invalid builtin template catalog: {detail}";
// Names neither the profile nor the authenticator: `authenticator_codes_at` gives up the whole
// list at the first unusable secret and returns an error without data.
inline constexpr std::string_view bad_cached_authenticator =
    "Некорректный ключ 2FA в кэше. Обновите синхронизацию Desktop.";

// The commands' own checks of their arguments, before a local edit or a node call.
inline constexpr std::string_view unknown_tree_kind = "unknown tree kind '{kind}'";
// The argument names stand here as plain words, not as marks, so renaming an argument means
// changing its text too.
inline constexpr std::string_view project_id_required = "project_id is required";
inline constexpr std::string_view environment_id_required = "environment_id is required";
inline constexpr std::string_view user_password_required = "password is required";
inline constexpr std::string_view user_role_required = "role is required";
inline constexpr std::string_view users_not_local = "управление пользователями недоступно в локальном контуре";

// Field rules.
inline constexpr std::string_view name_length = "имя должно быть от 1 до 200 символов";
// The limits are written out in the text, here 1 and 200, as in `name_length`. A rule whose range
// changes needs its text changed with it, since nothing ties the two together.
inline constexpr std::string_view username_length = "логин должен быть от 1 до 200 символов";
inline constexpr std::string_view date_format = "дата в формате YYYY-MM-DD";
// Both ends belong to the range as worded: 1 and 3650 days fit, 0 and 3651 do not.
inline constexpr std::string_view period_range = "периодичность — от 1 до 3650 дней";
inline constexpr std::string_view otp_secret = "otp — валидный base32-секрет";
// From here on the texts with `{field}` name the field at fault. `date_format` and `otp_secret`
// above are the counterparts of `field_date` and `field_otp_secret` without a name.
inline constexpr std::string_view field_empty = "поле '{field}' не может быть пустым";
inline constexpr std::string_view field_bad_port = "поле '{field}' — неверный порт";
// Filled with "port" it reads "поле 'port' — порт должен быть 1-65535". Port 0 is outside the
// range, and 65535 is the largest number that 16 bits hold.
inline constexpr std::string_view field_port_range = "поле '{field}' — порт должен быть 1-65535";
inline constexpr std::string_view field_date = "поле '{field}' — дата в формате YYYY-MM-DD";
inline constexpr std::string_view field_otp_secret = "поле '{field}' — валидный base32-секрет";
// Names the same four schemes as `store_command_texts::link_scheme_refused`; a change to the
// accepted schemes concerns both texts.
inline constexpr std::string_view field_address = "поле '{field}' должно начинаться с http(s)://, ldap:// или ldaps://";
inline constexpr std::string_view field_required = "поле '{field}' обязательно";
inline constexpr std::string_view field_not_text = "поле '{field}' должно быть строкой";
inline constexpr std::string_view unknown_field = "неизвестное поле '{field}'";
inline constexpr std::string_view data_not_object = "данные должны быть объектом";
inline constexpr std::string_view schema_not_array = "schema должна быть массивом";
inline constexpr std::string_view field_without_name = "у поля нет строкового 'name'";
inline constexpr std::string_view field_name_empty = "имя поля пустое";
inline constexpr std::string_view duplicate_field = "дубликат поля '{field}'";
inline constexpr std::string_view field_without_type = "у поля '{field}' нет 'type'";
// Two marks, so the field's name has to be passed first and the type second; the next text takes
// the field and then the scope.
inline constexpr std::string_view unknown_field_type = "у поля '{field}' неизвестный тип '{type}'";
inline constexpr std::string_view unknown_field_scope = "у поля '{field}' неизвестный scope '{scope}'";

// Each constant above is listed once, though not in the order of declaration. The array's size is
// deduced, so a new text that is left out here still compiles and is merely absent for whoever
// walks the list.
inline constexpr std::array all = {
    store_busy,
    cache_refresh_timed_out,
    snapshot_missing,
    no_saved_session,
    local_contour_exists,
    not_local,
    not_found,
    entry_noun,
    resource_noun,
    auth_source_noun,
    contour_noun,
    personal_account_noun,
    revision_exhausted,
    no_free_id,
    entry_name_taken,
    not_an_auth_source,
    password_required,
    account_name_taken,
    bad_builtin_templates,
    bad_cached_authenticator,
    name_length,
    username_length,
    date_format,
    period_range,
    otp_secret,
    field_empty,
    field_bad_port,
    field_port_range,
    field_date,
    field_otp_secret,
    field_address,
    field_required,
    field_not_text,
    unknown_field,
    data_not_object,
    schema_not_array,
    field_without_name,
    field_name_empty,
    duplicate_field,
    field_without_type,
    unknown_field_type,
    unknown_field_scope,
    project_noun,
    project_folder_noun,
    folder_noun,
    parent_folder_noun,
    environment_noun,
    template_noun,
    member_noun,
    project_name_taken,
    environment_name_taken,
    folder_name_taken,
    resource_name_taken,
    member_name_taken,
    bad_parent,
    folder_of_other_project,
    parent_of_other_environment,
    folder_not_empty,
    builtin_template_kept,
    stale_form,
    http_origin_needed,
    broken_resource_url,
    unknown_tree_kind,
    project_id_required,
    environment_id_required,
    user_password_required,
    user_role_required,
    users_not_local,
};

}  // namespace quorvane::store_texts
