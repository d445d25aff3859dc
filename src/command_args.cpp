/*
 * Looks up a call's named arguments and composes the reasons for refusing them. argument_member
 * gives only the bare reason; read_keyed_argument wraps it with invalid_args_text.
 */
#include "command_args.hpp"

#include "common/text_pattern.hpp"
#include "dispatch_texts.hpp"

#include "json/json_error.hpp"

namespace quorvane {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fill_text(dispatch_texts::invalid_args, {key, command, reason});
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return fill_text(dispatch_texts::missing_key, {command, key});
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return fill_text(dispatch_texts::bytes_payload, {command, key});
}

std::expected<const JsonValue*, std::string> argument_member(const Payload& payload, std::string_view command,
                                                             std::string_view key) {
    const auto* value = std::get_if<JsonValue>(&payload);
    if (value == nullptr) return std::unexpected(bytes_payload_reason(command, key));
    // A payload such as an array or null is treated as having no keys, so optional arguments still
    // read as none.
    if (!value->is_object()) return nullptr;
    auto it = value->find(key);
    if (it == value->end()) return nullptr;
    // Points into the payload, which must outlive it; an explicit null gives a non-null pointer,
    // unlike an absent key.
    return &*it;
}

}  // namespace quorvane
