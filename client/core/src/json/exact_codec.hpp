/*
 * Reads and writes mapped types through one Codec per type, each with a reader for text, a reader
 * for parsed values, a writer and a conversion to JsonValue. read_text_exact and read_value start
 * at the outermost type, and the codecs recurse into members and elements through the record's
 * compile-time table. Failures return as Status; enclosing containers add path segments as the
 * error passes them. The text readers of lists, maps and records call enter before consuming the
 * opening bracket and leave before the closing one. A failed read may leave its output partly
 * filled, which the two entry functions wipe.
 */
#pragma once
// The exact codec of every mapped type: it reads JSON text through PullReader, or a value already parsed,
// with the error, its place and its path that the text earns, and writes the type (json/record_writer.hpp
// walks a record's members). Scalars, optionals, lists, maps, enumerations and records.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_error.hpp"
#include "json/json_value.hpp"
#include "json/pull_reader.hpp"
#include "json/record_members.hpp"
#include "json/record_writer.hpp"
#include "json/value_wipe.hpp"

namespace quorvane::json {

namespace detail {

inline std::string struct_expectation(std::string_view record) { return "struct " + std::string(record); }
// "struct Tombstone with 2 elements"; a record of one member is counted in the singular.
inline std::string struct_length_expectation(std::string_view record, std::size_t members) {
    return "struct " + std::string(record) + " with " + std::to_string(members) +
           (members == 1 ? " element" : " elements");
}

// A parsed value has no position in a text, so the error starts without a place and with an empty
// path, which with_path extends.
inline JsonError value_error(std::string message) { return JsonError{std::move(message), std::nullopt, {}}; }
inline std::unexpected<JsonError> value_fail(std::string message) {
    return std::unexpected(value_error(std::move(message)));
}

// Appends, so the path is built from the inside out: a fault in `name` of element 3 of `accounts`
// collects "name", then 3, then "accounts". A successful status passes through unchanged.
inline Status with_path(Status status, PathSegment segment) {
    if (!status) status.error().path.push_back(std::move(segment));
    return status;
}

// "unknown field `x`, expected `kind` or `id`" / "…, expected one of `name`, `data`, `accounts`".
template <class T>
std::string unknown_field_message(std::string_view key) {
    std::vector<std::string_view> names;
    // Entries with an empty name are left out first, because the number of remaining names picks
    // the wording below.
    for (std::string_view name : member_names<T>) {
        if (!name.empty()) names.push_back(name);
    }
    // Appended piece by piece: GCC 12 misreads a literal joined to a temporary string as overlapping copies.
    auto quoted = [](std::string& out, std::string_view name) { out.append("`").append(name).append("`"); };
    std::string message = "unknown field ";
    quoted(message, key);
    message += ", expected ";
    if (names.empty()) {
        message += "there are no fields";
    } else if (names.size() == 2) {
        quoted(message, names[0]);
        message += " or ";
        quoted(message, names[1]);
    } else {
        // A single name gets neither "or" nor "one of": the message ends with "expected `id`".
        if (names.size() > 2) message += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) message += ", ";
            quoted(message, names[i]);
        }
    }
    return message;
}

// An embedded entry has no single JSON value of its own, so it succeeds without reading. It still
// needs a function here, because the table in read_member holds one for each index.
template <class T, class Source, std::size_t I>
Status read_member_at(Source& source, T& out) {
    if constexpr (IsEmbedded<Entry<T, I>>::value) {
        return {};
    } else {
        using F = Entry<T, I>;
        return Codec<typename F::Type>::read(source, out.*F::pointer);
    }
}

// Reads the member at `index` of the table of T from the source (the text reader or a parsed value).
template <class T, class Source>
Status read_member(std::size_t index, Source& source, T& out) {
    // Turns an index known only at run time into a call with the member's static type. The index
    // is not checked against the table size, so callers must first sort out the npos that
    // find_member gives for an unknown name.
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Status (*)(Source&, T&), sizeof...(I)>{&read_member_at<T, Source, I>...};
    }
    (std::make_index_sequence<table_size<T>>{});
    return readers[index](source, out);
}

