/*
 * Finds the entries of a cached snapshot that contain a query, ignoring case. The query is
 * lower-cased once; each entry's name, username and note are then lower-cased into one reused line
 * and searched for it as a plain substring. Both sides go through append_lower, so they fold
 * alike. A hit's path comes from a PathIndex, which points into the snapshot it was built from and
 * so must not outlive it.
 */
#include "store/entry_search.hpp"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cwctype>

#include <optional>
#include <unordered_map>

#include "common/text_pattern.hpp"
#include "common/utf8.hpp"
#include "json/record_mapping.hpp"
#include "store/store_command_texts.hpp"

namespace quorvane {
namespace {

// The C library's Unicode case tables, independent of the process's own locale.
locale_t unicode_ctype() {
    // Created on the first call and kept for the life of the process, so lower-casing a character
    // never pays for making a locale.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Expects a sequence already measured as 2, 3 or 4 bytes; any other length would be read as 4. The
// bytes D0 96 give (0x10 << 6) | 0x16 = 0x416.
char32_t decode(const unsigned char* p, std::size_t length) {
    if (length == 2) return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    if (length == 3) return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

// Appends rather than overwriting in place, because a lower-case letter may take a different
// number of bytes than its capital. 0x436 becomes D0 B6.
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
        // A byte that starts no valid sequence is copied alone and the scan moves on by one, so
        // the loop ends on malformed input too.
        if (length == 0) {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        char32_t c = decode(p, length);
        // towlower_l returns a single character, so a mapping to two needs its own branch.
        if (c == 0x130) {
            encode(U'i', out);  // the full mapping of İ: i and a combining dot above
            encode(0x307, out);
        } else {
            encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode_ctype())), out);
        }
        p += length;
    }
}

// The path parts of every resource id, found once per search: a path then costs two lookups, not a walk
// over the environments and resources for every hit.
class PathIndex {
public:
    explicit PathIndex(const Snapshot& snapshot) : snapshot_(snapshot) {
        // try_emplace keeps the first position when an environment id repeats.
        for (std::size_t i = 0; i < snapshot.environments.size(); ++i)
            environment_at_.try_emplace(snapshot.environments[i].id, i);
        for (const Resource& resource : snapshot.resources) {
            // The name stays that of the first resource with the id, while the environment may
            // still move to an earlier one below. npos is the largest size_t, so std::min replaces
            // it with any real position; environments at positions 3 and 1 leave 1.
            auto [place, added] = resources_.try_emplace(resource.id, Place{&resource.name, npos});
            auto environment = environment_at_.find(resource.environment_id);
            if (environment != environment_at_.end())
                place->second.environment = std::min(place->second.environment, environment->second);
        }
    }
    std::string path(const Entry& entry) const {
        std::string_view environment = "?";
        std::string_view resource = "?";
        if (auto place = resources_.find(entry.resource_id); place != resources_.end()) {
            resource = *place->second.name;
            if (place->second.environment != npos) environment = snapshot_.environments[place->second.environment].name;
        }
        return std::string(environment) + " / " + std::string(resource) + " / " + entry.name;
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    struct Place {
        const std::string* name;  // the first resource with the id
        std::size_t environment;  // the first environment in list order that holds a resource with the id
    };
    // Held by reference, as are the names in Place.
    const Snapshot& snapshot_;
    std::unordered_map<std::int64_t, std::size_t> environment_at_;
    std::unordered_map<std::int64_t, Place> resources_;
};

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_lower(text, out);
    return out;
}

// Builds a whole index for one path; a loop over many entries should share one PathIndex, as
// search_entries does.
std::string search_path(const Snapshot& snapshot, const Entry& entry) { return PathIndex(snapshot).path(entry); }

CommandResult search_entries(const VaultStore& store, std::string_view profile_id, std::string_view query) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(fill_text(store_command_texts::no_synced_data, {profile_id}));
    json::JsonValue hits = json::JsonValue::array();
    const std::string needle = unicode_lower(query);
    // find would match an empty needle in every line.
    if (needle.empty()) return hits;
    std::optional<PathIndex> paths;  // built at the first hit
    std::string line;
    for (const Entry& entry : contour->snapshot.entries) {
        line.clear();
        append_lower(entry.name, line);
        // The space keeps fields apart yet lets a query span them: "Mail" and "Bob" give "mail
        // bob", which "l b" finds.
        line.push_back(' ');
        append_lower(entry.username, line);
        line.push_back(' ');
        append_lower(entry.note, line);
        if (line.find(needle) == std::string::npos) continue;
        hits.push_back(json::JsonValue{{"entry", json::write_value(entry)},
                                       {"path", (paths ? *paths : paths.emplace(contour->snapshot)).path(entry)}});
    }
    return hits;
}

}  // namespace quorvane
