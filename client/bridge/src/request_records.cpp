#include "request_records.hpp"

#include "bridge_texts.hpp"
#include "common/text_pattern.hpp"

#include <array>
#include <string>

#include "bridge_answers.hpp"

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

}  // namespace

std::string_view record_kind_name(RecordKind kind) {
    return json::Enum<RecordKind>::names[static_cast<std::size_t>(kind)];
}

HttpAnswer json_rejection(const json::JsonError& error) {
    const bool data = is_data_fault(error.message);
    std::string detail = error.text();
    if (std::string path = error.path_text(); !path.empty()) detail = path + ": " + detail;
    return text_answer(data ? 422 : 400,
                       fill_text(data ? bridge_texts::body_not_the_record : bridge_texts::body_not_json, {detail}));
}

}  // namespace quorvane
