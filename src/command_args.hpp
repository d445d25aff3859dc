#pragma once
// Reading the named arguments of one page call: the argument kinds, their readers, and the fixed
// texts with which a missing or mistyped argument refuses the call.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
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

// "invalid args `{key}` for command `{command}`: {reason}"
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

}  // namespace args

// Reads one argument of one command; the error is the whole refusal text.
template <class Kind>
std::expected<typename Kind::value_type, std::string> read_argument(const Payload& payload, std::string_view command,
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

}  // namespace quorvane
