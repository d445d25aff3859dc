// The peer's mapping: simdjson On-Demand walks the text and fills the records, the member tables telling it
// which member a name fills (raw names compared with the table's, as simdjson advises for plain names). It
// reads the object form, the one the node sends, and gives simdjson's own error codes, none of the record
// reader's texts or places.

#include "simdjson_records.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"

namespace quorvane::bench {
namespace {

namespace ondemand = simdjson::ondemand;
using simdjson::error_code;

// Declared without a body, so a record member whose type has no specialization below stops the
// build instead of being skipped at run time.
template <class T>
struct Reader;

template <class T>
error_code read(ondemand::value value, T& out) {
    return Reader<T>::read(value, out);
}

// simdjson's typed getters do the checking here: text that is not a whole number, or does not fit
// the 64 bits, comes back as an error code.
template <>
struct Reader<std::int64_t> {
    static error_code read(ondemand::value value, std::int64_t& out) { return value.get_int64().get(out); }
};

template <>
struct Reader<std::uint64_t> {
    static error_code read(ondemand::value value, std::uint64_t& out) { return value.get_uint64().get(out); }
};

// Covers the narrower unsigned types; 64 bits have their own specialization above. The value is
// read wide and compared before the cast, because the cast alone would wrap: for a 16-bit member
// 70000 is above 65535 and gives NUMBER_OUT_OF_RANGE, where the cast would have stored 4464. On an
// error `out` keeps its old value.
template <class T>
requires(std::is_unsigned_v<T> && sizeof(T) < 8) struct Reader<T> {
    static error_code read(ondemand::value value, T& out) {
        std::uint64_t wide = 0;
        if (auto error = value.get_uint64().get(wide)) return error;
        if (wide > std::numeric_limits<T>::max()) return simdjson::NUMBER_OUT_OF_RANGE;
        out = static_cast<T>(wide);
        return simdjson::SUCCESS;
    }
};

// bool also counts as unsigned and small, but a full specialization is preferred to the
// constrained one above, so true and false are read as JSON booleans and not as numbers.
template <>
struct Reader<bool> {
    static error_code read(ondemand::value value, bool& out) { return value.get_bool().get(out); }
};

template <>
struct Reader<std::string> {
    static error_code read(ondemand::value value, std::string& out) {
        std::string_view text;
        if (auto error = value.get_string().get(text)) return error;
        // The view points into the parser's string buffer, which the next document overwrites, so
        // the record takes a copy.
        out.assign(text);
        return simdjson::SUCCESS;
    }
};

template <class T>
struct Reader<std::optional<T>> {
    static error_code read(ondemand::value value, std::optional<T>& out) {
        bool null = false;
        // Asking for null does not consume a value that is something else, so the same `value` can
        // still be read below.
        if (auto error = value.is_null().get(null)) return error;
        if (null) {
            out.reset();
            return simdjson::SUCCESS;
        }
        out.emplace();
        return Reader<T>::read(value, *out);
    }
};

// Old elements are dropped first, then each new one is built in place and filled. When an element
// fails, those before it and the half-filled last one stay in `out`, so the contents mean nothing
// after an error.
template <class T>
struct Reader<std::vector<T>> {
    static error_code read(ondemand::value value, std::vector<T>& out) {
        ondemand::array array;
        if (auto error = value.get_array().get(array)) return error;
        out.clear();
        for (auto element : array) {
            if (auto error = element.error()) return error;
            ondemand::value item = element.value_unsafe();
            out.emplace_back();
            if (auto error = Reader<T>::read(item, out.back())) return error;
        }
        return simdjson::SUCCESS;
    }
};

// The position of the text in the names is taken as the enumerator's value, so the table must
// follow the numbering of the enum from 0: a match at index 1 gives the enumerator with value 1. A
// string outside the table is reported as INCORRECT_TYPE.
template <json::MappedEnum E>
struct Reader<E> {
    static error_code read(ondemand::value value, E& out) {
        std::string_view text;
        if (auto error = value.get_string().get(text)) return error;
        const auto& names = json::Enum<E>::names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text) {
                out = static_cast<E>(i);
                return simdjson::SUCCESS;
            }
        }
        return simdjson::INCORRECT_TYPE;
    }
};