// The first member absent from an object that may not be: its name, or empty.
template <class T, std::size_t N>
std::string_view first_missing(const std::bitset<N>& seen) {
    // The fold over || stops at the first lambda that returns true, so the name reported is the
    // first in table order, whatever the order in the JSON. Embedded entries are passed over here;
    // read_from_members checks their members.
    std::string_view missing;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             if constexpr (!IsEmbedded<Entry<T, I>>::value) {
                 const auto& f = std::get<I>(table<T>());
                 if (!seen[I] && f.required_in_object()) {
                     missing = f.name;
                     return true;
                 }
             }
             return false;
         }()) ||
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
    return missing;
}

// A member set aside may give an enumeration's one-member object an empty object for its value
// ({"site":{}}); it then reads as the unit value, like null.
inline std::optional<JsonValue> unit_variant_form(const JsonValue& value) {
    // The size is tested before begin() is used, since an empty object has no first member. An
    // object with two members, or one whose inner object is not empty, gives nothing, and the
    // caller then reads the value as it stands.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_object() && value.begin().value().empty()) {
        return JsonValue::object({{value.begin().key(), nullptr}});
    }
    return std::nullopt;
}

// Members set aside for the embedded records, (name, value) in the order met. Their texts are wiped when
// they are dropped: the record took its copies, and a value may be a secret (the password of a request).
struct SetAside : std::vector<std::pair<std::string, JsonValue>> {
    // Copying is deleted, and no move is declared either, so the collected texts keep one owner
    // whose destructor wipes them.
    SetAside() = default;
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
    ~SetAside() {
        for (auto& [name, value] : *this) {
            wipe_text_buffer(name);
            wipe_value_texts(value);
        }
    }
};

// A record whose members are read from members set aside (name, value) in the order met.
template <class T>
Status read_from_members(const std::vector<std::pair<std::string, JsonValue>>& members, T& out) {
    // The embedded record gets a flat list of members and has no further list to pass down, so
    // nesting stops at one level.
    static_assert(!has_embedded<T>, "an embedded record cannot embed another");
    std::bitset<table_size<T>> seen;
    for (const auto& [name, value] : members) {
        std::size_t index = find_member<T>(name);
        // The list is shared by all embedded records of the outer one, so a name unknown here may
        // belong to another and is not an error.
        if (index == std::string_view::npos) continue;
        // Text can repeat a name, and read_object sets each occurrence aside without comparing
        // them, so duplicates are caught only here.
        if (seen[index]) return value_fail(duplicate_field_message(name));
        auto unit_form = unit_variant_form(value);
        if (auto status = read_member(index, unit_form ? *unit_form : value, out); !status) return status;
        seen[index] = true;
    }
    if (auto missing = first_missing<T>(seen); !missing.empty()) return value_fail(missing_field_message(missing));
    return {};
}

// Each embedded record is given the complete list, in table order, until one fails. A name known
// to two of them is therefore read into both.
template <class T>
Status read_embedded(const std::vector<std::pair<std::string, JsonValue>>& members, T& out) {
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             if constexpr (IsEmbedded<Entry<T, I>>::value) {
                 using E = Entry<T, I>;
                 status = read_from_members(members, out.*E::pointer);
                 return !status;
             }
             return false;
         }()) ||
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
    return status;
}

