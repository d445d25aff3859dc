#pragma once
// Reading a node's reply, already parsed into one JSON value, as a record; and the unsigned 64-bit
// member type that some replies and rows carry.
//
//   auto secret = read_reply<EntrySecret>(reply);   // ApiError::InvalidResponse "missing field `note`"
//
// Records follow their member tables (json/record_mapping.hpp): object form in name order, array form in
// declaration order, the first fault reported with the reader's own message and no place in a text.

#include <cstdint>
#include <expected>
#include <limits>

#include "json/record_mapping.hpp"
#include "sync/api_error.hpp"

namespace quorvane::json {

// A JSON integer from 0 to 18446744073709551615: a negative integer is an invalid value, a floating-point
// number or any other kind an invalid type.
template <>
struct Codec<std::uint64_t> {
    static Status read(PullReader& reader, std::uint64_t& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        if (c != '-' && (c < '0' || c > '9')) return std::unexpected(reader.invalid_type("u64"));
        auto number = reader.read_number();
        if (!number) return std::unexpected(number.error());
        switch (number->kind) {
            case Number::Kind::unsigned_integer: out = number->unsigned_value; return {};
            case Number::Kind::signed_integer:
                return reader.fail(invalid_value_message(describe_integer(number->signed_value), "u64"));
            case Number::Kind::floating: break;
        }
        return reader.fail(invalid_type_message(describe_float(number->float_value), "u64"));
    }
    static Status read(const JsonValue& value, std::uint64_t& out) {
        if (value.is_number_unsigned()) {
            out = value.get<std::uint64_t>();
            return {};
        }
        if (value.is_number_integer()) {  // held as signed: negative when read from text
            auto signed_value = value.get<std::int64_t>();
            if (signed_value < 0) return detail::value_fail(invalid_value_message(describe_integer(signed_value), "u64"));
            out = static_cast<std::uint64_t>(signed_value);
            return {};
        }
        return detail::value_fail(invalid_type_message(describe_value(value), "u64"));
    }
    static void write(TextWriter& writer, std::uint64_t value) { writer.unsigned_integer(value); }
    static JsonValue to_value(std::uint64_t value) { return JsonValue(value); }
};

}  // namespace quorvane::json

namespace quorvane {

// The reply read as T; a value that does not fit is ApiError::InvalidResponse with the reader's message.
template <class T>
std::expected<T, ApiError> read_reply(const json::JsonValue& reply) {
    auto record = json::read_value<T>(reply);
    if (!record) return std::unexpected(ApiError::invalid_response(std::move(record.error().message)));
    return std::move(*record);
}

}  // namespace quorvane
