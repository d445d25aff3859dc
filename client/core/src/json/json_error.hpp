#pragma once
// Errors of reading JSON: one message, the place in the text (absent for a parsed value), and the path of
// member names and list positions leading to the value where the fault lies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_value.hpp"

namespace quorvane::json {

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
    bool operator==(const TextPosition&) const = default;
};

// One step of the path to a faulty value: a member name or a list position.
using PathSegment = std::variant<std::string, std::size_t>;

struct JsonError {
    std::string message;
    std::optional<TextPosition> position;
    // Innermost step first; filled while the fault travels up through members and list elements.
    std::vector<PathSegment> path;

    // The message, with " at line L column C" when the error comes from text.
    std::string text() const;
    // The path as "rules[0].mode"; empty when the fault lies at the level of the document's own record.
    std::string path_text() const;
};

// What a value in the wrong place was: "null", "boolean `true`", "integer `5`", "floating point `1.0`",
// "string \"x\"" (the text as read, nothing escaped), "sequence", "map".
std::string describe_integer(std::int64_t value);
std::string describe_unsigned(std::uint64_t value);
std::string describe_float(double value);
std::string describe_string(std::string_view value);
std::string describe_value(const JsonValue& value);

// The message texts of the record mapping.
std::string missing_field_message(std::string_view member);
std::string duplicate_field_message(std::string_view member);
std::string invalid_length_message(std::size_t count, std::string_view expectation);
std::string invalid_type_message(std::string_view found, std::string_view expectation);
std::string invalid_value_message(std::string_view found, std::string_view expectation);
std::string unknown_variant_message(std::string_view text, const std::string_view* names, std::size_t count);

// Shortest text of a double that reads back as the same number, with ".0" added when it would
// otherwise read as an integer.
std::string float_text(double value);

}  // namespace quorvane::json