// Reads an object in one pass. Known members go straight into `out`; unknown ones are refused, set
// aside for embedded records or skipped, depending on the traits of T. Absent members and embedded
// records can be judged only after the closing brace, when the whole object has been seen.
template <class T>
Status read_object(PullReader& reader, T& out) {
    if (auto status = reader.enter(); !status) return status;
    reader.advance();
    std::bitset<table_size<T>> seen;
    SetAside set_aside;
    bool first = true;
    // The table index after the last match, handed to find_member as the likely place of the next
    // name when members come in table order. An unknown member leaves it unchanged.
    std::size_t guess = 0;
    for (;;) {
        auto more = reader.next_member(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto key = reader.read_key();
        if (!key) return std::unexpected(key.error());
        std::size_t index = find_member<T>(*key, guess);
        // Refused right after the name, before its colon or value is read, so a later syntax error
        // in that member cannot be reported instead.
        if constexpr (refuses_unknown_members<T>) {
            if (index == std::string_view::npos) return reader.fail(unknown_field_message<T>(*key));
        }
        if (index == std::string_view::npos) {
            if constexpr (has_embedded<T>) {
                // The key is copied before read_value runs, because decoding strings inside the
                // value may overwrite the text the key refers to. The copy also serves as the path
                // segment on failure.
                std::string name(*key);
                if (auto status = reader.member_colon(); !status) return status;
                auto value = reader.read_value();
                if (!value) return with_path(std::unexpected(value.error()), std::move(name));
                set_aside.emplace_back(std::move(name), std::move(*value));
            } else {
                if (auto status = reader.member_colon(); !status) return status;
                // The name stays valid: skipping decodes no string.
                if (auto status = reader.skip_value(); !status) return with_path(status, std::string(*key));
            }
            continue;
        }
        if (seen[index]) {
            // The message is built while the key is still at hand. The whitespace behind the name
            // is then skipped, so the error's place is the next character rather than the end of
            // the name.
            std::string message = duplicate_field_message(*key);
            reader.peek_after_whitespace();
            return reader.fail(std::move(message));
        }
        if (auto status = reader.member_colon(); !status) return status;
        if (auto status = read_member(index, reader, out); !status) {
            return with_path(status, std::string(name_at<T>(index)));
        }
        // Marked only after a successful read. A member whose value is null also counts as seen,
        // so first_missing reports absence and not null.
        seen[index] = true;
        guess = index + 1;
    }
    reader.leave();
    if (auto status = reader.end_object(); !status) return status;
    // Checked after end_object, so a malformed end of the object is reported before a missing
    // member.
    if (auto missing = first_missing<T>(seen); !missing.empty()) {
        return reader.fail(missing_field_message(missing));
    }
    if constexpr (has_embedded<T>) {
        // Faults found only now stand at the place right behind the closing brace.
        if (auto status = read_embedded(set_aside, out); !status) {
            // Only the message is kept. The embedded error comes from a parsed value without a
            // place, so fail gives it the reader's current one, and the path inside the set-aside
            // value is dropped.
            return reader.fail(std::move(status.error().message));
        }
    }
    return {};
}

// Reads a record written as an array, where position replaces name: element 0 goes to the first
// table entry, and so on. Every entry must therefore be a plain member, which is why the record
// codec calls this only for types without embedded records.
template <class T>
Status read_array(PullReader& reader, T& out) {
    if (auto status = reader.enter(); !status) return status;
    reader.advance();
    bool first = true;
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             using F = Entry<T, I>;
             const auto& f = std::get<I>(table<T>());
             auto more = reader.next_element(first);
             if (!more) {
                 status = std::unexpected(more.error());
                 return true;
             }
             if (*more) {
                 // The path segment is the index, not the member's name, since the text shows only
                 // a position.
                 status = with_path(Codec<typename F::Type>::read(reader, out.*F::pointer), I);
                 return !status;
             }
             if (f.required_in_array()) {
                 // The closing bracket is consumed before the fault gets its place.
                 reader.leave();
                 if (auto end = reader.end_array(); !end) {
                     status = end;
                 } else {
                     status = reader.fail(
                         invalid_length_message(I, struct_length_expectation(Record<T>::name, field_count<T>)));
                 }
                 return true;
             }
             return false;
         }()) ||
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
    if (!status) return status;
    // Elements beyond the table have not been read at this point, so it is end_array that meets
    // them.
    reader.leave();
    return reader.end_array();
}

