#include "request_records.hpp"

#include <array>
#include <string>

#include "lib.hpp"

namespace quorvane {
namespace {

// Messages of a body that is well-formed JSON but does not fit the record; every other one is a syntax fault.
constexpr std::array<std::string_view, 6> data_messages = {
    "missing field ", "duplicate field ", "invalid length ", "invalid type: ", "invalid value: ", "unknown variant ",
};

bool is_data_fault(std::string_view message) {
    for (auto prefix : data_messages) {
        if (message.starts_with(prefix)) return true;
    }
    return false;
}

// A record of one member is counted in the singular: "struct LookupRequest with 1 element".
std::string singular_element(std::string text) {
    constexpr std::string_view plural = " with 1 elements";
    if (auto at = text.find(plural); at != std::string::npos) text.erase(at + plural.size() - 1, 1);
    return text;
}

}  // namespace

std::string_view record_kind_name(RecordKind kind) { return json::Enum<RecordKind>::names[static_cast<std::size_t>(kind)]; }

HttpAnswer json_rejection(const json::JsonError& error) {
    const bool data = is_data_fault(error.message);
    std::string text = data ? "Failed to deserialize the JSON body into the target type: "
                            : "Failed to parse the request body as JSON: ";
    if (std::string path = error.path_text(); !path.empty()) text += path + ": ";
    text += singular_element(error.text());
    return text_answer(data ? 422 : 400, std::move(text));
}

}  // namespace quorvane
