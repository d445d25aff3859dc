#pragma once
// The fast pass of the record readers: the same member tables read through FastReader
// (json/fast_reader.hpp), which gives up at the first doubt and leaves the text to the exact codec
// (json/exact_codec.hpp) for the exact error.

#include <bitset>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/exact_codec.hpp"
#include "json/fast_reader.hpp"
#include "json/record_members.hpp"

namespace quorvane::json {

template <class T>
struct FastCodec;

namespace detail {

template <class T>
struct FastIntegerCodec {
    static bool read(FastReader& reader, T& out) {
        int c = reader.peek();
        if (c != '-' && (c < '0' || c > '9')) return false;
        std::uint64_t magnitude = 0;
        bool negative = false;
        if (!reader.read_integer(magnitude, negative)) return false;
        if (!negative) return IntegerCodec<T>::assign(magnitude, out);
        return IntegerCodec<T>::assign(static_cast<std::int64_t>(std::uint64_t{0} - magnitude), out);
    }
};

template <class T>
struct FastNarrowUnsignedCodec {
    static bool read(FastReader& reader, T& out) {
        std::uint64_t wide = 0;
        if (!FastIntegerCodec<std::uint64_t>::read(reader, wide) || wide > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(wide);
        return true;
    }
};

// A member name that text can hold only as its own bytes: plain ASCII without quotes or backslashes.
template <class T, std::size_t I>
constexpr bool plain_member_name() {
    constexpr std::string_view name = member_name<T, I>();
    if (name.empty()) return false;
    for (char c : name) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

// `,"name":`, what stands before the member at I when members come in declaration order.
template <class T, std::size_t I>
constexpr auto member_lead = [] {
    constexpr std::string_view name = member_name<T, I>();
    std::array<char, name.size() + 4> lead{};
    lead[0] = ',';
    lead[1] = '"';
    for (std::size_t i = 0; i < name.size(); ++i) lead[2 + i] = name[i];
    lead[name.size() + 2] = '"';
    lead[name.size() + 3] = ':';
    return lead;
}();

template <class T, std::size_t I>
bool fast_read_member_at(FastReader& reader, T& out) {
    if constexpr (IsEmbedded<Entry<T, I>>::value) {
        return false;  // an embedded entry has no name, so no key leads here
    } else {
        using F = Entry<T, I>;
        return FastCodec<typename F::Type>::read(reader, out.*F::pointer);
    }
}

template <class T>
bool fast_read_member(std::size_t index, FastReader& reader, T& out) {
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool (*)(FastReader&, T&), sizeof...(I)>{&fast_read_member_at<T, I>...};
    }
    (std::make_index_sequence<table_size<T>>{});
    return readers[index](reader, out);
}

// Reads members while they come in declaration order, each known by its lead at once, and returns how
// many it read; it stops at the first member that is not the next of the table. `failed` when one of them
// could not be read.
template <class T>
std::size_t fast_read_in_order(FastReader& reader, T& out, bool& failed) {
    std::size_t count = 0;
    bool going = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             if (!going) return;
             if constexpr (!plain_member_name<T, I>()) {
                 going = false;
             } else {
                 using F = Entry<T, I>;
                 constexpr auto& lead = member_lead<T, I>;
                 constexpr std::size_t from = I == 0 ? 1 : 0;  // the first member follows the brace
                 if (!reader.take_bytes<lead.size() - from>(lead.data() + from)) {
                     going = false;
                 } else if (!FastCodec<typename F::Type>::read(reader, out.*F::pointer)) {
                     failed = true;
                     going = false;
                 } else {
                     ++count;
                 }
             }
         }()),
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
    return count;
}

// The object form with the exact reader's rules: unknown members passed over (or set aside for embedded
// records, or refused), repeated ones refused, absent ones by their Absent rule.
template <class T>
bool fast_read_object(FastReader& reader, T& out) {
    if (!reader.enter()) return false;
    reader.advance();
    bool failed = false;
    const std::size_t in_order = fast_read_in_order(reader, out, failed);
    if (failed) return false;
    std::bitset<table_size<T>> seen;
    for (std::size_t i = 0; i < in_order; ++i) seen[i] = true;
    SetAside set_aside;
    bool first = in_order == 0;
    std::size_t guess = in_order;
    for (;;) {
        int c = reader.peek();
        if (c == '}') break;
        if (!first) {
            if (c != ',') return false;
            reader.advance();
            c = reader.peek();
        }
        first = false;
        std::string_view key;
        if (c != '"' || !reader.read_key(key)) return false;
        std::size_t index = find_member<T>(key, guess);
        if (index == std::string_view::npos) {
            if constexpr (refuses_unknown_members<T>) {
                return false;
            } else if constexpr (has_embedded<T>) {
                std::string name(key);
                JsonValue value;
                if (!reader.colon() || !reader.read_value(value)) return false;
                set_aside.emplace_back(std::move(name), std::move(value));
            } else if (!reader.colon() || !reader.skip_value()) {
                return false;
            }
            continue;
        }
        if (seen[index] || !reader.colon() || !fast_read_member(index, reader, out)) return false;
        seen[index] = true;
        guess = index + 1;
    }
    reader.advance();
    reader.leave();
    if (!first_missing<T>(seen).empty()) return false;
    if constexpr (has_embedded<T>) {
        if (!read_embedded(set_aside, out)) return false;
    }
    return true;
}

}  // namespace detail

