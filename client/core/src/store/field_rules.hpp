#pragma once
// The field rules of the local store: names, usernames, dates, password-change periods, one-time-code
// secrets, a resource's data against its template's schema, and a template's schema. Each rule succeeds
// or gives its message (Russian, recognised by the page word for word); the expiry rules fill in an
// account's date from its period. Texts are UTF-8; lengths count Unicode scalar values.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "json/json_value.hpp"
#include "records/account_fields.hpp"

namespace quorvane {

using RuleCheck = std::expected<void, std::string>;

// The trimmed name, 1 to 200 characters: "имя должно быть от 1 до 200 символов".
std::expected<std::string, std::string> validate_item_name(std::string_view name);
// Trimmed, 1 to 200 characters: "логин должен быть от 1 до 200 символов".
RuleCheck validate_username(std::string_view username);
// Empty, or a real calendar day written YYYY-MM-DD: "дата в формате YYYY-MM-DD".
RuleCheck validate_date(std::string_view date);
// Absent, or 1 to 3650 days: "периодичность — от 1 до 3650 дней".
RuleCheck validate_password_period(std::optional<std::int64_t> period);
// Trimmed, at least 16 characters of A-Z and 2-7.
bool is_base32_secret(std::string_view secret);

// An entry that logs in through an authorization source may leave its username empty.
enum class UsernameRule { required, may_be_empty };
// The rules in order — name, username (when required), date, period, one-time-code secret (when given);
// the trimmed name, or the first rule's message.
std::expected<std::string, std::string> validate_account_fields(const AccountFields& fields,
                                                                UsernameRule username_rule);

// Today's UTC date plus `days`, as YYYY-MM-DD.
std::string date_in_days(std::int64_t days, const Clock& clock = system_now);
// The given date when there is one, else today plus a positive period, else empty.
std::string initial_expiry_date(std::optional<std::int64_t> period, std::string_view given,
                                const Clock& clock = system_now);
// With a positive period: an empty date, or the stored date kept while the password changed, starts a new
// period from today; otherwise the given date stands.
std::string password_expiry_date(std::optional<std::int64_t> period, std::string_view given,
                                 std::optional<std::string_view> stored, bool password_changed,
                                 const Clock& clock = system_now);

struct SchemaField {
    std::string name;
    std::string type;
    bool required = false;
    bool operator==(const SchemaField&) const = default;
};

// "schema должна быть массивом" unless the schema is an array; members of the wrong type read as empty.
std::expected<std::vector<SchemaField>, std::string> parse_schema_fields(const json::JsonValue& schema);
// The data must be an object whose members the schema names, each a string passing its field type's check.
RuleCheck validate_resource_data(const json::JsonValue& schema, const json::JsonValue& data);
// Every field needs a non-empty, unrepeated name, a known type and, when given as text, a known scope.
RuleCheck validate_template_schema(const json::JsonValue& schema);

}  // namespace quorvane
