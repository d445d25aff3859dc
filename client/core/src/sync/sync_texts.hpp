/*
 * Holds the message templates as compile-time constants, plus one array that lists them all. The
 * code that reports an error passes a template and its values to fill_text; the result may in turn
 * become the detail of another template, as the snapshot texts do inside the network error.
 */
#pragma once
// The error texts of sign-in, the snapshot, a site session and certificate trust as the page receives
// them, word for word; "{…}" marks a variable part.

#include <array>
#include <string_view>

namespace quorvane::sync_texts {

// The values come as a plain list without names, so the order of the marks counts: 401 and "bad"
// give "server returned 401: bad".
inline constexpr std::string_view server_returned = "server returned {status}: {detail}";
inline constexpr std::string_view invalid_server_response = "invalid server response: {detail}";
inline constexpr std::string_view network_error = "network error: {detail}";
// Details of a network error.
inline constexpr std::string_view node_reply_timed_out = "истекло время ожидания ответа узла (30 с)";
inline constexpr std::string_view failure_with_cause = "{detail}; причина: {cause}";
inline constexpr std::string_view snapshot_failure_with_probe = "{detail}; проверка узла: {probe}";
// The 30 is part of the wording and is not computed from the session's limits, so it does not
// follow a change to them.
inline constexpr std::string_view snapshot_silent_node_up = "узел доступен, но снимок данных не ответил за 30 с";
inline constexpr std::string_view snapshot_silent_probe_status =
    "снимок данных не ответил; проверка узла вернула {status} {reason}";

// A site session.
inline constexpr std::string_view unlock_desktop = "Разблокируйте Desktop";
inline constexpr std::string_view store_busy = "Хранилище занято";
inline constexpr std::string_view no_node_cache = "Нет кэша узла";
// For a profile missing when a session is opened; node_removed is for one that has gone by the
// time the result comes back.
inline constexpr std::string_view node_not_found = "Узел не найден";
inline constexpr std::string_view server_node_required = "Нужен серверный узел";
inline constexpr std::string_view reconnect_node = "Подключите узел заново";
inline constexpr std::string_view cannot_connect_node = "Не удалось подключить узел";
inline constexpr std::string_view node_removed = "Узел удалён";
inline constexpr std::string_view profile_changed_select_again = "Профиль изменился; повторите выбор узла";
inline constexpr std::string_view site_not_found = "Сайт не найден";

// Certificate trust.
inline constexpr std::string_view recovery_needs_https = "certificate recovery requires an HTTPS server profile";
inline constexpr std::string_view profile_changed = "profile changed";
inline constexpr std::string_view certificate_changed = "server certificate changed during confirmation";
inline constexpr std::string_view verification_failed = "server certificate verification failed: {detail}";

// Size and element type are deduced from the list. A text declared above but left out here goes
// unnoticed by the compiler, so add new ones in both places.
inline constexpr std::array all = {
    server_returned,
    invalid_server_response,
    network_error,
    node_reply_timed_out,
    failure_with_cause,
    snapshot_failure_with_probe,
    snapshot_silent_node_up,
    snapshot_silent_probe_status,
    unlock_desktop,
    store_busy,
    no_node_cache,
    node_not_found,
    server_node_required,
    reconnect_node,
    cannot_connect_node,
    node_removed,
    profile_changed_select_again,
    site_not_found,
    recovery_needs_https,
    profile_changed,
    certificate_changed,
    verification_failed,
};

}  // namespace quorvane::sync_texts
