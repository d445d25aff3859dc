/*
 * Turns records, containers and loose JSON values into compact JSON text appended to a string the
 * caller owns. `reference_write_text` wraps that string in a `ReferenceTextWriter`, and
 * `reference_write` picks the `ReferenceCodec` specialization for the value's type. Codecs of
 * containers and records write the brackets and call `reference_write` again for what they hold,
 * until a scalar reaches the writer. The writer does not track nesting: commas depend on a `first`
 * flag that each object or array starts as true and passes along.
 */
#pragma once
// The compact writer as it stood before its appends were merged and its fresh text sized: one capacity
// check per piece, a text grown by doubling (each buffer it leaves wiped). Kept in the benchmarks only, as
// the reference the library's writer is measured against; it writes the same bytes.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/wipe.hpp"
#include "json/json_error.hpp"
#include "json/record_mapping.hpp"
#include "vault/copy_on_write.hpp"

namespace quorvane::bench {

class ReferenceTextWriter {
public:
    explicit ReferenceTextWriter(std::string& out) : out_(out) {}

    // Room is reserved before the append so that the string never has to grow by itself, which
    // would free its old buffer without wiping it.
    void raw(char c) {
        reserve_wiping(out_, 1);
        out_ += c;
    }
    void raw(std::string_view text) {
        reserve_wiping(out_, text.size());
        out_.append(text);
    }
    // Out of line, as the library had them in a unit of their own.
    [[gnu::noinline]] void string(std::string_view text) {
        // Covers the text and both quotes when nothing is escaped; the longer escape sequences are
        // paid for by the checks inside `raw`.
        reserve_wiping(out_, text.size() + 2);
        out_ += '"';
        const char* run = text.data();
        const char* end = text.data() + text.size();
        const char* p = run;
        // Skips the clean start of the text eight bytes at a time, and the length test keeps the
        // copy inside the text. The first word that holds a byte to escape ends this loop for
        // good, and the rest goes byte by byte. `run` stays at the start, so the skipped bytes are
        // still appended later.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (needs_escape(word)) break;
            p += 8;
        }
        for (; p != end; ++p) {
            char escape = escape_table()[static_cast<unsigned char>(*p)];
            if (escape == 0) continue;
            // Appends the untouched bytes gathered since the last escape. For a, newline, b this
            // writes a, then the two-character escape, and the b follows after the loop.
            raw(std::string_view(run, p));
            if (escape == 'u') {
                static constexpr char hex[] = "0123456789abcdef";
                unsigned char c = static_cast<unsigned char>(*p);
                char sequence[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                raw(std::string_view(sequence, 6));
            } else {
                char sequence[2] = {'\\', escape};
                raw(std::string_view(sequence, 2));
            }
            run = p + 1;
        }
        raw(std::string_view(run, end));
        raw('"');
    }
    [[gnu::noinline]] void integer(std::int64_t value) {
        // The longest 64-bit values take 20 characters, sign included, so the conversion cannot
        // run out of room and its error code needs no check. No terminator is written; the length
        // comes from `result.ptr`.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        raw(std::string_view(buffer, result.ptr));
    }
    [[gnu::noinline]] void unsigned_integer(std::uint64_t value) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        raw(std::string_view(buffer, result.ptr));
    }
    void boolean(bool value) { raw(value ? std::string_view("true") : std::string_view("false")); }
    void null() { raw("null"); }
    [[gnu::noinline]] void value(const json::JsonValue& value) {
        using Type = json::JsonValue::value_t;
        switch (value.type()) {
            case Type::null: null(); return;
            case Type::boolean: boolean(value.get<bool>()); return;
            case Type::number_integer: integer(value.get<std::int64_t>()); return;
            case Type::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); return;
            case Type::number_float: raw(json::float_text(value.get<double>())); return;
            // Borrows the string held by the value instead of copying it.
            case Type::string: string(value.get_ref<const std::string&>()); return;
            case Type::array: {
                raw('[');
                bool first = true;
                for (const auto& element : value) {
                    if (!first) raw(',');
                    first = false;
                    // `this->` is needed because the parameter `value` hides the method of the
                    // same name.
                    this->value(element);
                }
                raw(']');
                return;
            }
            case Type::object: {
                raw('{');
                bool first = true;
                for (auto it = value.begin(); it != value.end(); ++it) {
                    member_name(it.key(), first);
                    this->value(it.value());
                }
                raw('}');
                return;
            }
            // Kinds with no JSON text of their own, binary and discarded values, become null so
            // the output stays well formed.
            default: null(); return;
        }
    }
    void member_name(std::string_view name, bool& first) {
        if (!first) raw(',');
        first = false;
        string(name);
        raw(':');
    }
    // Writes the name without escaping it, so it must hold no quote, backslash or control
    // character. Names known only at run time go through `member_name`.
    void plain_member_name(std::string_view name, bool& first) {
        if (!first) raw(',');
        first = false;
        raw('"');
        raw(name);
        raw(std::string_view("\":", 2));
    }

