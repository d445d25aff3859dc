/*
 * Checks names, usernames, dates, periods, secrets, resource data and template schemas, and works
 * out expiry dates. A validator stops at the first broken rule and returns its message, so the
 * order of the checks decides which message the user sees. Resource data is checked against a
 * leniently parsed schema: first its keys, then each field's value by type. A template's schema
 * has a stricter check of its own. Expiry dates come from a clock passed in by the caller and from
 * integer calendar arithmetic; nothing is kept between calls.
 */
#include "store/field_rules.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <set>

#include "common/text_pattern.hpp"
#include "common/unicode_trim.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

constexpr std::size_t max_name_characters = 200;
constexpr std::int64_t max_period_days = 3650;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
// character: "имя" is 6 bytes but 3 characters.
std::size_t character_count(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// The caller trims first, so a name made of blanks counts 0 and fails.
bool has_name_length(std::string_view trimmed) {
    std::size_t count = character_count(trimmed);
    return count >= 1 && count <= max_name_characters;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Four-digit year, two-digit month and day naming a real calendar day; nothing else.
bool is_calendar_date(std::string_view text) {
    // The length test comes first, which keeps every fixed index below inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // All eight digit positions are checked before number() subtracts '0' from them.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_digit(text[i])) return false;
    }
    auto number = [&](std::size_t from, std::size_t length) {
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    using namespace std::chrono;
    // ok() is what refuses month 13, 30 February, or 29 February outside a leap year.
    year_month_day date{year(number(0, 4)), month(unsigned(number(5, 2))), day(unsigned(number(8, 2)))};
    return date.ok();
}

// Days since 1970-01-01 to a proleptic Gregorian date, in 64-bit arithmetic (years beyond the range of
// std::chrono::year stay exact).
std::string format_civil_date(std::int64_t days) {
    // Moves the origin to 1 March of year 0. With years starting in March the leap day comes last,
    // so it never shifts the months before it. For days = 0, z is 719468, era 4 and day_of_era
    // 135080.
    std::int64_t z = days + 719468;
    // Division truncates toward zero, so a negative z is lowered first to round down: z = -1 gives
    // era -1 and day_of_era 146096, not era 0 with a negative day.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t day_of_era = z - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399.
    // For days = 0 this is (135080 - 92 + 3 - 0) / 365 = 369.
    std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March = 0. Continuing days = 0: day_of_year is 306, shifted_month 10 and
    // day_of_month 1.
    std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    std::int64_t day_of_month = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February close the March-based year, so they belong to the next calendar year:
    // 369 + 4 * 400 + 1 = 1970.
    std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    // Within the bound set by date_in_days the year has about ten digits, so the text fits and the
    // length snprintf returns is the length written.
    char buffer[48];
    int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                               static_cast<long long>(month), static_cast<long long>(day_of_month));
    return std::string(buffer, std::size_t(length));
}

// An unsigned decimal of at most 65535 after an optional "+"; leading zeros allowed.
std::optional<unsigned> read_port(std::string_view text) {
    // One sign at most is dropped; "+" alone becomes empty and is refused.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + unsigned(c - '0');
        // Testing after each digit keeps value at 65535 or less, so the next step reaches at most
        // 655359 and cannot overflow, however long the text is.
        if (value > 65535) return std::nullopt;
    }
    return value;
}

// Blank lines are skipped, but a text with nothing else fails. The prefixes are compared
// case-sensitively, after the line is trimmed.
bool is_address_list(std::string_view text) {
    constexpr std::array<std::string_view, 4> prefixes = {"http://", "https://", "ldap://", "ldaps://"};
    bool any_line = false;
    while (true) {
        std::size_t end = text.find('\n');
        // On the last line end is npos, and substr then takes the rest of the text.
        std::string_view line = trim_unicode_whitespace(text.substr(0, end));
        if (!line.empty()) {
            any_line = true;
            if (std::none_of(prefixes.begin(), prefixes.end(), [&](auto p) { return line.starts_with(p); })) {
                return false;
            }
        }
        if (end == std::string_view::npos) return any_line;
        text.remove_prefix(end + 1);
    }
}

RuleCheck fail(std::string message) { return std::unexpected(std::move(message)); }

