#pragma once
// The compact JSON writer: no white space, members in the order given, strings escaped with \" \\ \b \t
// \n \f \r and \u00xx for the other control characters; everything else, "/" and non-ASCII included, as is.
// The text may hold secrets: when it outgrows its buffer, the buffer it leaves is wiped.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/wipe.hpp"
#include "json/json_value.hpp"

namespace quorvane::json {

class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    void raw(char c) {
        reserve_wiping(out_, 1);
        out_ += c;
    }
    void raw(std::string_view text) {
        reserve_wiping(out_, text.size());
        out_.append(text);
    }
    void string(std::string_view text);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void null() { raw("null"); }
    // A free JSON value: object members in name order, as the value holds them.
    void value(const JsonValue& value);

    // Opens a member: a comma unless it is the object's first, then the name and a colon.
    void member_name(std::string_view name, bool& first) {
        if (!first) raw(',');
        first = false;
        string(name);
        raw(':');
    }
    // The same for a name known to need no escape (a record's own member names).
    void plain_member_name(std::string_view name, bool& first) {
        if (!first) raw(',');
        first = false;
        raw('"');
        raw(name);
        raw(std::string_view("\":", 2));
    }

private:
    std::string& out_;
};

// Writes one free JSON value as compact text.
std::string write_value_text(const JsonValue& value);

}  // namespace quorvane::json