template <class T>
Status read_object_value(const JsonValue& object, T& out) {
    // Used only to find absent members; unlike read_object, this loop does not look for repeated
    // names.
    std::bitset<table_size<T>> seen;
    SetAside set_aside;
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::size_t index = find_member<T>(it.key());
        if constexpr (refuses_unknown_members<T>) {
            if (index == std::string_view::npos) return value_fail(unknown_field_message<T>(it.key()));
        }
        if (index == std::string_view::npos) {
            // Without embedded records an unknown member is dropped silently here, unless T
            // refuses unknown members, which was decided above.
            if constexpr (has_embedded<T>) set_aside.emplace_back(it.key(), it.value());
            continue;
        }
        if (auto status = read_member(index, it.value(), out); !status) return with_path(status, it.key());
        seen[index] = true;
    }
    if (auto missing = first_missing<T>(seen); !missing.empty()) return value_fail(missing_field_message(missing));
    if constexpr (has_embedded<T>) return read_embedded(set_aside, out);
    return {};
}

// The counterpart of read_array for parsed values, with the same positional rule. Here the length
// is known in advance, so a surplus can be tested with a plain comparison.
template <class T>
Status read_array_value(const JsonValue& array, T& out) {
    constexpr std::size_t members = field_count<T>;
    Status status;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             using F = Entry<T, I>;
             const auto& f = std::get<I>(table<T>());
             if (I < array.size()) {
                 status = with_path(Codec<typename F::Type>::read(array[I], out.*F::pointer), I);
                 return !status;
             }
             if (f.required_in_array()) {
                 status = value_fail(invalid_length_message(I, struct_length_expectation(Record<T>::name, members)));
                 return true;
             }
             return false;
         }()) ||
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
    if (!status) return status;
    // Tested last, so an error in one of the first elements is reported before the surplus. Four
    // elements for three members give length 4.
    if (array.size() > members) return value_fail(invalid_length_message(array.size(), "fewer elements in array"));
    return {};
}

}  // namespace detail

// --- scalar codecs

namespace detail {

// The two integer types: a JSON number without fraction or exponent that fits the type. Anything else
// that is a number is an invalid type ("floating point …"), a whole number out of range an invalid value.
template <class T>
struct IntegerCodec {
    // The type name put into error messages. It depends only on signedness, which suffices because
    // the codec is used for the two 64-bit types alone.
    static constexpr std::string_view expectation = std::is_signed_v<T> ? "i64" : "u64";

    // Sets `out` when the whole number fits T.
    static bool assign(std::uint64_t value, T& out) {
        if constexpr (std::is_signed_v<T>) {
            // The largest value accepted for int64_t is 9223372036854775807; one more would turn
            // negative in the cast below.
            if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        }
        out = static_cast<T>(value);
        return true;
    }
    static bool assign(std::int64_t value, T& out) {
        if constexpr (!std::is_signed_v<T>) {
            // Tested before the cast, which would turn -1 into 18446744073709551615.
            if (value < 0) return false;
        }
        out = static_cast<T>(value);
        return true;
    }

    static Status read(PullReader& reader, T& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        // Only a minus sign or a digit can begin a JSON number, so anything else is refused as a
        // wrong type before read_number is called.
        if (c != '-' && (c < '0' || c > '9')) return std::unexpected(reader.invalid_type(expectation));
        auto number = reader.read_number();
        if (!number) return std::unexpected(number.error());
        // The kind describes the number that was read and not T, so both integer kinds are tried
        // against either type. A floating number leaves the switch and is refused as a wrong type.
        switch (number->kind) {
            case Number::Kind::unsigned_integer:
                if (assign(number->unsigned_value, out)) return {};
                return reader.fail(invalid_value_message(describe_unsigned(number->unsigned_value), expectation));
            case Number::Kind::signed_integer:
                if (assign(number->signed_value, out)) return {};
                return reader.fail(invalid_value_message(describe_integer(number->signed_value), expectation));
            case Number::Kind::floating: break;
        }
        return reader.fail(invalid_type_message(describe_float(number->float_value), expectation));
    }
    static Status read(const JsonValue& value, T& out) {
        // The unsigned case comes first, so a number held as unsigned is never fetched through
        // int64_t, where a value above 9223372036854775807 would not fit.
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (assign(number, out)) return {};
            return value_fail(invalid_value_message(describe_unsigned(number), expectation));
        }
        if (value.is_number_integer()) {
            auto number = value.get<std::int64_t>();
            if (assign(number, out)) return {};
            return value_fail(invalid_value_message(describe_integer(number), expectation));
        }
        return value_fail(invalid_type_message(describe_value(value), expectation));
    }
    template <class Writer>
    static void write(Writer& writer, T value) {
        if constexpr (std::is_signed_v<T>) {
            writer.integer(value);
        } else {
            writer.unsigned_integer(value);
        }
    }
    static JsonValue to_value(T value) { return JsonValue(value); }
};

}  // namespace detail

