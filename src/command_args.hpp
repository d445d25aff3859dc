#pragma once
// Reading the named arguments of one page call: the argument kinds, their readers, and the fixed
// texts with which a missing or mistyped argument refuses the call.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/json_value.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

using json::JsonValue;

// A call's arguments: normally a JSON value (an object of named arguments), or raw bytes.
struct BytesPayload {
    std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<JsonValue, BytesPayload>;

enum class ArgumentKind { text, integer, unsigned_integer, boolean, json_value, text_list, record };

struct ArgumentKey {
    std::string_view key;
    ArgumentKind kind;
    bool optional = false;
};

// "invalid args `{key}` for command `{command}`: {reason}" (dispatch_texts.hpp)
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// The payload member named exactly `key`; nullptr when it is left out or the payload is not an
// object. A byte payload gives the bytes-payload reason.
std::expected<const JsonValue*, std::string> argument_member(const Payload& payload, std::string_view command,
                                                             std::string_view key);

namespace args {

// A kind read by the project's JSON engine; the error is the reader's reason, which names the
// value found and the kind expected.
template <class T, ArgumentKind Kind>
struct Value {
    using value_type = T;
    static constexpr ArgumentKind kind = Kind;
    static constexpr bool optional = false;
    static std::expected<T, std::string> read(const JsonValue& value) {
        auto read = json::read_value<T>(value);
        if (!read) return std::unexpected(read.error().text());
        return std::move(*read);
    }
};

using Text = Value<std::string, ArgumentKind::text>;
using Integer = Value<std::int64_t, ArgumentKind::integer>;
using Bool = Value<bool, ArgumentKind::boolean>;
// Any JSON value, null included, handed over unchanged.
using Json = Value<JsonValue, ArgumentKind::json_value>;
using TextList = Value<std::vector<std::string>, ArgumentKind::text_list>;
// A record read by its own rules (object or positional array form).
template <class R>
using RecordOf = Value<R, ArgumentKind::record>;

// The unsigned kind (only `offset` of list_sites): an integer from 0 to 2^64 - 1.
using Unsigned = Value<std::uint64_t, ArgumentKind::unsigned_integer>;

// Left out or null: none; otherwise the base kind.
template <class Base>
struct Optional {
    using value_type = std::optional<typename Base::value_type>;
    static constexpr ArgumentKind kind = Base::kind;
    static constexpr bool optional = true;
    static std::expected<value_type, std::string> read(const JsonValue& value) {
        if (value.is_null()) return value_type();
        auto read = Base::read(value);
        if (!read) return std::unexpected(std::move(read.error()));
        return value_type(std::move(*read));
    }
};

// The kind in which a form's member of type T is read.
template <class T>
struct KindFor;
template <>
struct KindFor<std::string> {
    using type = Text;
};
template <>
struct KindFor<std::int64_t> {
    using type = Integer;
};
template <>
struct KindFor<bool> {
    using type = Bool;
};
template <class T>
struct KindFor<std::optional<T>> {
    using type = Optional<typename KindFor<T>::type>;
};

template <auto Member>
struct FormKey {
    static constexpr auto pointer = Member;
    std::string_view key;
};
template <auto Part>
struct FormPart {
    static constexpr auto pointer = Part;
};
// A member of the form, read under the page's key in the kind of its type.
template <auto Member>
consteval FormKey<Member> key(std::string_view key) {
    return {key};
}
// A record inside the form whose own keys stand in its place.
template <auto Part>
consteval FormPart<Part> part() {
    return {};
}

// Specialise for each form with `members`, a tuple of key<&R::member>("pageKey") and part<&R::record>().
template <class R>
struct FormKeys;

// A record whose members are arguments of the call itself: each is read under its own key, in the
// order of the form's table, and refused with the same text as an argument of its own.
template <class R>
struct Form {
    using value_type = R;
};

template <class Kind>
inline constexpr bool is_form = false;
template <class R>
inline constexpr bool is_form<Form<R>> = true;

}  // namespace args

// Reads one argument of one command under its key; the error is the whole refusal text.
template <class Kind>
std::expected<typename Kind::value_type, std::string> read_keyed_argument(const Payload& payload,
                                                                          std::string_view command,
                                                                          std::string_view key) {
    auto member = argument_member(payload, command, key);
    if (!member) return std::unexpected(invalid_args_text(key, command, member.error()));
    if (*member == nullptr) {
        if constexpr (Kind::optional) return typename Kind::value_type();
        return std::unexpected(invalid_args_text(key, command, missing_key_reason(command, key)));
    }
    auto value = Kind::read(**member);
    if (!value) return std::unexpected(invalid_args_text(key, command, value.error()));
    return std::move(*value);
}

namespace detail {

template <class Member, class R>
using MemberType = std::remove_cvref_t<decltype(std::declval<R&>().*Member::pointer)>;

template <class M>
inline constexpr bool is_form_part = false;
template <auto Part>
inline constexpr bool is_form_part<args::FormPart<Part>> = true;

template <class R>
void append_form_keys(std::vector<ArgumentKey>& keys) {
    std::apply(
        [&](const auto&... member) {
            (
                [&](const auto& m) {
                    using M = std::remove_cvref_t<decltype(m)>;
                    if constexpr (is_form_part<M>) {
                        append_form_keys<MemberType<M, R>>(keys);
                    } else {
                        using Kind = typename args::KindFor<MemberType<M, R>>::type;
                        keys.push_back(ArgumentKey{m.key, Kind::kind, Kind::optional});
                    }
                }(member),
                ...);
        },
        args::FormKeys<R>::members);
}

// Reads the members in table order; the first refusal stops the reading.
template <class R>
std::expected<void, std::string> read_form(const Payload& payload, std::string_view command, R& out) {
    std::expected<void, std::string> status;
    std::apply(
        [&](const auto&... member) {
            (
                [&](const auto& m) {
                    using M = std::remove_cvref_t<decltype(m)>;
                    if (!status) return;
                    if constexpr (is_form_part<M>) {
                        status = read_form(payload, command, out.*M::pointer);
                    } else {
                        auto value = read_keyed_argument<typename args::KindFor<MemberType<M, R>>::type>(
                            payload, command, m.key);
                        if (!value) {
                            status = std::unexpected(std::move(value.error()));
                        } else {
                            out.*M::pointer = std::move(*value);
                        }
                    }
                }(member),
                ...);
        },
        args::FormKeys<R>::members);
    return status;
}

}  // namespace detail

// The keys of one argument (all of a form's) as the command table lists them.
template <class Kind>
void append_argument_keys(std::vector<ArgumentKey>& keys, std::string_view key) {
    if constexpr (args::is_form<Kind>) {
        detail::append_form_keys<typename Kind::value_type>(keys);
    } else {
        keys.push_back(ArgumentKey{key, Kind::kind, Kind::optional});
    }
}

// Reads one argument of one command (a form: every key of its table, the key given unused); the error is
// the whole refusal text.
template <class Kind>
std::expected<typename Kind::value_type, std::string> read_argument(const Payload& payload, std::string_view command,
                                                                    std::string_view key) {
    if constexpr (args::is_form<Kind>) {
        typename Kind::value_type form{};
        if (auto read = detail::read_form(payload, command, form); !read)
            return std::unexpected(std::move(read.error()));
        return form;
    } else {
        return read_keyed_argument<Kind>(payload, command, key);
    }
}

}  // namespace quorvane