// Copies a value of free shape into a tree, calling itself for nested objects and arrays, so the
// stack grows with the depth of the text. Asking for the type only looks at the value; the getter
// in the chosen case then consumes it.
template <>
struct Reader<json::JsonValue> {
    static error_code read(ondemand::value value, json::JsonValue& out) {
        ondemand::json_type type;
        if (auto error = value.type().get(type)) return error;
        switch (type) {
            case ondemand::json_type::object: {
                out = json::JsonValue::object();
                ondemand::object object;
                if (auto error = value.get_object().get(object)) return error;
                for (auto member : object) {
                    if (auto error = member.error()) return error;
                    ondemand::field& field = member.value_unsafe();
                    std::string_view key;
                    // Keys of free-form objects can hold escapes, so they are unescaped here,
                    // unlike the record members' names, which are compared raw.
                    if (auto error = field.unescaped_key().get(key)) return error;
                    json::JsonValue element;
                    if (auto error = read(field.value(), element)) return error;
                    // Assignment through the key means that the last of several equal names wins.
                    out[std::string(key)] = std::move(element);
                }
                return simdjson::SUCCESS;
            }
            case ondemand::json_type::array: {
                out = json::JsonValue::array();
                ondemand::array array;
                if (auto error = value.get_array().get(array)) return error;
                for (auto element : array) {
                    if (auto error = element.error()) return error;
                    ondemand::value item = element.value_unsafe();
                    json::JsonValue read_item;
                    if (auto error = read(item, read_item)) return error;
                    out.push_back(std::move(read_item));
                }
                return simdjson::SUCCESS;
            }
            // The sign decides how an integer is held at the end: 5 arrives signed and is stored
            // again as unsigned, while -5 stays signed. A value above the signed range arrives
            // unsigned already; seen as a signed number it is negative, so the condition below
            // leaves it as it is.
            case ondemand::json_type::number: {
                ondemand::number number;
                if (auto error = value.get_number().get(number)) return error;
                switch (number.get_number_type()) {
                    case ondemand::number_type::signed_integer: out = number.get_int64(); break;
                    case ondemand::number_type::unsigned_integer: out = number.get_uint64(); break;
                    default: out = number.get_double(); break;
                }
                // Non-negative integers are held unsigned, as the project's reader holds them.
                if (out.is_number_integer() && out.get<std::int64_t>() >= 0) out = out.get<std::uint64_t>();
                return simdjson::SUCCESS;
            }
            case ondemand::json_type::string: {
                std::string text;
                if (auto error = Reader<std::string>::read(value, text)) return error;
                out = std::move(text);
                return simdjson::SUCCESS;
            }
            case ondemand::json_type::boolean: {
                bool flag = false;
                if (auto error = value.get_bool().get(flag)) return error;
                out = flag;
                return simdjson::SUCCESS;
            }
            case ondemand::json_type::null: {
                bool null = false;
                if (auto error = value.is_null().get(null)) return error;
                out = nullptr;
                return simdjson::SUCCESS;
            }
        }
        return simdjson::INCORRECT_TYPE;
    }
};

// Whether the raw (still escaped) member name is the name at I of the table of T; the name is a constant,
// so the comparison is compiled for its length.
template <class T, std::size_t I>
bool name_is(ondemand::raw_json_string key) {
    constexpr std::string_view name = json::detail::member_name<T, I>();
    // An empty name must never match: with zero bytes to compare, the test below would accept the
    // empty key "".
    if constexpr (name.empty()) {
        return false;
    } else {
        // The raw key starts just after its opening quote and runs on into the text. The closing
        // quote is looked for at the name's length first, so a longer key with the same beginning
        // fails: for the name "id", the key "identity" has 'e' at index 2. The look can pass the
        // end of a short key, which is one reason the text needs padding.
        return key.raw()[name.size()] == '"' && std::memcmp(key.raw(), name.data(), name.size()) == 0;
    }
}

// The index of the member named `key` in the table of T, trying `guess` (the one after the last match) first.
template <class T>
std::size_t find_member(ondemand::raw_json_string key, std::size_t guess) {
    constexpr std::size_t size = json::detail::table_size<T>;
    // One function pointer for each row of the table, so that an index known only at run time can
    // reach a comparison compiled for its own name.
    static constexpr auto comparers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool (*)(ondemand::raw_json_string), size>{&name_is<T, I>...};
    }
    (std::make_index_sequence<size>{});
    // When members arrive in table order, each is found with one comparison. After a match on the
    // last row the guess equals the table's size, hence the bound.
    if (guess < size && comparers[guess](key)) return guess;
    for (std::size_t i = 0; i < size; ++i) {
        if (comparers[i](key)) return i;
    }
    return std::string_view::npos;
}

