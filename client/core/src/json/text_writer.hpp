#pragma once
// The compact JSON writer: no white space, members in the order given, strings escaped with \" \\ \b \t
// \n \f \r and \u00xx for the other control characters; everything else, "/" and non-ASCII included, as is.
// The text may hold secrets: when it outgrows its buffer, the buffer it leaves is wiped.
//
// TextMeasure has the writer's calls and writes nothing: it adds up the bytes they would write, taking every
// text as needing no escape (its bytes are not read), a cheap first pass that sizes a fresh text's buffer so
// that it does not grow through copies (write_text does so, with some room for escapes). The record codecs
// take either.

#include <array>
#include <bit>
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

    void raw(char c) {
        reserve_wiping(*out_, 1);
        *out_ += c;
    }
    void raw(std::string_view text) {
        append_with(text.size(), [&](char* to) { std::memcpy(to, text.data(), text.size()); });
    }
    void string(std::string_view text);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void null() { raw("null"); }
    // A free JSON value: object members in name order, as the value holds them.
    void value(const JsonValue& value);

    // Opens a member: a comma unless it is the object's first, then the name and a colon.
    void member_name(std::string_view name, bool& first);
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

    // A member of a name that needs no escape with its value, in one piece where the value needs no escape.
    void plain_member_string(std::string_view name, std::string_view text, bool& first);
    void plain_member_integer(std::string_view name, std::int64_t value, bool& first);

private:
    // Appends `size` bytes that `fill` writes in place: one capacity check and one length update for a
    // piece made of several parts.
    template <class Fill>
    void append_with(std::size_t size, Fill fill) {
        reserve_wiping(*out_, size);
        out_->resize_and_overwrite(out_->size() + size, [&](char* data, std::size_t total) {
            fill(data + total - size);
            return total;
        });
    }
    void escaped_string(std::string_view text, const char* first_escape);
    // Writes the bytes from `p` to `stop` with their escapes, one piece at a time; returns `stop`.
    const char* escape_piecewise(const char* p, const char* stop);

    std::string* out_;
};

// Digits of the decimal form of `value`, a minus sign included. From the count of its bits: 1233 / 4096
// is just under log10(2), so the guess is the power of ten at or one below the value's.
inline std::size_t decimal_length(std::uint64_t value) {
    static constexpr auto powers = [] {
        std::array<std::uint64_t, 20> table{};
        std::uint64_t power = 1;
        for (auto& entry : table) {
            entry = power;
            power *= 10;
        }
        return table;
    }();
    const std::uint64_t odd = value | 1;  // the same digits, and at least one of them for zero
    const auto guess = static_cast<std::size_t>(std::bit_width(odd) * 1233) >> 12;
    return guess + (odd >= powers[guess] ? 1 : 0);
}
inline std::size_t decimal_length(std::int64_t value) {
    const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : value;
    return (value < 0 ? 1 : 0) + decimal_length(magnitude);
}

class TextMeasure {
public:
    void raw(char) { bytes_ += 1; }
    void raw(std::string_view text) { bytes_ += text.size(); }
    void string(std::string_view text) { bytes_ += text.size() + 2; }
    void integer(std::int64_t value) { bytes_ += decimal_length(value); }
    void unsigned_integer(std::uint64_t value) { bytes_ += decimal_length(value); }
    void boolean(bool value) { bytes_ += value ? 4 : 5; }
    void null() { bytes_ += 4; }
    void value(const JsonValue& value);
    void member_name(std::string_view name, bool& first) { plain_member_name(name, first); }
    void plain_member_name(std::string_view name, bool& first) {
        bytes_ += (first ? 0 : 1) + name.size() + 3;
        first = false;
    }
    void plain_member_string(std::string_view name, std::string_view text, bool& first) {
        plain_member_name(name, first);
        string(text);
    }
    void plain_member_integer(std::string_view name, std::int64_t value, bool& first) {
        plain_member_name(name, first);
        integer(value);
    }

    std::size_t bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// Makes room for `bytes` more in a text about to be written (as reserve_wiping does). A large text's room
// is asked for in huge pages where the system offers them on request: one page fault for every 2 MiB
// written instead of one for every 4 KiB.
void reserve_fresh_text(std::string& out, std::size_t bytes);

// Writes one free JSON value as compact text.
std::string write_value_text(const JsonValue& value);

}  // namespace quorvane::json
