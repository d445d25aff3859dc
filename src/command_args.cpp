#include "command_args.hpp"

#include "json/json_error.hpp"

namespace quorvane {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

std::expected<const JsonValue*, std::string> argument_member(const Payload& payload, std::string_view command,
                                                             std::string_view key) {
    const auto* value = std::get_if<JsonValue>(&payload);
    if (value == nullptr) return std::unexpected(bytes_payload_reason(command, key));
    if (!value->is_object()) return nullptr;
    auto it = value->find(key);
    if (it == value->end()) return nullptr;
    return &*it;
}

}  // namespace quorvane