template <class T, std::size_t I>
error_code read_member_at(ondemand::value value, T& out) {
    using F = json::detail::Entry<T, I>;
    // The reader array is built for every row, so an embedding row needs a function that compiles
    // too. The members inside it are filled by read_named, through that record's own table.
    if constexpr (json::detail::IsEmbedded<F>::value) {
        return simdjson::SUCCESS;
    } else {
        return Reader<typename F::Type>::read(value, out.*F::pointer);
    }
}

template <class T>
error_code read_member(std::size_t index, ondemand::value value, T& out) {
    constexpr std::size_t size = json::detail::table_size<T>;
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<error_code (*)(ondemand::value, T&), size>{&read_member_at<T, I>...};
    }
    (std::make_index_sequence<size>{});
    // The index is not checked: it has to be one that find_member returned, and not npos.
    return readers[index](value, out);
}

// Reads the member named `key` of T (or of a record T embeds); false when no table names it.
template <class T>
bool read_named(ondemand::raw_json_string key, std::size_t& guess, ondemand::value value, T& out, error_code& error) {
    std::size_t index = find_member<T>(key, guess);
    if (index != std::string_view::npos) {
        // Only a match in this record's own table moves the guess; a name found in an embedded
        // record leaves it where it was.
        guess = index + 1;
        error = read_member(index, value, out);
        return true;
    }
    bool found = false;
    // Visits the rows at compile time and searches each embedded record, at any depth, with this
    // same function. Once one has taken the name, `found` keeps the rest from reading the value a
    // second time.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             using F = json::detail::Entry<T, I>;
             if constexpr (json::detail::IsEmbedded<F>::value) {
                 std::size_t inner_guess = 0;
                 if (!found) found = read_named(key, inner_guess, value, out.*F::pointer, error);
             }
         }()),
         ...);
    }
    (std::make_index_sequence<json::detail::table_size<T>>{});
    return found;
}

// Members that the text leaves out keep what `out` held before, so callers start from a fresh
// record. The guess lives as long as one object. A name that no table knows leaves `error` at
// SUCCESS, and the loop's step to the next member skips the value nobody read.
template <json::MappedRecord T>
struct Reader<T> {
    static error_code read(ondemand::value value, T& out) {
        ondemand::object object;
        if (auto error = value.get_object().get(object)) return error;
        std::size_t guess = 0;
        for (auto member : object) {
            if (auto error = member.error()) return error;
            ondemand::field& field = member.value_unsafe();
            error_code error = simdjson::SUCCESS;
            read_named(field.key(), guess, field.value(), out, error);  // an unknown member is passed over
            if (error) return error;
        }
        return simdjson::SUCCESS;
    }
};

}  // namespace

// The parser's type belongs to the kernel this unit is compiled for; the header only declares the
// struct, so other units do not depend on its layout.
struct SimdjsonSnapshotReader::Parser {
    ondemand::parser parser;
};

SimdjsonSnapshotReader::SimdjsonSnapshotReader() : parser_(std::make_unique<Parser>()) {}
// Defined here because unique_ptr needs the complete Parser to delete it.
SimdjsonSnapshotReader::~SimdjsonSnapshotReader() = default;

const char* SimdjsonSnapshotReader::read(const simdjson::padded_string& text, Snapshot& out) {
    ondemand::document document;
    // The document and its values refer to both the parser and `text`, so they are used up within
    // this call. The parser is kept between calls, which lets its buffers be reused.
    if (auto error = parser_->parser.iterate(text).get(document)) return simdjson::error_message(error);
    ondemand::value root;
    if (auto error = document.get_value().get(root)) return simdjson::error_message(error);
    // On an error the members read so far stay in `out`.
    if (auto error = Reader<Snapshot>::read(root, out)) return simdjson::error_message(error);
    return nullptr;
}

// From the macro of this unit: the library's own lookup is an inline function that another unit may supply.
const char* SimdjsonSnapshotReader::on_demand_kind() { return SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION); }

}  // namespace quorvane::bench
