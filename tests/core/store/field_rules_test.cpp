/*
 * Checks the rules for names, logins, dates, password periods, base32 secrets, resource data and
 * template schemas, down to the exact message of each refusal. The tables pair an input with its
 * expected result, and outcome() turns a passed rule into an empty string so that good and bad
 * rows compare alike. Functions that count days take a clock, and the tests hand them a fixed one,
 * so the results do not move with the real date. A schema is used in three ways: data is checked
 * against it, it is read leniently into fields, and it is checked strictly as a template's own.
 */
#include "store/field_rules.hpp"

#include <gtest/gtest.h>

#include "support/store_fixture.hpp"

namespace quorvane {
namespace {

using json::JsonValue;

// "" for a rule that passed, else its message.
std::string outcome(const RuleCheck& check) { return check ? "" : check.error(); }

// Counts pieces, not bytes: "ж" takes two bytes in UTF-8, so 200 of them make 400 bytes. That is
// how the tests tell a limit on characters from one on bytes.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

const Clock fixed_clock = [] { return test::fixed_time(); };  // 2026-03-05

// Trimming covers U+00A0 and U+3000 besides the plain space and comes before counting, so a login
// of 200 letters with a space at each end passes. validate_item_name hands back the trimmed name,
// while validate_username just passes or fails.
TEST(FieldRules, NamesAndUsernamesAreTrimmedAndCountCharactersNotBytes) {
    const std::string name_message = "имя должно быть от 1 до 200 символов";
    EXPECT_EQ(validate_item_name("  Мой\u00a0 ").value(), "Мой");
    EXPECT_EQ(validate_item_name(repeated("ж", 200)).value(), repeated("ж", 200));
    EXPECT_EQ(validate_item_name(repeated("ж", 201)).error(), name_message);
    EXPECT_EQ(validate_item_name(" \u3000 ").error(), name_message);
    EXPECT_EQ(validate_item_name("").error(), name_message);

    const std::string login_message = "логин должен быть от 1 до 200 символов";
    EXPECT_EQ(outcome(validate_username(std::string(" ").append(repeated("л", 200)).append(" "))), "");
    EXPECT_EQ(outcome(validate_username(repeated("л", 201))), login_message);
    EXPECT_EQ(outcome(validate_username("   ")), login_message);
}

TEST(FieldRules, DatesPeriodsAndSecrets) {
    const std::string date_message = "дата в формате YYYY-MM-DD";
    // An empty string passes as no date. Otherwise the shape is strict, with two-digit months and
    // days and no trimming. 1900 divides by 100 but not by 400, so it has no February 29; 2000 has
    // one.
    for (auto [date, ok] : std::vector<std::pair<std::string, bool>>{{"", true},
                                                                     {"2024-02-29", true},
                                                                     {"2025-12-31", true},
                                                                     {"2025-02-29", false},
                                                                     {"2024-02-30", false},
                                                                     {"2024-13-01", false},
                                                                     {"2024-00-10", false},
                                                                     {"2024-1-01", false},
                                                                     {" 2024-01-01", false},
                                                                     {"2024-01-01 ", false},
                                                                     {"2024/01/01", false},
                                                                     {"1900-02-29", false},
                                                                     {"2000-02-29", true}}) {
        EXPECT_EQ(outcome(validate_date(date)), ok ? "" : date_message) << date;
    }

    const std::string period_message = "периодичность — от 1 до 3650 дней";
    EXPECT_EQ(outcome(validate_password_period(std::nullopt)), "");
    EXPECT_EQ(outcome(validate_password_period(1)), "");
    EXPECT_EQ(outcome(validate_password_period(3650)), "");
    // The two ends of the 64-bit range would catch a check that does arithmetic on the value
    // before comparing it.
    for (std::int64_t bad : {std::int64_t(0), std::int64_t(-1), std::int64_t(3651), INT64_MIN, INT64_MAX}) {
        EXPECT_EQ(outcome(validate_password_period(bad)), period_message) << bad;
    }

    // Space is trimmed at the ends but refused inside. 15 letters are too few and 16 enough; small
    // letters, `1` and `=` are outside the accepted alphabet.
    for (auto [secret, ok] : std::vector<std::pair<std::string, bool>>{{"ABCDEFGHIJKLMNOP", true},
                                                                       {"  ABCDEFGHIJKLMNOP \n", true},
                                                                       {"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", true},
                                                                       {"abcdefghijklmnop", false},
                                                                       {"ABCDEFGHIJKLMNO", false},
                                                                       {"ABCDEFGHIJKLMNO=", false},
                                                                       {"ABCDEFGH IJKLMNOP", false},
                                                                       {"ABCDEFGHIJKLMNO1", false},
                                                                       {"", false}}) {
        EXPECT_EQ(is_base32_secret(secret), ok) << secret;
    }
}

TEST(FieldRules, ExpiryDatesCountUtcDaysFromThePeriod) {
    EXPECT_EQ(date_in_days(0, fixed_clock), "2026-03-05");
    // 26 days lead from March 5 to March 31, and 4 more to April 4.
    EXPECT_EQ(date_in_days(30, fixed_clock), "2026-04-04");
    // Ten calendar years would be 3653 days, with the leap days of 2028, 2032 and 2036, so 3650
    // days end three days before March 5.
    EXPECT_EQ(date_in_days(3650, fixed_clock), "2036-03-02");
    // Just before midnight UTC is still the same UTC day.
    const Clock late = [] { return test::fixed_time() + std::chrono::hours(16) + std::chrono::minutes(51); };
    EXPECT_EQ(date_in_days(1, late), "2026-03-06");
    // A count far past the calendar must still give some text; which text is left open.
    EXPECT_FALSE(date_in_days(INT64_MAX, fixed_clock).empty());

    // A given date wins over the period. Without one, a period that is absent or 0 means no expiry
    // date.
    EXPECT_EQ(initial_expiry_date(30, "", fixed_clock), "2026-04-04");
    EXPECT_EQ(initial_expiry_date(30, "2030-01-01", fixed_clock), "2030-01-01");
    EXPECT_EQ(initial_expiry_date(std::nullopt, "", fixed_clock), "");
    EXPECT_EQ(initial_expiry_date(0, "", fixed_clock), "");

    // period, given, stored, password changed -> result
    struct Case {
        std::optional<std::int64_t> period;
        std::string given;
        std::optional<std::string> stored;
        bool changed;
        std::string expected;
    };
    // With a period of 30, the date is counted anew in two cases: none was given, or the password
    // changed while the given date equals the stored one. A date that differs from the stored one,
    // or has no stored one to match, is kept. With no period, or 0, the given date comes back as
    // it is, even when empty.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "2027-01-01", "2027-01-01", true, "2027-01-01"},
             {0, "", "2027-01-01", true, ""},
             {30, "", "2027-01-01", false, "2026-04-04"},
             {30, "2027-01-01", "2027-01-01", true, "2026-04-04"},
             {30, "2027-01-01", "2027-01-01", false, "2027-01-01"},
             {30, "2028-05-05", "2027-01-01", true, "2028-05-05"},
             {30, "2027-01-01", std::nullopt, true, "2027-01-01"},
         }) {
        // The view borrows from the table row, which outlives the call.
        std::optional<std::string_view> stored = c.stored ? std::optional<std::string_view>(*c.stored) : std::nullopt;
        EXPECT_EQ(password_expiry_date(c.period, c.given, stored, c.changed, fixed_clock), c.expected) << c.given;
    }
}

