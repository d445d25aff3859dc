#pragma once
// Overwriting every text a value holds before it is freed: each member of a mapped record (found through
// its member table, embedded records included), the elements of lists, the value of optionals, the keys and
// values of maps, and the strings and member names inside free JSON values. A text's whole buffer is
// wiped, the room past its end included.
//
//   json::wipe_texts(store.data);   // then drop or replace the value
//
// Afterwards the value is valid but meant only to be dropped or assigned anew: its texts are empty and its
// maps hold no members. A member of a type the walk does not know is refused when compiling.

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/wipe.hpp"
#include "json/json_value.hpp"
#include "json/record_mapping.hpp"
#include "json/value_wipe.hpp"

namespace quorvane::json {

template <class T>
void wipe_texts(T& value);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsTextMap<std::map<std::string, T, std::less<>>> : std::true_type {};

// A map's keys are const while they stand in it: each member is taken out first, then wiped.
template <class Map>
void wipe_map(Map& map) {
    while (!map.empty()) {
        auto member = map.extract(map.begin());
        wipe_text_buffer(member.key());
        wipe_texts(member.mapped());
    }
}

template <class T>
void wipe_record_texts(T& record) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (wipe_texts(record.*Entry<T, I>::pointer), ...); }
    (std::make_index_sequence<table_size<T>>{});
}

template <class>
constexpr bool unknown_member_type = false;

}  // namespace detail

template <class T>
void wipe_texts(T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        wipe_text_buffer(value);
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        wipe_value_texts(value);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        // nothing to wipe
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) wipe_texts(*value);
    } else if constexpr (detail::IsVector<T>::value) {
        for (auto& element : value) wipe_texts(element);
    } else if constexpr (detail::IsTextMap<T>::value) {
        detail::wipe_map(value);
    } else if constexpr (MappedRecord<T>) {
        detail::wipe_record_texts(value);
    } else if constexpr (requires { value.wipe_own_texts(); }) {
        value.wipe_own_texts();  // a record shared with others is wiped by its last holder
    } else {
        static_assert(detail::unknown_member_type<T>, "wipe_texts: a member type with no rule");
    }
}

// Wipes the value's texts when the scope ends, on every path (wipe_texts).
template <class T>
class WipeTextsOnExit {
public:
    explicit WipeTextsOnExit(T& value) : value_(value) {}
    WipeTextsOnExit(const WipeTextsOnExit&) = delete;
    WipeTextsOnExit& operator=(const WipeTextsOnExit&) = delete;
    ~WipeTextsOnExit() { wipe_texts(value_); }

private:
    T& value_;
};

}  // namespace quorvane::json