template <>
struct Codec<std::int64_t> : detail::IntegerCodec<std::int64_t> {};
// From 0 to 18446744073709551615.
template <>
struct Codec<std::uint64_t> : detail::IntegerCodec<std::uint64_t> {};

namespace detail {

// An unsigned member narrower than 64 bits (a version byte, a port): read as u64, then held to its range.
template <class T, const char* Expectation>
struct NarrowUnsignedCodec {
    // The value passes two checks, and the message tells which one failed: -1 for a port is
    // refused with the expectation "u64", while 70000 passes the first check and is refused with
    // "u16".
    static Status read(PullReader& reader, T& out) {
        std::uint64_t wide = 0;
        if (auto status = Codec<std::uint64_t>::read(reader, wide); !status) return status;
        if (wide > std::numeric_limits<T>::max())
            return reader.fail(invalid_value_message(describe_unsigned(wide), Expectation));
        out = static_cast<T>(wide);
        return {};
    }
    static Status read(const JsonValue& value, T& out) {
        std::uint64_t wide = 0;
        if (auto status = Codec<std::uint64_t>::read(value, wide); !status) return status;
        if (wide > std::numeric_limits<T>::max())
            return value_fail(invalid_value_message(describe_unsigned(wide), Expectation));
        out = static_cast<T>(wide);
        return {};
    }
    template <class Writer>
    static void write(Writer& writer, T value) {
        writer.unsigned_integer(value);
    }
    static JsonValue to_value(T value) { return JsonValue(static_cast<std::uint64_t>(value)); }
};

// Named arrays, because a string literal cannot be a template argument; these have static storage
// and can stand for the const char* parameter.
inline constexpr char u8_expectation[] = "u8";
inline constexpr char u16_expectation[] = "u16";

}  // namespace detail

// From 0 to 255.
template <>
struct Codec<std::uint8_t> : detail::NarrowUnsignedCodec<std::uint8_t, detail::u8_expectation> {};
// From 0 to 65535.
template <>
struct Codec<std::uint16_t> : detail::NarrowUnsignedCodec<std::uint16_t, detail::u16_expectation> {};

template <>
struct Codec<std::string> {
    static Status read(PullReader& reader, std::string& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        if (c != '"') return std::unexpected(reader.invalid_type("a string"));
        // The opening quote was only peeked at, so read_string still finds it and handles the
        // whole string.
        return reader.read_string(out);
    }
    static Status read(const JsonValue& value, std::string& out) {
        if (!value.is_string()) return detail::value_fail(invalid_type_message(describe_value(value), "a string"));
        out = value.get_ref<const std::string&>();
        return {};
    }
    template <class Writer>
    static void write(Writer& writer, const std::string& value) {
        writer.string(value);
    }
    static JsonValue to_value(const std::string& value) { return JsonValue(value); }
};

template <>
struct Codec<bool> {
    static Status read(PullReader& reader, bool& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        if (c == 't' || c == 'f') {
            // The first letter decides the value and is consumed; the rest of the word must then
            // follow. `out` is set before that check, so a text such as "tru" fails with `out`
            // already changed.
            reader.advance();
            out = c == 't';
            return reader.expect_literal_rest(out ? "rue" : "alse");
        }
        return std::unexpected(reader.invalid_type("a boolean"));
    }
    static Status read(const JsonValue& value, bool& out) {
        if (!value.is_boolean()) return detail::value_fail(invalid_type_message(describe_value(value), "a boolean"));
        out = value.get<bool>();
        return {};
    }
    template <class Writer>
    static void write(Writer& writer, bool value) {
        writer.boolean(value);
    }
    static JsonValue to_value(bool value) { return JsonValue(value); }
};

