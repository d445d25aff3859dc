#pragma once
// The dispatcher of the page's named commands. Every command is one row of a declarative table
// (name, sync or async, the injected argument, the argument keys with their kinds, the body); the
// dispatcher matches the name, reads the arguments, runs the body on the main thread (sync) or on
// the worker pool (async), and settles the call exactly once with a JSON value or one text.

#include <array>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_handle.hpp"
#include "command_args.hpp"
#include "command_context.hpp"
#include "json/record_wipe.hpp"
#include "store/command_frame.hpp"  // CommandResult
#include "worker_pool.hpp"

namespace quorvane {

using Responder = std::move_only_function<void(CommandResult)>;

struct Invocation {
    std::string name;
    Payload payload;
    AppHandle* app = nullptr;  // the application as seen from the calling page
    Responder respond;         // settles the page's call; called exactly once
};

enum class Runs { sync, async };
enum class Injected { none, state, app };

struct CommandRow {
    std::string_view name;
    Runs runs;
    Injected injected;
    std::vector<ArgumentKey> arguments;  // in reading order
    // Reads the arguments and runs the body.
    std::function<CommandResult(const CommandContext&, Invocation&)> run;
};

// "Command {} not found"
std::string command_not_found_text(std::string_view name);
// "Command {} not allowed by ACL"
std::string command_not_allowed_text(std::string_view name);

// The text that settles a page call: {"ok": value} or {"err": text}. A value that cannot be
// serialised (a text that is not UTF-8) turns into {"err": the serialiser's message}.
std::string settlement_json(const CommandResult& result);

class CommandDispatcher {
public:
    CommandDispatcher(std::span<const CommandRow> rows, WorkerPool& pool);

    // Registers the managed state; set-up does it once, before the page's first call.
    void manage(CommandContext context);

    // Picks the first row whose name equals the invocation's byte for byte and takes the invocation
    // over (returns true); with no such row the invocation is left unanswered and false returned.
    bool invoke_handler(Invocation& invocation);

    std::span<const CommandRow> rows() const { return rows_; }

private:
    std::span<const CommandRow> rows_;
    WorkerPool& pool_;
    std::shared_ptr<const CommandContext> context_;
};

// Runs one row to its result on the calling thread (what the sync path and each async task do).
CommandResult run_command(const CommandRow& row, const CommandContext& context, Invocation& invocation);

// ---- building rows ----

template <class Kind>
struct Arg {
    std::string_view key;
};
template <class Kind>
constexpr Arg<Kind> arg(std::string_view key) {
    return {key};
}
// A record whose members the page sends as arguments of their own (args::FormKeys<R> names their keys).
template <class R>
constexpr Arg<args::Form<R>> form() {
    return {};
}

struct InjectNothing {};
struct InjectState {};
struct InjectApp {};
inline constexpr InjectNothing inject_nothing;
inline constexpr InjectState inject_state;
inline constexpr InjectApp inject_app;

namespace detail {

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class E>
std::string error_text(E&& error) {
    if constexpr (std::is_convertible_v<E, std::string>) {
        return std::string(std::forward<E>(error));
    } else {
        return std::string(error.text());
    }
}

// A body's outcome as a CommandResult: a value becomes JSON (nothing becomes null), an error its text.
template <class R>
CommandResult to_command_result(R&& outcome) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<Plain, CommandResult>) {
        return std::forward<R>(outcome);
    } else if constexpr (is_expected<Plain>::value) {
        if (!outcome) return std::unexpected(error_text(std::move(outcome).error()));
        if constexpr (std::is_void_v<typename Plain::value_type>) {
            return JsonValue(nullptr);
        } else {
            return JsonValue(std::move(*outcome));
        }
    } else {
        static_assert(is_expected<Plain>::value, "a command body answers std::expected<value, error>");
    }
}

template <class Body, class Injection, class... Values>
decltype(auto) call_body(const Body& body, Injection, const CommandContext& context, Invocation& invocation,
                         Values&&... values) {
    if constexpr (std::is_same_v<Injection, InjectState>) {
        return std::invoke(body, context.state, std::forward<Values>(values)...);
    } else if constexpr (std::is_same_v<Injection, InjectApp>) {
        return std::invoke(body, *invocation.app, std::forward<Values>(values)...);
    } else {
        return std::invoke(body, std::forward<Values>(values)...);
    }
}

// Whether json::wipe_texts walks a value of the type: texts, free values, lists, optionals and mapped
// records. A form's record (read key by key, without a member table) is not walked.
template <class T>
constexpr bool has_wipe_rule = std::is_same_v<T, std::string> || std::is_same_v<T, JsonValue> ||
                               std::is_arithmetic_v<T> || std::is_enum_v<T> || json::MappedRecord<T>;
template <class T>
constexpr bool has_wipe_rule<std::optional<T>> = has_wipe_rule<T>;
template <class T>
constexpr bool has_wipe_rule<std::vector<T>> = has_wipe_rule<T>;

template <class T>
void wipe_argument(T& value) {
    if constexpr (has_wipe_rule<T>) json::wipe_texts(value);
}

template <class Injection, class Body, class... Kinds, std::size_t... Is>
CommandResult read_and_run(const Body& body, const std::array<std::string_view, sizeof...(Kinds)>& keys,
                           const CommandContext& context, Invocation& invocation, std::index_sequence<Is...>) {
    std::tuple<std::optional<typename Kinds::value_type>...> values;
    std::optional<std::string> failure;
    // Arguments are read in order; the first failure settles the call and the rest are not read.
    (
        [&] {
            if (failure) return;
            auto value = read_argument<Kinds>(invocation.payload, invocation.name, keys[Is]);
            if (value) {
                std::get<Is>(values).emplace(std::move(*value));
            } else {
                failure = std::move(value.error());
            }
        }(),
        ...);
    // The arguments may hold secrets (a new password): what the body leaves of them is wiped once it ran,
    // the short texts a move leaves in place included.
    auto wipe_values = [&] { (wipe_argument(std::get<Is>(values)), ...); };
    if (failure) {
        wipe_values();
        return std::unexpected(std::move(*failure));
    }
    auto result =
        to_command_result(call_body(body, Injection{}, context, invocation, std::move(*std::get<Is>(values))...));
    wipe_values();
    return result;
}

template <class Injection>
constexpr Injected injected_of() {
    if constexpr (std::is_same_v<Injection, InjectState>) return Injected::state;
    if constexpr (std::is_same_v<Injection, InjectApp>) return Injected::app;
    return Injected::none;
}

}  // namespace detail

// One row: command("unlock_vault", Runs::sync, inject_state, unlock_vault, arg<args::Text>("passphrase")).
template <class Injection, class Body, class... Kinds>
CommandRow command(std::string_view name, Runs runs, Injection, Body body, Arg<Kinds>... arguments) {
    std::array<std::string_view, sizeof...(Kinds)> keys{arguments.key...};
    std::vector<ArgumentKey> listed;
    (append_argument_keys<Kinds>(listed, arguments.key), ...);
    return CommandRow{name, runs, detail::injected_of<Injection>(), std::move(listed),
                      [body, keys](const CommandContext& context, Invocation& invocation) -> CommandResult {
                          return detail::read_and_run<Injection, Body, Kinds...>(body, keys, context, invocation,
                                                                                 std::index_sequence_for<Kinds...>{});
                      }};
}

}  // namespace quorvane