private:
    // Maps a byte to the letter after its backslash, 0 for a byte copied as it is, or 'u' for the
    // six-character form. The loop must come first, since the short forms then overwrite some of
    // its entries. Bytes from 0x80 up stay 0, so UTF-8 passes unchanged.
    static const std::array<char, 256>& escape_table() {
        static constexpr auto table = [] {
            std::array<char, 256> t{};
            for (int c = 0; c < 0x20; ++c) t[c] = 'u';
            t['\b'] = 'b';
            t['\t'] = 't';
            t['\n'] = 'n';
            t['\f'] = 'f';
            t['\r'] = 'r';
            t['"'] = '"';
            t['\\'] = '\\';
            return t;
        }();
        return table;
    }
    // Tests eight bytes at once for a quote, a backslash or a value below 0x20. A matching quote
    // becomes 0 after the XOR, and 0 - 1 sets its high bit; 0x1f - 0x20 does likewise, while 0x41
    // - 0x20 = 0x21 does not. The `~` terms drop bytes that had the high bit already. A borrow can
    // disturb the byte above, but it starts only at a real match, so the yes or no is exact even
    // though the position is not.
    static bool needs_escape(std::uint64_t word) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        std::uint64_t quote = word ^ (ones * '"');
        std::uint64_t backslash = word ^ (ones * '\\');
        std::uint64_t flags =
            ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word);
        return (flags & highs) != 0;
    }

    std::string& out_;
};

// The record walk of that writer: the same member tables, one call per value.
template <class T>
struct ReferenceCodec;

// The primary `ReferenceCodec` has no body, so a type without a specialization fails to compile.
template <class T>
void reference_write(ReferenceTextWriter& writer, const T& value) {
    ReferenceCodec<T>::write(writer, value);
}

template <class T>
void reference_write_members(ReferenceTextWriter& writer, const T& record, bool& first) {
    using namespace json::detail;
    // The fold over the comma operator runs left to right, so members come out in table order.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             using E = Entry<T, I>;
             if constexpr (IsEmbedded<E>::value) {
                 // An embedded record adds its members to the enclosing object, without braces or
                 // a name. Sharing `first` keeps the commas right across the border, even when the
                 // embedded part writes nothing.
                 reference_write_members(writer, record.*E::pointer, first);
             } else {
                 const auto& f = std::get<I>(table<T>());
                 // A member with any other setting is left out together with its name.
                 if (f.written == json::Written::always) {
                     writer.plain_member_name(f.name, first);
                     reference_write(writer, record.*E::pointer);
                 }
             }
         }()),
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
}

template <class T>
requires std::is_integral_v<T>
struct ReferenceCodec<T> {
    static void write(ReferenceTextWriter& writer, T value) {
        // `bool` is an integral, unsigned type, so it must be caught first or true would be
        // written as 1.
        if constexpr (std::is_same_v<T, bool>) {
            writer.boolean(value);
        } else if constexpr (std::is_signed_v<T>) {
            writer.integer(value);
        } else {
            writer.unsigned_integer(value);
        }
    }
};

template <>
struct ReferenceCodec<std::string> {
    static void write(ReferenceTextWriter& writer, const std::string& value) { writer.string(value); }
};

template <>
struct ReferenceCodec<json::JsonValue> {
    static void write(ReferenceTextWriter& writer, const json::JsonValue& value) { writer.value(value); }
};

template <class T>
struct ReferenceCodec<std::optional<T>> {
    static void write(ReferenceTextWriter& writer, const std::optional<T>& value) {
        if (value) {
            reference_write(writer, *value);
        } else {
            // An empty optional still writes a value, because the member name before it is already
            // in the text.
            writer.null();
        }
    }
};

template <class T>
struct ReferenceCodec<std::vector<T>> {
    static void write(ReferenceTextWriter& writer, const std::vector<T>& value) {
        writer.raw('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) writer.raw(',');
            first = false;
            reference_write(writer, element);
        }
        writer.raw(']');
    }
};

template <class T>
struct ReferenceCodec<std::map<std::string, T>> {
    static void write(ReferenceTextWriter& writer, const std::map<std::string, T>& value) {
        writer.raw('{');
        bool first = true;
        // Members follow the map's sorted key order, and keys are escaped because they are data.
        for (const auto& [key, element] : value) {
            writer.member_name(key, first);
            reference_write(writer, element);
        }
        writer.raw('}');
    }
};

// A record shared between the store's versions is written as the record it holds.
template <class T>
struct ReferenceCodec<CopyOnWrite<T>> {
    static void write(ReferenceTextWriter& writer, const CopyOnWrite<T>& value) { reference_write(writer, *value); }
};

template <json::MappedEnum E>
struct ReferenceCodec<E> {
    static void write(ReferenceTextWriter& writer, E value) { writer.string(json::Codec<E>::name_of(value)); }
};

template <json::MappedRecord T>
struct ReferenceCodec<T> {
    static void write(ReferenceTextWriter& writer, const T& value) {
        // The braces are written here and not in `reference_write_members`, which also serves
        // embedded records.
        writer.raw('{');
        bool first = true;
        reference_write_members(writer, value, first);
        writer.raw('}');
    }
};

// Compact text of `value` into `out`, as the writer of before wrote it.
template <class T>
void reference_write_text(std::string& out, const T& value) {
    // Text already in `out` is kept; the new text is appended after it.
    ReferenceTextWriter writer(out);
    reference_write(writer, value);
}

}  // namespace quorvane::bench