// Takes whatever value comes next, including null, without a check of its type.
template <>
struct Codec<JsonValue> {
    static Status read(PullReader& reader, JsonValue& out) {
        auto value = reader.read_value();
        if (!value) return std::unexpected(value.error());
        out = std::move(*value);
        return {};
    }
    static Status read(const JsonValue& value, JsonValue& out) {
        out = value;
        return {};
    }
    template <class Writer>
    static void write(Writer& writer, const JsonValue& value) {
        writer.value(value);
    }
    static JsonValue to_value(const JsonValue& value) { return value; }
};

template <class T>
struct Codec<std::optional<T>> {
    static Status read(PullReader& reader, std::optional<T>& out) {
        // No other JSON value begins with n, so one character decides. The end of the text is not
        // handled here: it falls through to the codec of T, which reports it. For an optional
        // JsonValue, null gives an empty optional and not a JSON null.
        if (reader.peek_after_whitespace() == 'n') {
            reader.advance();
            out.reset();
            return reader.expect_literal_rest("ull");
        }
        // Starts from a fresh T, so nothing of an earlier value survives in members the JSON
        // leaves out.
        out.emplace();
        return Codec<T>::read(reader, *out);
    }
    static Status read(const JsonValue& value, std::optional<T>& out) {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        out.emplace();
        return Codec<T>::read(value, *out);
    }
    template <class Writer>
    static void write(Writer& writer, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(writer, *value);
        } else {
            writer.null();
        }
    }
    static JsonValue to_value(const std::optional<T>& value) {
        return value ? Codec<T>::to_value(*value) : JsonValue(nullptr);
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static Status read(PullReader& reader, std::vector<T>& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        if (c != '[') return std::unexpected(reader.invalid_type("a sequence"));
        // `out` is cleared only after the type check and enter have succeeded; a refusal before
        // that leaves the old elements in place.
        if (auto status = reader.enter(); !status) return status;
        reader.advance();
        out.clear();
        bool first = true;
        for (;;) {
            auto more = reader.next_element(first);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            // The element is added first and read in place. This saves a copy, and after a failure
            // the half-read element is still inside `out`, where the caller's wipe can reach it.
            out.emplace_back();
            if (auto status = Codec<T>::read(reader, out.back()); !status) {
                return detail::with_path(status, out.size() - 1);
            }
        }
        reader.leave();
        return reader.end_array();
    }
    static Status read(const JsonValue& value, std::vector<T>& out) {
        if (!value.is_array()) return detail::value_fail(invalid_type_message(describe_value(value), "a sequence"));
        out.clear();
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            out.emplace_back();
            if (auto status = Codec<T>::read(value[i], out.back()); !status) return detail::with_path(status, i);
        }
        return {};
    }
    template <class Writer>
    static void write(Writer& writer, const std::vector<T>& value) {
        writer.raw('[');
        bool first = true;
        const std::size_t count = value.size();
        for (std::size_t i = 0; i < count; ++i) {
            // Affects speed only: the texts of a record some places ahead are requested from
            // memory while the current one is written. It applies to records going to the
            // TextWriter, and the bound keeps the index inside the vector.
            if constexpr (MappedRecord<T> && std::is_same_v<Writer, TextWriter>) {
                if (i + detail::prefetch_records_ahead < count) {
                    detail::prefetch_texts(value[i + detail::prefetch_records_ahead]);
                }
            }
            if (!first) writer.raw(',');
            first = false;
            Codec<T>::write(writer, value[i]);
        }
        writer.raw(']');
    }
    static JsonValue to_value(const std::vector<T>& value) {
        JsonValue array = JsonValue::array();
        for (const auto& element : value) array.push_back(Codec<T>::to_value(element));
        return array;
    }
};

