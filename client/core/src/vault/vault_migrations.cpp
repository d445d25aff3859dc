#include "vault/vault_migrations.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unicode_trim.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"

namespace quorvane {
namespace {

// The names of entry data that fill the entry's own members; they never become note lines.
constexpr std::array<std::string_view, 5> member_names = {"username", "login", "password", "secret", "otp"};

bool is_member_name(const std::string& name) {
    return std::find(member_names.begin(), member_names.end(), name) != member_names.end();
}

// The text of the data member `name`: its characters when it is a JSON string, else empty; nothing when
// the member is absent. A view into the data, so that no temporary copy of a secret is made.
std::optional<std::string_view> data_text(const json::JsonValue& data, const char* name) {
    if (!data.is_object()) return std::nullopt;
    auto it = data.find(name);
    if (it == data.end()) return std::nullopt;
    return it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

// Fills an empty member from the first of the given data members that is present.
void fill_from(std::string& member, const json::JsonValue& data, std::initializer_list<const char*> names) {
    if (!member.empty()) return;
    for (const char* name : names) {
        if (auto text = data_text(data, name)) {
            member.assign(*text);
            return;
        }
    }
}

// Each line is made in a buffer of its final size and the list never moves them: the lines may hold
// secrets, and a text left behind by a reallocation would not be wiped.
std::vector<std::string> note_lines(const json::JsonValue& data, const std::optional<std::string>& instructions) {
    std::vector<std::string> lines;
    lines.reserve(1 + (data.is_object() ? data.size() : 0));
    if (instructions) {
        std::string_view trimmed = trim_unicode_whitespace(*instructions);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    }
    if (data.is_object()) {
        // Object members are held in byte order of their names.
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (is_member_name(it.key()) || !it.value().is_string()) continue;
            const std::string& value = it.value().get_ref<const std::string&>();
            std::string& line = lines.emplace_back();
            line.reserve(it.key().size() + 2 + value.size());
            line.append(it.key()).append(": ").append(value);
        }
    }
    return lines;
}

// The lines after the note, one per line, in room made once.
void append_note_lines(std::string& note, const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += 1 + line.size();
    reserve_wiping(note, size);
    for (const std::string& line : lines) {
        if (!note.empty()) note += '\n';
        note += line;
    }
}

void fold_entry_data(Entry& entry, const json::JsonValue& data, const std::optional<std::string>& instructions) {
    fill_from(entry.username, data, {"username", "login"});
    fill_from(entry.password, data, {"password", "secret"});
    fill_from(entry.otp_secret, data, {"otp"});
    auto lines = note_lines(data, instructions);
    append_note_lines(entry.note, lines);
    json::wipe_texts(lines);
}

void make_name_unique(Entry& entry, std::set<std::pair<std::int64_t, std::string>>& taken) {
    std::string candidate = entry.name;
    for (int n = 2; taken.contains({entry.resource_id, candidate}); ++n) {
        candidate = entry.name + " (" + std::to_string(n) + ")";
    }
    taken.emplace(entry.resource_id, candidate);
    entry.name = std::move(candidate);
}

// A contour stays when its profile is local, or remote with its own user an admin in the cache.
bool contour_stays_cached(const VaultData& data, const std::string& profile_id, const Contour& contour) {
    auto profile =
        std::find_if(data.profiles.begin(), data.profiles.end(), [&](const Profile& p) { return p.id == profile_id; });
    if (profile == data.profiles.end()) return false;
    if (profile->kind != ProfileKind::remote) return true;
    return std::any_of(contour.snapshot.users.begin(), contour.snapshot.users.end(), [&](const User& user) {
        return user.username == profile->username && user.role == Role::admin;
    });
}

}  // namespace

void normalize_snapshot_entries(Snapshot& snapshot) {
    bool any_data = std::any_of(snapshot.entries.begin(), snapshot.entries.end(),
                                [](const Entry& entry) { return entry.data.has_value(); });
    if (!any_data) return;
    std::set<std::pair<std::int64_t, std::string>> taken;
    for (Entry& entry : snapshot.entries) {
        std::optional<json::JsonValue> data = std::exchange(entry.data, std::nullopt);
        std::optional<std::string> instructions = std::exchange(entry.instructions_md, std::nullopt);
        entry.credential_id.reset();
        if (data) fold_entry_data(entry, *data, instructions);
        json::wipe_texts(data);
        json::wipe_texts(instructions);
        make_name_unique(entry, taken);
    }
}

void normalize_contour_snapshots(VaultData& data) {
    for (auto& [id, contour] : data.contours) normalize_snapshot_entries(contour.edit().snapshot);
}

bool migrate_sharing_cache(VaultData& data) {
    if (data.sharing_cache_migrated) return false;
    for (auto it = data.contours.begin(); it != data.contours.end();) {
        if (contour_stays_cached(data, it->first, *it->second)) {
            ++it;
            continue;
        }
        json::wipe_texts(it->second);
        it = data.contours.erase(it);
    }
    data.sharing_cache_migrated = true;
    return true;
}

bool strip_hosts_from_builtin_templates(VaultData& data) {
    bool changed = false;
    for (const Profile& profile : data.profiles) {
        if (profile.kind != ProfileKind::local) continue;
        auto contour = data.contours.find(profile.id);
        if (contour == data.contours.end()) continue;
        for (Template& t : contour->second.edit().snapshot.templates) {
            if (t.kind != TemplateKind::builtin || (t.slug != "ssh" && t.slug != "rdp") || !t.schema_json.is_array()) {
                continue;
            }
            std::size_t before = t.schema_json.size();
            drop_hosts_schema_fields(t.schema_json);
            changed = changed || t.schema_json.size() < before;
        }
    }
    return changed;
}

void drop_hosts_schema_fields(json::JsonValue& array) {
    if (!array.is_array()) return;
    auto& elements = array.get_ref<json::JsonValue::array_t&>();
    std::erase_if(elements, [](const json::JsonValue& element) {
        if (!element.is_object()) return false;
        auto name = element.find("name");
        return name != element.end() && name->is_string() && name->get_ref<const std::string&>() == "hosts";
    });
}

}  // namespace quorvane
