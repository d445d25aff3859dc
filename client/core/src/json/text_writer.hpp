#pragma once
// The compact JSON writer: no white space, members in the order given, strings escaped with \" \\ \b \t
// \n \f \r and \u00xx for the other control characters; everything else, "/" and non-ASCII included, as is.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.hpp"

namespace quorvane::json {

class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    void raw(char c) { out_ += c; }
    void raw(std::string_view text) { out_.append(text); }
    void string(std::string_view text);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void null() { raw("null"); }
    // A free JSON value: object members in name order, as the value holds them.
    void value(const JsonValue& value);

    // Opens a member: a comma unless it is the object's first, then the name and a colon.
    void member_name(std::string_view name, bool& first) {
        if (!first) out_ += ',';
        first = false;
        string(name);
        out_ += ':';
    }
    // The same for a name known to need no escape (a record's own member names).
    void plain_member_name(std::string_view name, bool& first) {
        if (!first) out_ += ',';
        first = false;
        out_ += '"';
        out_.append(name);
        out_.append("\":", 2);
    }

private:
    std::string& out_;
};

// Writes one free JSON value as compact text.
std::string write_value_text(const JsonValue& value);

}  // namespace quorvane::json