// A JSON object whose member names are the keys; a key given twice keeps the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
    static Status read(PullReader& reader, std::map<std::string, T>& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        if (c != '{') return std::unexpected(reader.invalid_type("a map"));
        if (auto status = reader.enter(); !status) return status;
        reader.advance();
        out.clear();
        bool first = true;
        for (;;) {
            auto more = reader.next_member(first);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            auto key = reader.read_key();
            if (!key) return std::unexpected(key.error());
            // Copied because reading the value may reuse the storage behind the key, and the name
            // is needed afterwards for the entry or for the error path.
            std::string name(*key);
            if (auto status = reader.member_colon(); !status) return status;
            // Each value is read into a new T and then assigned whole, so a repeated key replaces
            // the earlier value instead of merging members into it.
            T value{};
            if (auto status = Codec<T>::read(reader, value); !status) return detail::with_path(status, name);
            out.insert_or_assign(std::move(name), std::move(value));
        }
        reader.leave();
        return reader.end_object();
    }
    static Status read(const JsonValue& value, std::map<std::string, T>& out) {
        if (!value.is_object()) return detail::value_fail(invalid_type_message(describe_value(value), "a map"));
        out.clear();
        for (auto it = value.begin(); it != value.end(); ++it) {
            T element{};
            if (auto status = Codec<T>::read(it.value(), element); !status) return detail::with_path(status, it.key());
            out.insert_or_assign(it.key(), std::move(element));
        }
        return {};
    }
    template <class Writer>
    static void write(Writer& writer, const std::map<std::string, T>& value) {
        writer.raw('{');
        bool first = true;
        // std::map iterates in key order, so the members come out sorted by name and not in the
        // order in which they were read.
        for (const auto& [key, element] : value) {
            writer.member_name(key, first);
            Codec<T>::write(writer, element);
        }
        writer.raw('}');
    }
    static JsonValue to_value(const std::map<std::string, T>& value) {
        JsonValue object = JsonValue::object();
        for (const auto& [key, element] : value) object[key] = Codec<T>::to_value(element);
        return object;
    }
};

// --- enumerations: a string holding the value's name, or a one-member object {"name": null}

template <MappedEnum E>
struct Codec<E> {
    // The position of a name is the numeric value of its enumerator, in both directions. The
    // enumerators must therefore count up from 0 without gaps, in the order of this list;
    // reordering one without the other changes what the JSON means.
    static constexpr auto& names = Enum<E>::names;

    static std::optional<E> find(std::string_view text) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text) return static_cast<E>(i);
        }
        return std::nullopt;
    }
    static std::string unknown(std::string_view text) {
        return unknown_variant_message(text, names.data(), names.size());
    }

    // Accepts "site" or {"site": null}. The object form is parsed by hand, token by token, so that
    // each deviation gets its own message and place. `out` is assigned only once the whole form
    // has been accepted, so a refused text leaves it as it was.
    static Status read(PullReader& reader, E& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        if (c == '"') {
            // The text is only compared with the names, so the key reader serves here as well and
            // no separate string has to be filled.
            auto text = reader.read_key();
            if (!text) return std::unexpected(text.error());
            auto value = find(*text);
            if (!value) return reader.fail(unknown(*text));
            out = *value;
            return {};
        }
        if (c != '{') return reader.peek_fail("expected value");
        if (auto status = reader.enter(); !status) return status;
        reader.advance();
        int name_start = reader.peek_after_whitespace();
        if (name_start < 0) return reader.eof_value();
        // An empty object and a name that is not a string get different messages, so the closing
        // brace is tested before the quote.
        if (name_start == '}') return reader.peek_fail("expected value");
        if (name_start != '"') return reader.peek_fail("key must be a string");
        auto text = reader.read_key();
        if (!text) return std::unexpected(text.error());
        auto value = find(*text);
        // The name is judged before the colon and the value are read, so an unknown name is
        // reported even if its value is wrong too.
        if (!value) return reader.fail(unknown(*text));
        if (auto status = reader.member_colon(); !status) return status;
        int unit = reader.peek_after_whitespace();
        if (unit < 0) return reader.eof_value();
        if (unit != 'n') return std::unexpected(reader.invalid_type("unit"));
        reader.advance();
        if (auto status = reader.expect_literal_rest("ull"); !status) return status;
        int end = reader.peek_after_whitespace();
        // Exactly one member is allowed. A comma, and with it a second member, is refused here
        // just like any other stray character.
        if (end != '}') return reader.fail(end < 0 ? "EOF while parsing an object" : "expected value");
        reader.advance();
        reader.leave();
        out = *value;
        return {};
    }
    static Status read(const JsonValue& value, E& out) {
        const std::string* text = nullptr;
        if (value.is_string()) {
            text = &value.get_ref<const std::string&>();
        } else if (value.is_object()) {
            // The size is checked before begin() is used, which keeps the empty object out as well
            // as objects with several members.
            if (value.size() != 1) return detail::value_fail(invalid_value_message("map", "map with a single key"));
            text = &value.begin().key();
        } else {
            return detail::value_fail(invalid_type_message(describe_value(value), "string or map"));
        }
        auto found = find(*text);
        if (!found) return detail::value_fail(unknown(*text));
        // Checked after the lookup, so {"other": 1} with an unknown name is reported as an unknown
        // variant and not as a wrong type.
        if (value.is_object() && !value.begin().value().is_null()) {
            return detail::value_fail(invalid_type_message(describe_value(value.begin().value()), "unit"));
        }
        out = *found;
        return {};
    }
    // `value` must be one of the named enumerators, since it is used directly as the index.
    static std::string_view name_of(E value) { return names[static_cast<std::size_t>(value)]; }
    template <class Writer>
    static void write(Writer& writer, E value) {
        writer.string(name_of(value));
    }
    static JsonValue to_value(E value) { return JsonValue(std::string(name_of(value))); }
};

