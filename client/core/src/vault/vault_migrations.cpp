#include "vault/vault_migrations.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unicode_trim.hpp"

namespace quorvane {
namespace {

// The names of entry data that fill the entry's own members; they never become note lines.
constexpr std::array<std::string_view, 5> member_names = {"username", "login", "password", "secret", "otp"};

bool is_member_name(const std::string& name) {
    return std::find(member_names.begin(), member_names.end(), name) != member_names.end();
}

// The text of the data member `name`: its characters when it is a JSON string, else empty; nothing when
// the member is absent.
std::optional<std::string> data_text(const json::JsonValue& data, const char* name) {
    if (!data.is_object()) return std::nullopt;
    auto it = data.find(name);
    if (it == data.end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : std::string();
}

// Fills an empty member from the first of the given data members that is present.
void fill_from(std::string& member, const json::JsonValue& data, std::initializer_list<const char*> names) {
    if (!member.empty()) return;
    for (const char* name : names) {
        if (auto text = data_text(data, name)) {
            member = std::move(*text);
            return;
        }
    }
}

std::vector<std::string> note_lines(const json::JsonValue& data, const std::optional<std::string>& instructions) {
    std::vector<std::string> lines;
    if (instructions) {
        std::string_view trimmed = trim_unicode_whitespace(*instructions);
        if (!trimmed.empty()) lines.emplace_back(trimmed);
    }
    if (data.is_object()) {
        // Object members are held in byte order of their names.
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (is_member_name(it.key()) || !it.value().is_string()) continue;
            lines.push_back(it.key() + ": " + it.value().get<std::string>());
        }
    }
    return lines;
}

void fold_entry_data(Entry& entry, const json::JsonValue& data, const std::optional<std::string>& instructions) {
    fill_from(entry.username, data, {"username", "login"});
    fill_from(entry.password, data, {"password", "secret"});
    fill_from(entry.otp_secret, data, {"otp"});
    auto lines = note_lines(data, instructions);
    if (lines.empty()) return;
    std::string joined = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) joined += "\n" + lines[i];
    entry.note = entry.note.empty() ? std::move(joined) : entry.note + "\n" + joined;
}

void make_name_unique(Entry& entry, std::set<std::pair<std::int64_t, std::string>>& taken) {
    std::string candidate = entry.name;
    for (int n = 2; taken.contains({entry.resource_id, candidate}); ++n) {
        candidate = entry.name + " (" + std::to_string(n) + ")";
    }
    taken.emplace(entry.resource_id, candidate);
    entry.name = std::move(candidate);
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
        make_name_unique(entry, taken);
    }
}

void normalize_contour_snapshots(VaultData& data) {
    for (auto& [id, contour] : data.contours) normalize_snapshot_entries(contour.snapshot);
}

bool migrate_sharing_cache(VaultData& data) {
    if (data.sharing_cache_migrated) return false;
    std::erase_if(data.contours, [&](const auto& item) {
        const auto& [key, contour] = item;
        auto profile = std::find_if(data.profiles.begin(), data.profiles.end(),
                                    [&](const Profile& p) { return p.id == key; });
        if (profile == data.profiles.end()) return true;
        if (profile->kind != ProfileKind::remote) return false;
        bool user_is_admin = std::any_of(contour.snapshot.users.begin(), contour.snapshot.users.end(),
                                         [&](const User& user) {
                                             return user.username == profile->username && user.role == Role::admin;
                                         });
        return !user_is_admin;
    });
    data.sharing_cache_migrated = true;
    return true;
}

bool strip_hosts_from_builtin_templates(VaultData& data) {
    bool changed = false;
    for (const Profile& profile : data.profiles) {
        if (profile.kind != ProfileKind::local) continue;
        auto contour = data.contours.find(profile.id);
        if (contour == data.contours.end()) continue;
        for (Template& t : contour->second.snapshot.templates) {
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