// A type that matches no branch, such as the empty one parse_schema_fields leaves for a missing
// type, passes without a check.
RuleCheck check_typed_value(const SchemaField& field, const std::string& value) {
    const std::string& type = field.type;
    if (type == "host" || type == "text" || type == "file" || type == "secret") {
        if (trim_unicode_whitespace(value).empty()) return fail(fill_text(store_texts::field_empty, {field.name}));
    } else if (type == "port") {
        auto port = read_port(value);
        if (!port) return fail(fill_text(store_texts::field_bad_port, {field.name}));
        // Zero is a readable number and gets the range message, while "70000" already failed in
        // read_port and gets the bad-port one.
        if (*port == 0) return fail(fill_text(store_texts::field_port_range, {field.name}));
    } else if (type == "date") {
        if (!is_calendar_date(value)) return fail(fill_text(store_texts::field_date, {field.name}));
    } else if (type == "otp") {
        // An empty secret fails here; in validate_account_fields an empty one means none was given
        // and is skipped.
        if (!is_base32_secret(value)) return fail(fill_text(store_texts::field_otp_secret, {field.name}));
    } else if (type == "url") {
        if (!is_address_list(value)) {
            return fail(fill_text(store_texts::field_address, {field.name}));
        }
    }
    return {};
}

// Gives null both for a missing member and for a value that is not an object, so callers need one
// test. The pointer refers into the object and lasts no longer than it.
const json::JsonValue* member(const json::JsonValue& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// These are the types check_typed_value has branches for; a new type needs adding in both places.
bool is_known_type(std::string_view type) {
    constexpr std::array<std::string_view, 8> types = {"host", "port", "secret", "text", "url", "date", "file", "otp"};
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

std::expected<std::string, std::string> validate_item_name(std::string_view name) {
    std::string_view trimmed = trim_unicode_whitespace(name);
    // The length is judged after trimming, and the trimmed text is what the caller should store: "
    // Mail " gives "Mail".
    if (!has_name_length(trimmed)) return std::unexpected(std::string(store_texts::name_length));
    return std::string(trimmed);
}

// Trims only to measure; the caller keeps the username as it was typed.
RuleCheck validate_username(std::string_view username) {
    if (!has_name_length(trim_unicode_whitespace(username))) return fail(std::string(store_texts::username_length));
    return {};
}

RuleCheck validate_date(std::string_view date) {
    if (!date.empty() && !is_calendar_date(date)) return fail(std::string(store_texts::date_format));
    return {};
}

RuleCheck validate_password_period(std::optional<std::int64_t> period) {
    if (period && (*period < 1 || *period > max_period_days)) return fail(std::string(store_texts::period_range));
    return {};
}

bool is_base32_secret(std::string_view secret) {
    std::string_view trimmed = trim_unicode_whitespace(secret);
    // Counting bytes is enough here, since every accepted character is a single byte. Lower-case
    // letters, "=" padding and blanks inside the secret are refused.
    return trimmed.size() >= 16 && std::all_of(trimmed.begin(), trimmed.end(),
                                               [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'); });
}

std::expected<std::string, std::string> validate_account_fields(const AccountFields& fields,
                                                                UsernameRule username_rule) {
    auto name = validate_item_name(fields.name);
    if (!name) return name;
    // An empty RuleCheck means success. Each later rule runs only while checked still holds
    // success, so the first failure is the one reported.
    RuleCheck checked = username_rule == UsernameRule::required ? validate_username(fields.username) : RuleCheck{};
    if (checked) checked = validate_date(fields.expires_at);
    if (checked) checked = validate_password_period(fields.password_period_days);
    if (checked && !fields.otp_secret.empty() && !is_base32_secret(fields.otp_secret)) {
        checked = fail(std::string(store_texts::otp_secret));
    }
    if (!checked) return std::unexpected(std::move(checked.error()));
    return name;
}

std::string date_in_days(std::int64_t days, const Clock& clock) {
    // Periods reach the date rules validated (1 to 3650 days); anything beyond a few thousand millennia
    // is held at that bound instead of overflowing.
    constexpr std::int64_t bound = std::int64_t(1) << 40;
    // floor rounds toward the past, so a moment before the epoch still falls on its own day; a
    // plain cast would round it up to the next.
    std::int64_t today = std::chrono::floor<std::chrono::days>(clock()).time_since_epoch().count();
    // Clamping before the addition keeps the sum far from the 64-bit limits.
    return format_civil_date(today + std::clamp(days, -bound, bound));
}

std::string initial_expiry_date(std::optional<std::int64_t> period, std::string_view given, const Clock& clock) {
    // A given date is returned as it is; its format is validate_date's concern.
    if (!given.empty()) return std::string(given);
    if (period && *period > 0) return date_in_days(*period, clock);
    return {};
}

std::string password_expiry_date(std::optional<std::int64_t> period, std::string_view given,
                                 std::optional<std::string_view> stored, bool password_changed, const Clock& clock) {
    if (!period || *period <= 0) return std::string(given);
    if (given.empty()) return date_in_days(*period, clock);
    // A form sends the stored date back when the user leaves it alone. With a period of 90, that
    // same date plus a new password gives today + 90; a different date, or an unchanged password,
    // keeps the given one.
    if (stored && *stored == given && password_changed) return date_in_days(*period, clock);
    return std::string(given);
}

std::expected<std::vector<SchemaField>, std::string> parse_schema_fields(const json::JsonValue& schema) {
    if (!schema.is_array()) return std::unexpected(std::string(store_texts::schema_not_array));
    std::vector<SchemaField> fields;
    fields.reserve(schema.size());
    // Each element yields one field in the same order, even one that is not an object: member()
    // then gives null and the defaults stay.
    for (const json::JsonValue& element : schema) {
        SchemaField field;
        if (const auto* name = member(element, "name"); name && name->is_string())
            field.name = name->get<std::string>();
        if (const auto* type = member(element, "type"); type && type->is_string())
            field.type = type->get<std::string>();
        if (const auto* required = member(element, "required"); required && required->is_boolean()) {
            field.required = required->get<bool>();
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

RuleCheck validate_resource_data(const json::JsonValue& schema, const json::JsonValue& data) {
    auto fields = parse_schema_fields(schema);
    if (!fields) return fail(std::move(fields.error()));
    if (!data.is_object()) return fail(std::string(store_texts::data_not_object));
    // The views point into the strings of fields, which must not change while the set is in use.
    std::set<std::string_view> names;
    for (const SchemaField& field : *fields) names.insert(field.name);
    // Unknown keys are reported before missing required fields.
    for (const auto& [key, value] : data.items()) {
        if (!names.contains(key)) return fail(fill_text(store_texts::unknown_field, {key}));
    }
    for (const SchemaField& field : *fields) {
        const json::JsonValue* value = member(data, field.name);
        // Only an absent member counts as not given. An optional field sent as "" still faces its
        // type's check, and a JSON null is refused as not being text.
        if (value == nullptr) {
            if (field.required) return fail(fill_text(store_texts::field_required, {field.name}));
            continue;
        }
        if (!value->is_string()) return fail(fill_text(store_texts::field_not_text, {field.name}));
        if (auto checked = check_typed_value(field, value->get_ref<const std::string&>()); !checked) return checked;
    }
    return {};
}

RuleCheck validate_template_schema(const json::JsonValue& schema) {
    if (!schema.is_array()) return fail(std::string(store_texts::schema_not_array));
    // The views refer to strings inside the schema itself, which get_ref exposes without copying.
    std::set<std::string_view> seen;
    for (const json::JsonValue& element : schema) {
        const json::JsonValue* name_value = member(element, "name");
        if (name_value == nullptr || !name_value->is_string())
            return fail(std::string(store_texts::field_without_name));
        const std::string& name = name_value->get_ref<const std::string&>();
        if (trim_unicode_whitespace(name).empty()) return fail(std::string(store_texts::field_name_empty));
        // Names are compared untrimmed, so "Host" and "Host " count as two fields.
        if (!seen.insert(name).second) return fail(fill_text(store_texts::duplicate_field, {name}));
        const json::JsonValue* type_value = member(element, "type");
        if (type_value == nullptr || !type_value->is_string())
            return fail(fill_text(store_texts::field_without_type, {name}));
        const std::string& type = type_value->get_ref<const std::string&>();
        if (!is_known_type(type)) return fail(fill_text(store_texts::unknown_field_type, {name, type}));
        const json::JsonValue* scope = member(element, "scope");
        if (scope != nullptr && scope->is_string()) {
            const std::string& text = scope->get_ref<const std::string&>();
            if (text != "entry" && text != "common") {
                return fail(fill_text(store_texts::unknown_field_scope, {name, text}));
            }
        }
    }
    return {};
}

}  // namespace quorvane