// --- records

template <MappedRecord T>
struct Codec<T> {
    static Status read(PullReader& reader, T& out) {
        int c = reader.peek_after_whitespace();
        if (c < 0) return reader.eof_value();
        if (c == '{') return detail::read_object(reader, out);
        // The array form is offered only without embedded records, whose members have no fixed
        // position. For a record that has them, an array falls through to the invalid type error.
        if constexpr (!detail::has_embedded<T>) {
            if (c == '[') return detail::read_array(reader, out);
        }
        return std::unexpected(reader.invalid_type(detail::struct_expectation(Record<T>::name)));
    }
    static Status read(const JsonValue& value, T& out) {
        if (value.is_object()) return detail::read_object_value(value, out);
        if constexpr (!detail::has_embedded<T>) {
            if (value.is_array()) return detail::read_array_value(value, out);
        }
        return detail::value_fail(
            invalid_type_message(describe_value(value), detail::struct_expectation(Record<T>::name)));
    }
    template <class Writer>
    static void write(Writer& writer, const T& value) {
        writer.raw('{');
        bool first = true;
        detail::write_members(writer, value, first);
        writer.raw('}');
    }
    static JsonValue to_value(const T& value) {
        JsonValue object = JsonValue::object();
        detail::members_to_value(value, object);
        return object;
    }
};

// Overwrites every text of a value before it is dropped (json/record_wipe.hpp, which record_mapping.hpp
// brings in).
template <class T>
void wipe_texts(T& value);

// Reads text through the exact reader alone: the value, or the error with its place and path. What a refused
// text had filled in is wiped: it may hold a secret (the password of a request refused for another member).
template <class T>
std::expected<T, JsonError> read_text_exact(std::string_view text, ReadOptions options = {}) {
    PullReader reader(text, options);
    T out{};
    auto status = Codec<T>::read(reader, out);
    // Text left over after a complete value also refuses the input. This is asked only when the
    // value was read without error, so the first error is the one returned.
    if (status) status = reader.end_of_text();
    if (!status) {
        wipe_texts(out);
        return std::unexpected(std::move(status.error()));
    }
    return out;
}

// Reads T from a value already parsed; errors carry no place. A refused value's part is wiped.
template <class T>
std::expected<T, JsonError> read_value(const JsonValue& value) {
    T out{};
    // The same wipe rule as in read_text_exact, but there is no end of text to check, since the
    // parsed value is complete in itself.
    if (auto status = Codec<T>::read(value, out); !status) {
        wipe_texts(out);
        return std::unexpected(std::move(status.error()));
    }
    return out;
}

}  // namespace quorvane::json
