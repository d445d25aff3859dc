#include "common/utf8.hpp"

namespace quorvane {

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = bytes + text.size();
    std::size_t i = 0;
    while (i < text.size()) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = utf8_sequence_length(bytes + i, end);
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (auto invalid = find_invalid_utf8(text)) {
        out.append(text.substr(0, *invalid));
        out += "\xEF\xBF\xBD";
        text.remove_prefix(*invalid + 1);
    }
    out.append(text);
    return out;
}

}  // namespace quorvane
