/*
 * Walks the pattern once, copying the text before each placeholder and then the next value; the
 * name between the braces is not looked at, only the order counts.
 */
#include "common/text_pattern.hpp"

namespace quorvane {

std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 32);
    const std::string_view* value = values.begin();
    while (!pattern.empty()) {
        std::size_t open = pattern.find('{');
        std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
        // The rest is copied as it stands: "{a} and {b}" with the single value "x" gives "x and
        // {b}".
        if (close == std::string_view::npos || value == values.end()) {
            out += pattern;
            break;
        }
        out += pattern.substr(0, open);
        out += *value++;
        pattern.remove_prefix(close + 1);
    }
    return out;
}

}  // namespace quorvane
