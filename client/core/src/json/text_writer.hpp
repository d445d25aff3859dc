#pragma once
// The compact JSON writer: no white space, members in the order given, strings escaped with \" \\ \b \t
// \n \f \r and \u00xx for the other control characters; everything else, "/" and non-ASCII included, as is.
// The text may hold secrets: when it outgrows its buffer, the buffer it leaves is wiped.
//
// A measuring writer writes nothing and adds up the bytes it would write, taking every text as needing no
// escape (its bytes are not read): a cheap first pass that sizes the text's buffer, so that it does not grow
// through copies (write_text does so, with some room for escapes).

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/wipe.hpp"
#include "json/json_value.hpp"

namespace quorvane::json {

class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(&out) {}
    // Adds to `bytes` what would be written, escapes left out.
    static TextWriter measuring(std::size_t& bytes) { return TextWriter(bytes); }

    void raw(char c) {
        if (counted_ != nullptr) {
            *counted_ += 1;
            return;
        }
        reserve_wiping(*out_, 1);
        *out_ += c;
    }
    void raw(std::string_view text) {
        if (counted_ != nullptr) {
            *counted_ += text.size();
            return;
        }
        reserve_wiping(*out_, text.size());
        out_->append(text);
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
        const std::size_t comma = first ? 0 : 1;
        first = false;
        append_with(comma + name.size() + 3, [&](char* to) {
            *to = ',';
            to += comma;
            *to++ = '"';
            std::memcpy(to, name.data(), name.size());
            to[name.size()] = '"';
            to[name.size() + 1] = ':';
        });
    }

private:
    explicit TextWriter(std::size_t& counted) : counted_(&counted) {}

    // Appends `size` bytes that `fill` writes in place: one capacity check and one length update for a
    // piece made of several parts.
    template <class Fill>
    void append_with(std::size_t size, Fill fill) {
        if (counted_ != nullptr) {
            *counted_ += size;
            return;
        }
        reserve_wiping(*out_, size);
        out_->resize_and_overwrite(out_->size() + size, [&](char* data, std::size_t total) {
            fill(data + total - size);
            return total;
        });
    }

    std::string* out_ = nullptr;
    std::size_t* counted_ = nullptr;  // set in a measuring writer, which has no text
};

// Writes one free JSON value as compact text.
std::string write_value_text(const JsonValue& value);

}  // namespace quorvane::json