// Unknown names are looked for before required ones: the row with `zz`, `b` and `a` lacks `host`
// too, yet the message names `a`, first by name and not by place in the text. Null does not count
// as absent, so it gets the message about the type.
TEST(FieldRules, ResourceDataAgainstItsSchema) {
    const JsonValue schema = JsonValue::parse(R"([
        {"name":"host","type":"host","required":true},
        {"name":"port","type":"port","required":false},
        {"name":"url","type":"url"},
        {"name":"when","type":"date"},
        {"name":"otp","type":"otp"},
        {"name":"notes","type":"text"},
        {"name":"free","type":"whatever"}])");
    auto check = [&](std::string data) { return outcome(validate_resource_data(schema, JsonValue::parse(data))); };
    const std::string bad_port = "поле 'port' — неверный порт";
    const std::string prefix = "поле 'url' должно начинаться с http(s)://, ldap:// или ldaps://";
    struct Case {
        std::string data;
        std::string message;
    };
    // A port may have a plus sign and leading zeros; 0 has its own message, while 65536 counts as
    // malformed. A url value is read line by line, trimmed, with blank lines passed over, but one
    // address must remain. An empty date is refused here although validate_date accepts it. A
    // field of an unknown type takes even an empty string.
    for (const Case& c : std::vector<Case>{
             {R"({"host":"h"})", ""},
             {R"({"host":" "})", "поле 'host' не может быть пустым"},
             {R"({})", "поле 'host' обязательно"},
             {R"({"host":5})", "поле 'host' должно быть строкой"},
             {R"({"host":null})", "поле 'host' должно быть строкой"},
             {R"({"host":"h","port":"+8080"})", ""},
             {R"({"host":"h","port":"00022"})", ""},
             {R"({"host":"h","port":"0"})", "поле 'port' — порт должен быть 1-65535"},
             {R"({"host":"h","port":"65535"})", ""},
             {R"({"host":"h","port":"65536"})", bad_port},
             {R"({"host":"h","port":"99999999999999999999"})", bad_port},
             {R"({"host":"h","port":" 80"})", bad_port},
             {R"({"host":"h","port":""})", bad_port},
             {R"({"host":"h","port":"+"})", bad_port},
             {R"({"host":"h","port":"-1"})", bad_port},
             {R"({"host":"h","url":"https://a\r\n  ldap://b \n\n"})", ""},
             {R"({"host":"h","url":"HTTPS://a"})", prefix},
             {R"({"host":"h","url":"https://a\nftp://b"})", prefix},
             {R"({"host":"h","url":" \n \r\n"})", prefix},
             {R"({"host":"h","when":"2024-02-29"})", ""},
             {R"({"host":"h","when":""})", "поле 'when' — дата в формате YYYY-MM-DD"},
             {R"({"host":"h","otp":""})", "поле 'otp' — валидный base32-секрет"},
             {R"({"host":"h","otp":"ABCDEFGHIJKLMNOP"})", ""},
             {R"({"host":"h","notes":""})", "поле 'notes' не может быть пустым"},
             {R"({"host":"h","free":""})", ""},
             {R"({"zz":"1","b":"1","a":"1"})", "неизвестное поле 'a'"},
             {R"([])", "данные должны быть объектом"},
         }) {
        EXPECT_EQ(check(c.data), c.message) << c.data;
    }
    EXPECT_EQ(outcome(validate_resource_data(JsonValue::array(), JsonValue::object())), "");
    EXPECT_EQ(outcome(validate_resource_data(JsonValue::array(), JsonValue::parse(R"({"a":"1"})"))),
              "неизвестное поле 'a'");
    EXPECT_EQ(outcome(validate_resource_data(JsonValue::object(), JsonValue::object())), "schema должна быть массивом");
}

// A member of the wrong type falls back to its default, and an element that is no object becomes
// an empty field, so three elements still give three fields.
TEST(FieldRules, SchemaFieldsReadLeniently) {
    auto fields = parse_schema_fields(JsonValue::parse(R"([{"name":"a","type":"text","required":true},
        {"name":1,"type":null,"required":"yes"}, 7])"));
    ASSERT_TRUE(fields);
    // The extra parentheses keep the preprocessor from splitting the braces at their commas.
    EXPECT_EQ(*fields, (std::vector<SchemaField>{{"a", "text", true}, {"", "", false}, {"", "", false}}));
    EXPECT_EQ(parse_schema_fields(JsonValue::parse("{}")).error(), "schema должна быть массивом");
}

// Stricter than the reader above: a type such as `number` is refused here, while
// validate_resource_data lets an unknown type pass.
TEST(FieldRules, TemplateSchemaChecks) {
    struct Case {
        std::string schema;
        std::string message;
    };
    // A name is trimmed to see whether it is empty but compared as written, so "a" and "a " may
    // stand together. A scope that is not a string, such as 5, is passed over, but an unknown
    // string is refused.
    for (const Case& c : std::vector<Case>{
             {R"([{"name":"a","type":"text"},{"name":"a ","type":"otp","scope":5}])", ""},
             {R"([{"name":"a","type":"url","scope":"entry"},{"name":"b","type":"file","scope":"common"}])", ""},
             {R"([{"name":"a","type":"text"},{"name":"a","type":"text"}])", "дубликат поля 'a'"},
             {R"([{"name":"a","type":"text","scope":"other"}])", "у поля 'a' неизвестный scope 'other'"},
             {R"([{"name":"a","type":"number"}])", "у поля 'a' неизвестный тип 'number'"},
             {R"([{"name":"a"}])", "у поля 'a' нет 'type'"},
             {R"([{"name":" ","type":"text"}])", "имя поля пустое"},
             {R"([{"type":"text"}])", "у поля нет строкового 'name'"},
             {R"([3])", "у поля нет строкового 'name'"},
             {R"({"name":"a"})", "schema должна быть массивом"},
         }) {
        EXPECT_EQ(outcome(validate_template_schema(JsonValue::parse(c.schema))), c.message) << c.schema;
    }
}

}  // namespace
}  // namespace quorvane
