/*
 * Reads a request head without copying: field finds the first match by ASCII-insensitive name and
 * path cuts the target, both giving views that hold only while the head's strings stay unchanged.
 */
#include "http_server.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

std::optional<std::string_view> HttpHead::field(std::string_view name) const {
    for (const auto& [field_name, value] : fields) {
        if (equals_ignoring_case(field_name, name)) return std::string_view(value);
    }
    return std::nullopt;
}

std::string_view HttpHead::path() const {
    std::string_view text = target;
    // Without a '?' find gives npos, and substr then keeps the whole target.
    return text.substr(0, text.find('?'));
}

}  // namespace quorvane
