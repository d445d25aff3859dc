#pragma once
// Overwriting every text a free JSON value holds (strings, member names, binary bytes) before it is freed;
// afterwards the value is valid but holds no text and its objects no members. The wiping of mapped records
// (record_wipe.hpp) uses it for their free values; the readers use it for the members they set aside.

#include "common/wipe.hpp"
#include "json/json_value.hpp"

namespace quorvane::json {

inline void wipe_value_texts(JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::string: wipe_text_buffer(value.get_ref<JsonValue::string_t&>()); return;
        case JsonValue::value_t::array:
            for (auto& element : value.get_ref<JsonValue::array_t&>()) wipe_value_texts(element);
            return;
        case JsonValue::value_t::object: {
            // A member's name is const while it stands in the object: each member is taken out first.
            auto& members = value.get_ref<JsonValue::object_t&>();
            while (!members.empty()) {
                auto member = members.extract(members.begin());
                wipe_text_buffer(member.key());
                wipe_value_texts(member.mapped());
            }
            return;
        }
        case JsonValue::value_t::binary: {
            auto& bytes = value.get_binary();
            wipe_memory(bytes.data(), bytes.capacity());
            bytes.clear();
            return;
        }
        default: return;
    }
}

}  // namespace quorvane::json
