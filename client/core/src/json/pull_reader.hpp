#pragma once
// A one-pass pull reader over UTF-8 JSON text. It hands out tokens to the record mapping, which reads
// records straight off the text; only free JSON values are built as trees. Errors carry the line and the
// column (bytes read on the current line) of the place where reading stood.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/json_error.hpp"
#include "json/json_value.hpp"

namespace quorvane::json {

struct ReadOptions {
    // How many arrays and objects may be open at once, counted from the outermost value.
    std::size_t max_depth = 127;
};

// A number as the text wrote it: non-negative integers as unsigned, negative ones as signed, anything with
// a fraction or an exponent (or out of both integer ranges) as a double.
struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0;
};

// The UTF-8 form of a code point below 0x110000, appended to `out`.
void append_utf8(std::string& out, std::uint32_t code);
// The value of a hexadecimal digit, or -1 for any other byte.
int hex_digit(unsigned char c);
// The byte that a one-letter escape stands for (the letter after the backslash: `n` for a line feed), or 0
// when the letter is no such escape (`u` included).
char escaped_byte(char letter);

template <class T>
using Read = std::expected<T, JsonError>;
using Status = std::expected<void, JsonError>;

class PullReader {
public:
    PullReader(std::string_view text, ReadOptions options = {})
        : data_(text.data()), size_(text.size()), max_depth_(options.max_depth) {}

    // --- positions and errors
    std::size_t index() const { return index_; }
    // An error at the place reached so far.
    JsonError error(std::string message) const;
    // An error that counts the byte about to be read as read.
    JsonError peek_error(std::string message) const;
    std::unexpected<JsonError> fail(std::string message) const { return std::unexpected(error(std::move(message))); }
    std::unexpected<JsonError> peek_fail(std::string message) const {
        return std::unexpected(peek_error(std::move(message)));
    }

    // --- bytes
    // Skips white space (space, tab, line feed, carriage return) and returns the next byte, or -1 at the end.
    int peek_after_whitespace() {
        while (index_ < size_) {
            unsigned char c = static_cast<unsigned char>(data_[index_]);
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++index_;
                continue;
            }
            return c;
        }
        return -1;
    }
    int peek() const { return index_ < size_ ? static_cast<unsigned char>(data_[index_]) : -1; }
    void advance() { ++index_; }

    // --- nesting budget
    // Called before the opening bracket is consumed.
    Status enter() {
        if (depth_ >= max_depth_) return peek_fail("recursion limit exceeded");
        ++depth_;
        return {};
    }
    void leave() { --depth_; }

    // --- scalars (the reader stands on the value's first byte)
    // Reads a string (standing on its opening quote) into out, escapes decoded.
    Status read_string(std::string& out);
    // Reads a member name; the view stays valid until the next read.
    Read<std::string_view> read_key();
    Read<Number> read_number();
    // The rest of a literal after its first byte was consumed ("ull", "rue", "alse").
    Status expect_literal_rest(std::string_view rest);

    // --- containers: the object and array protocol
    // Before each member: false when the object closes (the '}' is left for end_object). Afterwards the
    // reader stands on the member name's opening quote.
    Read<bool> next_member(bool& first);
    Status member_colon();
    Status end_object();
    // Before each element: false when the array closes (the ']' is left for end_array).
    Read<bool> next_element(bool& first);
    Status end_array();
    // After the whole document: only white space may follow.
    Status end_of_text();

    // --- whole values
    // Passes over one complete value without building it and without spending the nesting budget. Any
    // well-formed value passes, also one that reading refuses (a lone surrogate escape, 1e400).
    Status skip_value();
    // Builds a free JSON value, spending the nesting budget.
    Read<JsonValue> read_value();
    // The error for a value of the wrong kind: describes what stands here, reading a scalar to do so.
    JsonError invalid_type(std::string_view expectation);
    // The same for the end of the text: "EOF while parsing a value".
    std::unexpected<JsonError> eof_value() const { return peek_fail("EOF while parsing a value"); }

private:
    void skip_plain_text();
    Status scan_string(std::string* out);
    Status read_escape(std::string* out);
    Read<std::uint16_t> read_hex4();
    Read<Number> scan_number(bool convert);
    Status skip_string();
    Status skip_number();
    TextPosition position_of(std::size_t index) const;

    const char* data_;
    std::size_t size_;
    std::size_t index_ = 0;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
    std::string scratch_;  // member names holding escapes; strings passed over are never decoded
};

}  // namespace quorvane::json
