#pragma once
// The member table of a record, which each record declares once and every reader and writer of it walks
// (json/record_mapping.hpp): the member pointers with their names, their Absent and Written rules, the
// records embedded in the same object, and the lookup of a member by name.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorvane::json {

enum class Absent { by_type, required, fallback, object_only };
enum class Written { always, never };

// Specialise with `name` and `members` for each record.
template <class T>
struct Record;
// Specialise with `names`, the lower-case texts of the values in declaration order.
template <class E>
struct Enum;

template <class T>
concept MappedRecord = requires {
    Record<T>::members;
    Record<T>::name;
};
template <class E>
concept MappedEnum = std::is_enum_v<E> && requires {
    Enum<E>::names;
};

namespace detail {

template <class P>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
    using Owner = C;
    using Type = M;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <auto Ptr>
struct Field {
    using Owner = typename detail::MemberPointer<decltype(Ptr)>::Owner;
    using Type = typename detail::MemberPointer<decltype(Ptr)>::Type;
    static constexpr auto pointer = Ptr;

    std::string_view name;
    Absent absent;
    Written written;

    constexpr bool required_in_object() const { return absent == Absent::required; }
    constexpr bool required_in_array() const { return absent == Absent::required || absent == Absent::object_only; }
};

template <auto Ptr>
consteval Field<Ptr> field(std::string_view name, Absent absent = Absent::by_type, Written written = Written::always) {
    using Type = typename detail::MemberPointer<decltype(Ptr)>::Type;
    if (absent == Absent::by_type) {
        absent = detail::IsOptional<Type>::value ? Absent::object_only : Absent::required;
    }
    return Field<Ptr>{name, absent, written};
}

template <auto Ptr>
struct Embedded {
    using Owner = typename detail::MemberPointer<decltype(Ptr)>::Owner;
    using Type = typename detail::MemberPointer<decltype(Ptr)>::Type;
    static constexpr auto pointer = Ptr;
};

template <auto Ptr>
consteval Embedded<Ptr> embed() {
    return {};
}

template <class T>
struct Codec;

namespace detail {

template <class E>
struct IsEmbedded : std::false_type {};
template <auto Ptr>
struct IsEmbedded<Embedded<Ptr>> : std::true_type {};

template <class T>
constexpr auto& table() {
    return Record<T>::members;
}
template <class T>
constexpr std::size_t table_size = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::members)>>;
template <class T, std::size_t I>
using Entry = std::remove_cvref_t<std::tuple_element_t<I, std::remove_cvref_t<decltype(Record<T>::members)>>>;

template <class T>
constexpr bool has_embedded = []<std::size_t... I>(std::index_sequence<I...>) {
    return (IsEmbedded<Entry<T, I>>::value || ...);
}
(std::make_index_sequence<table_size<T>>{});

template <class T>
constexpr std::size_t field_count = []<std::size_t... I>(std::index_sequence<I...>) {
    return ((IsEmbedded<Entry<T, I>>::value ? 0 : 1) + ... + 0);
}
(std::make_index_sequence<table_size<T>>{});

// The names of the table of T by position; empty for embedded entries, which never match a key.
template <class T, std::size_t I>
constexpr std::string_view member_name() {
    if constexpr (IsEmbedded<Entry<T, I>>::value) {
        return {};
    } else {
        return std::get<I>(table<T>()).name;
    }
}

template <class T>
constexpr auto member_names = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{member_name<T, I>()...};
}
(std::make_index_sequence<table_size<T>>{});

// Index of the member named `key` in the table of T, or npos. Members usually arrive in declaration
// order, so the position after the previous match is tried first.
template <class T>
std::size_t find_member(std::string_view key, std::size_t guess = 0) {
    constexpr auto& names = member_names<T>;
    if (key.empty()) return std::string_view::npos;
    if (guess < names.size() && names[guess] == key) return guess;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return i;
    }
    return std::string_view::npos;
}

// The name of the member at `index` of the table of T.
template <class T>
std::string_view name_at(std::size_t index) {
    return member_names<T>[index];
}

template <class T>
constexpr bool refuses_unknown_members = requires {
    requires Record<T>::refuses_unknown_members;
};

}  // namespace detail

}  // namespace quorvane::json
