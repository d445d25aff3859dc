#pragma once
// The writer of mapped records: compact JSON text with the members in declaration order, or a parsed
// value whose members stand in name order. Each type's own writing is a part of its codec
// (json/exact_codec.hpp); this is the walk over a record's member table and the entry points.

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "json/json_value.hpp"
#include "json/record_members.hpp"
#include "json/text_writer.hpp"

namespace quorvane::json {

namespace detail {

template <class T, class Writer>
void write_members(Writer& writer, const T& record, bool& first) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             using E = Entry<T, I>;
             if constexpr (IsEmbedded<E>::value) {
                 write_members(writer, record.*E::pointer, first);
             } else {
                 using M = typename E::Type;
                 const auto& f = std::get<I>(table<T>());
                 if (f.written == Written::always) {
                     // The commonest members in one piece with their names.
                     if constexpr (std::is_same_v<M, std::string>) {
                         writer.plain_member_string(f.name, record.*E::pointer, first);
                     } else if constexpr (std::is_same_v<M, std::int64_t>) {
                         writer.plain_member_integer(f.name, record.*E::pointer, first);
                     } else {
                         writer.plain_member_name(f.name, first);
                         Codec<M>::write(writer, record.*E::pointer);
                     }
                 }
             }
         }()),
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
}

// Asks the memory for the bytes of a record's texts, which live apart from the record, a few records before
// the writer reaches them: in a large text, waiting for them costs more than writing them.
inline constexpr std::size_t prefetch_records_ahead = 4;

template <class T>
void prefetch_texts(const T& record) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             using E = Entry<T, I>;
             if constexpr (!IsEmbedded<E>::value) {
                 using M = typename E::Type;
                 if constexpr (std::get<I>(table<T>()).written == Written::always) {
                     if constexpr (std::is_same_v<M, std::string>) {
                         __builtin_prefetch((record.*E::pointer).data());
                     } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
                         if (record.*E::pointer) __builtin_prefetch((record.*E::pointer)->data());
                     }
                 }
             }
         }()),
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
}

template <class T>
void members_to_value(const T& record, JsonValue& object) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             using E = Entry<T, I>;
             if constexpr (IsEmbedded<E>::value) {
                 members_to_value(record.*E::pointer, object);
             } else {
                 const auto& f = std::get<I>(table<T>());
                 if (f.written == Written::always) {
                     object[std::string(f.name)] = Codec<typename E::Type>::to_value(record.*E::pointer);
                 }
             }
         }()),
         ...);
    }
    (std::make_index_sequence<table_size<T>>{});
}

}  // namespace detail

// Compact JSON text, members in declaration order. Into a string without room reserved, a measuring pass
// sizes the buffer first (with a sixteenth more for escapes): it costs less than growing the text through
// copies, each one wiped (a tenth of the write against more than twice it, at 10 and 50 MB).
template <class T>
void write_text(std::string& out, const T& value) {
    constexpr std::size_t reserved_enough = 4096;
    if (out.capacity() - out.size() < reserved_enough) {
        TextMeasure measure;
        Codec<T>::write(measure, value);
        reserve_fresh_text(out, measure.bytes() + measure.bytes() / 16 + 64);
    }
    TextWriter writer(out);
    Codec<T>::write(writer, value);
}

template <class T>
std::string write_text(const T& value) {
    std::string out;
    write_text(out, value);
    return out;
}

// A parsed JSON value; its objects hold their members in name order.
template <class T>
JsonValue write_value(const T& value) {
    return Codec<T>::to_value(value);
}

}  // namespace quorvane::json
