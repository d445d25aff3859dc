#include "store/entry_search.hpp"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

#include "common/text_pattern.hpp"
#include "common/utf8.hpp"
#include "json/record_mapping.hpp"
#include "store/store_command_texts.hpp"

namespace quorvane {
namespace {

// The C library's Unicode case tables, independent of the process's own locale.
locale_t unicode_ctype() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t decode(const unsigned char* p, std::size_t length) {
    if (length == 2) return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    if (length == 3) return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
           (p[3] & 0x3F);
}

void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void append_lower(std::string_view text, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p));
            ++p;
            continue;
        }
        std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        char32_t c = decode(p, length);
        if (c == 0x130) {
            encode(U'i', out);  // the full mapping of İ: i and a combining dot above
            encode(0x307, out);
        } else {
            encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode_ctype())), out);
        }
        p += length;
    }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_lower(text, out);
    return out;
}

std::string search_path(const Snapshot& snapshot, const Entry& entry) {
    std::string_view environment = "?";
    for (const Environment& candidate : snapshot.environments) {
        bool holds = false;
        for (const Resource& resource : snapshot.resources) {
            if (resource.id == entry.resource_id && resource.environment_id == candidate.id) {
                holds = true;
                break;
            }
        }
        if (holds) {
            environment = candidate.name;
            break;
        }
    }
    auto resource = std::find_if(snapshot.resources.begin(), snapshot.resources.end(),
                                 [&](const Resource& r) { return r.id == entry.resource_id; });
    std::string_view resource_name = resource != snapshot.resources.end() ? std::string_view(resource->name) : "?";
    return std::string(environment) + " / " + std::string(resource_name) + " / " + entry.name;
}

CommandResult search_entries(const VaultStore& store, std::string_view profile_id, std::string_view query) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(fill_text(store_command_texts::no_synced_data, {profile_id}));
    json::JsonValue hits = json::JsonValue::array();
    const std::string needle = unicode_lower(query);
    if (needle.empty()) return hits;
    std::string line;
    for (const Entry& entry : contour->snapshot.entries) {
        line.clear();
        append_lower(entry.name, line);
        line.push_back(' ');
        append_lower(entry.username, line);
        line.push_back(' ');
        append_lower(entry.note, line);
        if (line.find(needle) == std::string::npos) continue;
        hits.push_back(json::JsonValue{{"entry", json::write_value(entry)},
                                       {"path", search_path(contour->snapshot, entry)}});
    }
    return hits;
}

}  // namespace quorvane
