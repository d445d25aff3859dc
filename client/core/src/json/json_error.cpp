/*
 * Builds the wording of JSON faults as plain strings, with no state shared between calls. A reader
 * or record mapping first turns the offending value into a short description, then hands that with
 * its expectation to a message builder, and the finished text ends up in a JsonError. The error
 * adds the place and the path only when it is rendered, so the message itself stays free of both.
 */
#include "json/json_error.hpp"

#include <charconv>
#include <cmath>

namespace quorvane::json {

std::string JsonError::text() const {
    if (!position) return message;
    return message + " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
}

std::string JsonError::path_text() const {
    std::string out;
    // The path grows from the fault outwards, so it is walked backwards: the steps "mode", 0,
    // "rules" come out as rules[0].mode. A dot goes only before a name that has something in front
    // of it; a list position attaches directly.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (const auto* name = std::get_if<std::string>(&*it)) {
            if (!out.empty()) out += '.';
            out += *name;
        } else {
            out += '[' + std::to_string(std::get<std::size_t>(*it)) + ']';
        }
    }
    return out;
}

std::string describe_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

namespace {

// The plain decimal form of a double: its shortest round-trip digits, padded with zeros, never an
// exponent (so 2^64 is "18446744073709552000").
std::string fixed_float_text(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // The exponent mark is present for a finite value only, so describe_float must sort out NaN
    // and the infinities before it calls here.
    std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = std::stoi(std::string(scientific.substr(e + 1)));
    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // The value is 0.digits × 10^(exponent + 1).
    int point = exponent + 1;
    std::string text;
    // The decimal point falls before all digits: 0.0015 is written as 1.5e-03, giving digits "15"
    // and point -2, so two zeros go between "0." and the digits.
    if (point <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // The point falls at or behind the last digit: 1e+02 has the digit "1" and point 3, so two
        // zeros are added and the text is "100.0". Zero itself takes this branch and gives "0.0".
        text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + text;
}

}  // namespace

std::string describe_float(double value) {
    if (std::isnan(value)) return "floating point `NaN`";
    if (std::isinf(value)) return value > 0 ? "floating point `inf`" : "floating point `-inf`";
    return "floating point `" + fixed_float_text(value) + "`";
}

std::string describe_string(std::string_view value) {
    std::string out = "string \"";
    out.append(value).push_back('"');
    return out;
}

std::string describe_value(const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::null: return "null";
        case JsonValue::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case JsonValue::value_t::number_integer: return describe_integer(value.get<std::int64_t>());
        case JsonValue::value_t::number_unsigned: return describe_unsigned(value.get<std::uint64_t>());
        case JsonValue::value_t::number_float: return describe_float(value.get<double>());
        case JsonValue::value_t::string: return describe_string(value.get_ref<const std::string&>());
        case JsonValue::value_t::array: return "sequence";
        case JsonValue::value_t::object: return "map";
        default: return "null";
    }
}

std::string missing_field_message(std::string_view member) { return "missing field `" + std::string(member) + "`"; }

std::string duplicate_field_message(std::string_view member) { return "duplicate field `" + std::string(member) + "`"; }

std::string invalid_length_message(std::size_t count, std::string_view expectation) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expectation);
}

std::string invalid_type_message(std::string_view found, std::string_view expectation) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expectation);
}

std::string invalid_value_message(std::string_view found, std::string_view expectation) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expectation);
}

// The list of names depends on the count: two give "expected `a` or `b`", three give "expected one
// of `a`, `b`, `c`". With a count of 0 the names pointer is not read.
std::string unknown_variant_message(std::string_view text, const std::string_view* names, std::size_t count) {
    std::string out = "unknown variant `" + std::string(text) + "`, expected ";
    auto quoted = [](std::string_view name) {
        std::string text = "`";
        text.append(name).push_back('`');
        return text;
    };
    if (count == 0) return "unknown variant `" + std::string(text) + "`, there are no variants";
    if (count == 1) return out + quoted(names[0]);
    if (count == 2) return out + quoted(names[0]) + " or " + quoted(names[1]);
    out += "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += quoted(names[i]);
    }
    return out;
}

std::string float_text(double value) {
    // JSON has no number for NaN or the infinities, so they become null.
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // The shortest form of 5.0 is "5", which would read back as an integer, so it becomes "5.0"; a
    // text such as "1e+30" already shows that it is floating point.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace quorvane::json