template <>
struct FastCodec<std::int64_t> : detail::FastIntegerCodec<std::int64_t> {};
template <>
struct FastCodec<std::uint64_t> : detail::FastIntegerCodec<std::uint64_t> {};
template <>
struct FastCodec<std::uint8_t> : detail::FastNarrowUnsignedCodec<std::uint8_t> {};
template <>
struct FastCodec<std::uint16_t> : detail::FastNarrowUnsignedCodec<std::uint16_t> {};

template <>
struct FastCodec<std::string> {
    static bool read(FastReader& reader, std::string& out) { return reader.peek() == '"' && reader.read_string(out); }
};

template <>
struct FastCodec<bool> {
    static bool read(FastReader& reader, bool& out) {
        int c = reader.peek();
        out = c == 't';
        if (c == 't') return reader.take("true");
        return c == 'f' && reader.take("false");
    }
};

template <>
struct FastCodec<JsonValue> {
    static bool read(FastReader& reader, JsonValue& out) { return reader.read_value(out); }
};

template <class T>
struct FastCodec<std::optional<T>> {
    static bool read(FastReader& reader, std::optional<T>& out) {
        if (reader.peek() == 'n') {
            out.reset();
            return reader.take("null");
        }
        out.emplace();
        return FastCodec<T>::read(reader, *out);
    }
};

template <class T>
struct FastCodec<std::vector<T>> {
    static bool read(FastReader& reader, std::vector<T>& out) {
        if (reader.peek() != '[' || !reader.enter()) return false;
        reader.advance();
        out.clear();
        if (reader.peek() != ']') {
            for (;;) {
                if (!FastCodec<T>::read(reader, out.emplace_back())) return false;
                int c = reader.peek();
                if (c == ']') break;
                if (c != ',') return false;
                reader.advance();
            }
        }
        reader.advance();
        reader.leave();
        return true;
    }
};

template <class T>
struct FastCodec<std::map<std::string, T>> {
    static bool read(FastReader& reader, std::map<std::string, T>& out) {
        if (reader.peek() != '{' || !reader.enter()) return false;
        reader.advance();
        out.clear();
        if (reader.peek() != '}') {
            for (;;) {
                std::string_view key;
                if (reader.peek() != '"' || !reader.read_key(key)) return false;
                std::string name(key);
                T value{};
                if (!reader.colon() || !FastCodec<T>::read(reader, value)) return false;
                out.insert_or_assign(std::move(name), std::move(value));
                int c = reader.peek();
                if (c == '}') break;
                if (c != ',') return false;
                reader.advance();
            }
        }
        reader.advance();
        reader.leave();
        return true;
    }
};

// The string form only; the one-member object form is left to the exact reader.
template <MappedEnum E>
struct FastCodec<E> {
    static bool read(FastReader& reader, E& out) {
        std::string_view text;
        if (reader.peek() != '"' || !reader.read_key(text)) return false;
        auto value = Codec<E>::find(text);
        if (!value) return false;
        out = *value;
        return true;
    }
};

// The object form only; the array form is left to the exact reader.
template <MappedRecord T>
struct FastCodec<T> {
    static bool read(FastReader& reader, T& out) {
        return reader.peek() == '{' && detail::fast_read_object(reader, out);
    }
};

// Reads text through the fast pass alone: true with `out` read when the text holds exactly one value that
// the exact reader would read to the same `out`; false when the exact reader has to look (`out` is then
// partly read and only fit to be dropped).
template <class T>
bool read_text_fast(std::string_view text, ReadOptions options, T& out) {
    FastReader reader(text, options);
    return FastCodec<T>::read(reader, out) && reader.at_end();
}

}  // namespace quorvane::json
