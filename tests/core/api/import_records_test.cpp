// The records of a resource import: the request read from the page's text (refused whole at its first
// fault, members it does not name included, at most 128 levels deep), the one text form behind a local
// import's digest, which must never change, and the receipts read from parsed values.

#include "api/resource_import/records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// Reads request texts into records, writes the records back in their one text form and hashes it,
// comparing each stage with fixed strings. Two small helpers turn both outcomes of a read into a
// string, so that tables can list inputs beside expected texts or messages. The first tests fix
// the text form and digest, the next ones the reader's refusals and defaults, and the last ones
// the conversion of requests and receipts to and from JSON values, whose member order differs from
// that of the text form.
std::string text_form_of(std::string_view request_text) {
    auto request = read_import_request(request_text);
    if (!request) return "refused: " + request.error().text();
    return import_request_to_json(*request);
}

// A text that is accepted gives the word "read", so a table expecting a message also fails when
// the fault goes unnoticed.
std::string refusal(std::string_view request_text) {
    auto request = read_import_request(request_text);
    return request ? "read" : request.error().text();
}

// White space, member order, escapes and number forms chosen by the page.
const char* const fixture = R"({
  "resources": [ {
      "data": {"z": "tab\there\nend\r\f\b\u001f", "b": 1, "é": "\u00e9", "p": "a\/b",
               "a": [100, 100.0, 1E2, 0.00001, 0.000001, 1e16, 1.2345e100, -1, 18446744073709551615, true, null, "x"]},
      "name": "db\u0001\"\\",
      "accounts": [ {"username": "root", "name": null},
                    ["n", "u", "p", "o", "2030-01-01", 90] ]
  } ],
  "template_id": -1,
  "target": {"id": 6, "kind": "folder"},
  "operation_id": "0123456789abcdef0123456789abcdef"
}
)";

// Compact, with the records' members in a fixed order (kind before id) and left-out account
// members written with their defaults. Names inside data are sorted, with é after z. 1E2 has
// become 100.0, and the escaped slash in "p" a plain one.
const char* const fixture_text_form =
    R"({"operation_id":"0123456789abcdef0123456789abcdef","target":{"kind":"folder","id":6},"template_id":-1,)"
    R"("resources":[{"name":"db\u0001\"\\","data":{"a":[100,100.0,100.0,0.00001,1e-6,1e16,1.2345e100,-1,)"
    R"(18446744073709551615,true,null,"x"],"b":1,"p":"a/b","z":"tab\there\nend\r\f\b\u001f","é":"é"},)"
    R"("accounts":[{"name":null,"username":"root","password":"","otp_secret":"","expires_at":"",)"
    R"("password_period_days":null,"note":""},{"name":"n","username":"u","password":"p","otp_secret":"o",)"
    R"("expires_at":"2030-01-01","password_period_days":90,"note":""}]}]})";

// Computed apart from the code under test: printf '%s' '<text form>' | sha256sum
const char* const fixture_digest = "7d305aa05acfd30cf77e03a050c74b9adecef20797534851fc270c1bd88be8be";

// The text is compared before the digest: if both fail, the text shows where the difference is,
// which a hash cannot.
TEST(ImportTextForm, AFixtureGivesItsExactTextAndDigest) {
    auto request = read_import_request(fixture);
    ASSERT_TRUE(request) << request.error().text();
    EXPECT_EQ(import_request_to_json(*request), fixture_text_form);
    EXPECT_EQ(import_request_digest(*request), fixture_digest);
}

TEST(ImportTextForm, RequestsThatReadAlikeGiveTheSameDigestWhateverTheirForm) {
    // Examples from the first text: 10E1 and 1.0e2 both read as 100.0, 12345e96 is 1.2345e100, and
    // of "b":2,"b":1 the later value counts. The integer 100 stays an integer, for 100 and 100.0
    // are written differently. In the second text the first account leaves out its last element,
    // the note, which then gets its default.
    const char* const same[] = {
        // Compact, other member orders, other escapes and number forms, a repeated name inside `data`.
        R"({"operation_id":"0123456789abcdef0123456789abcdef","target":{"kind":"folder","id":6},"template_id":-1,)"
        R"("resources":[{"name":"d\u0062\u0001\u0022\u005c","data":{"p":"a/b","a":[100,10E1,1.0e2,1e-5,1e-6,)"
        R"(10000000000000000.0,12345e96,-1,18446744073709551615,true,null,"\u0078"],"b":2,"b":1,)"
        R"("z":"tab\u0009here\u000aend\u000d\u000c\u0008\u001F","\u00e9":"é"},"accounts":[{"name":null,)"
        R"("username":"root","password":"","note":""},{"note":"","password_period_days":90,"expires_at":"2030-01-01",)"
        R"("otp_secret":"o","password":"p","username":"u","name":"n"}]}]})",
        // The array forms of the records.
        R"(["0123456789abcdef0123456789abcdef",["folder",6],-1,[["db\u0001\"\\",{"a":[100,100.0,100.0,0.00001,)"
        R"(0.000001,1e16,1.2345e100,-1,18446744073709551615,true,null,"x"],"b":1,"p":"a/b",)"
        R"("z":"tab\there\nend\r\f\b\u001f","é":"é"},[[null,"root","","","",null],["n","u","p","o","2030-01-01",90,""]]]]])",
    };
    // Both the text and the digest are compared, so a fault in the hashing is told apart from one
    // in the writing.
    for (const char* text : same) {
        SCOPED_TRACE(text);
        auto request = read_import_request(text);
        ASSERT_TRUE(request) << request.error().text();
        EXPECT_EQ(import_request_to_json(*request), fixture_text_form);
        EXPECT_EQ(import_request_digest(*request), fixture_digest);
    }
    // One byte of difference anywhere changes the digest.
    auto other = read_import_request(std::string(fixture).replace(std::string(fixture).find("root"), 4, "Root"));
    ASSERT_TRUE(other);
    EXPECT_NE(import_request_digest(*other), fixture_digest);
}

TEST(ImportTextForm, NumbersFollowTheirOwnRuleNotTheJsonWriters) {
    // Integers that fit 64 bits, signed or unsigned, are written as they are; one above the
    // unsigned range becomes a floating-point number. Those keep a decimal point or an exponent:
    // plain digits from 0.00001 up to below 1e16, an exponent outside that range, so 1e15 is
    // written out in full and 1e16 is not. Negative zero loses its sign.
    const std::pair<const char*, const char*> numbers[] = {
        {"100", "100"},
        {"-100", "-100"},
        {"100.0", "100.0"},
        {"1E2", "100.0"},
        {"0.00001", "0.00001"},
        {"0.000001", "1e-6"},
        {"0.0000015", "1.5e-6"},
        {"1.5e-7", "1.5e-7"},
        {"1234.5", "1234.5"},
        {"2.0", "2.0"},
        {"0.1", "0.1"},
        {"1e15", "1000000000000000.0"},
        {"9999999999999998.0", "9999999999999998.0"},
        {"1e16", "1e16"},
        {"1.2345e100", "1.2345e100"},
        {"-1.2345e-100", "-1.2345e-100"},
        {"0.0", "0.0"},
        {"-0.0", "0.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e308"},
    };
    for (const auto& [source, written] : numbers) {
        // The number stands directly as data, which may be any JSON value, not just an object.
        std::string request = R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1,)"
                              R"("resources":[{"name":"","data":)" +
                              std::string(source) + "}]}";
        // The request has no accounts, yet the text form writes them as an empty list, so leaving
        // them out or sending an empty list gives one digest.
        std::string expected = R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1,)"
                               R"("resources":[{"name":"","data":)" +
                               std::string(written) + R"(,"accounts":[]}]})";
        EXPECT_EQ(text_form_of(request), expected) << source;
    }
}

TEST(ImportTextForm, TextsEscapeOnlyQuotesBackslashesAndControlCharacters) {
    // Control characters are those below 0x20: the byte 0x7f goes through unescaped, as do slashes
    // and letters beyond ASCII. A surrogate pair becomes the four UTF-8 bytes of its one
    // character. The zero character is written as an escape and does not cut the text short.
    const std::pair<std::string, std::string> texts[] = {
        {R"("\t\n")", R"("\t\n")"},
        {R"("\u0001")", R"("\u0001")"},
        {R"("\u0000")", R"("\u0000")"},
        {R"("\u001b[0m")", R"("\u001b[0m")"},
        {"\"\x7f\"", "\"\x7f\""},
        {R"("é/\/")", R"("é//")"},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {R"("\u0041")", R"("A")"},
    };
    for (const auto& [source, written] : texts) {
        // The text under test stands as the operation id. The empty kind and the zero ids are
        // accepted too: reading checks the shape of a request, not whether its values make sense.
        std::string request =
            R"({"operation_id":)" + source + R"(,"target":{"kind":"","id":0},"template_id":0,"resources":[]})";
        EXPECT_EQ(text_form_of(request),
                  R"({"operation_id":)" + written + R"(,"target":{"kind":"","id":0},"template_id":0,"resources":[]})")
            << source;
    }
}

// nested(2) gives [[]]. At least one level is needed, as zero gives an empty text, which is no
// JSON value.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The data sits inside three levels of the request: the request object, the resources list and the
// resource object.
std::string with_data(const std::string& data) {
    return R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1,"resources":[{"name":"","data":)" +
           data + "}]}";
}

TEST(ImportRequestReading, EachFaultRefusesTheWholeTextWithItsPlace) {
    // 82 characters long, which helps to check the columns below: {"name":""} after it has 11, so
    // its missing data is reported at the closing brace, column 93.
    const std::string head = R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1,"resources":[)";
    // The column is that of the last character read when the fault is found. For an unknown or
    // repeated member this is the closing quote of its name, so the value is not looked at: the
    // second template_id ends at column 48. An array with too few elements is reported at its
    // closing bracket, and an empty text at column 0.
    const std::pair<std::string, std::string> cases[] = {
        {head + R"({"name":"","data":1,"x":2}]})",
         "unknown field `x`, expected one of `name`, `data`, `accounts` at line 1 column 105"},
        {R"({"operation_id":"","target":{"kind":"folder","id":1,"name":"x"}})",
         "unknown field `name`, expected `kind` or `id` at line 1 column 58"},
        {R"({"operation_id":"","Target":{}})",
         "unknown field `Target`, expected one of `operation_id`, `target`, `template_id`, `resources` at line 1 "
         "column 27"},
        {head + R"({"name":"","data":1,"accounts":[{"username":"u","secret":""}]}]})",
         "unknown field `secret`, expected one of `name`, `username`, `password`, `otp_secret`, `expires_at`, "
         "`password_period_days`, `note` at line 1 column 138"},
        {head + R"({"name":"","data":1,"accounts":[["n","u","p","o","e"]]}]})",
         "invalid length 5, expected struct AccountInput with 7 elements at line 1 column 135"},
        {head + R"({"name":"","data":1,"accounts":[["n","u","p","o","e",1,"",7]]}]})",
         "trailing characters at line 1 column 141"},
        {head + R"(["n"]]})", "invalid length 1, expected struct ResourceInput with 3 elements at line 1 column 87"},
        {head + R"({"name":""}]})", "missing field `data` at line 1 column 93"},
        {head + R"({"name":"","data":1,"accounts":null}]})",
         "invalid type: null, expected a sequence at line 1 column 117"},
        {head + R"({"name":"","data":1,"accounts":[{"username":"u","password":null}]}]})",
         "invalid type: null, expected a string at line 1 column 145"},
        {R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":3.0,"resources":[]})",
         "invalid type: floating point `3.0`, expected i64 at line 1 column 70"},
        {R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":9223372036854775808,"resources":[]})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 86"},
        {R"({"operation_id":"","template_id":1,"template_id":2})", "duplicate field `template_id` at line 1 column 48"},
        {R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1})",
         "missing field `resources` at line 1 column 69"},
        {R"(["",["folder",1],1])",
         "invalid length 3, expected struct ImportRequest with 4 elements at line 1 column 19"},
        {R"("request")", "invalid type: string \"request\", expected struct ImportRequest at line 1 column 9"},
        {R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1,"resources":[]} x)",
         "trailing characters at line 1 column 86"},
        {R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1,"resources":[])",
         "EOF while parsing an object at line 1 column 83"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {with_data(nested(126)), "recursion limit exceeded at line 1 column 226"},
    };
    // The last case passes the depth limit by one. Its data begins after 100 characters, and with
    // the three outer levels the 126th bracket opens level 129, at column 226.
    for (const auto& [text, message] : cases) EXPECT_EQ(refusal(text), message) << text;
}

TEST(ImportRequestReading, DefaultsAndAbsencesFollowTheRecordTables) {
    // 128 levels, the records' own three included, still read.
    EXPECT_EQ(refusal(with_data(nested(125))), "read");
    // Inside data a repeated name is allowed and its last value stays, so "a" is 3 below. In the
    // request's own members a repeat is refused, as with template_id above.
    auto request = read_import_request(with_data(R"({"b":1,"a":2,"a":3})"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->template_id, 1);
    EXPECT_TRUE(request->resources[0].accounts.empty());
    EXPECT_EQ(import_request_to_json(*request),
              R"({"operation_id":"","target":{"kind":"folder","id":1},"template_id":1,)"
              R"("resources":[{"name":"","data":{"a":3,"b":1},"accounts":[]}]})");

    // Negative ids are valid. A null name or period counts as absent, while a null password is
    // refused in the table above.
    auto negative = read_import_request(R"({"operation_id":"","target":["folder",-1],"template_id":-1,)"
                                        R"("resources":[{"name":"","data":null,"accounts":[{"username":"u",)"
                                        R"("name":null,"password_period_days":null}]}]})");
    ASSERT_TRUE(negative) << negative.error().text();
    EXPECT_EQ(negative->target, (ImportTarget{"folder", -1}));
    // Equal to an account with nothing but its username set, so the two nulls left no trace.
    EXPECT_EQ(negative->resources[0].accounts[0], AccountInput{.username = "u"});
    // A null data is present and kept; leaving the member out would be a fault.
    EXPECT_TRUE(negative->resources[0].data.is_null());
}

TEST(ImportRecordValues, TheRequestBodyAndTheReceiptsHoldTheirMembersInNameOrder) {
    auto request = read_import_request(fixture);
    ASSERT_TRUE(request);
    json::JsonValue body = import_request_to_value(*request);
    // Here id comes before kind, the reverse of the text form. The two writers must not be
    // exchanged: a digest taken over this body would not match the stored ones.
    EXPECT_EQ(json::write_value_text(body["target"]), R"({"id":6,"kind":"folder"})");
    EXPECT_EQ(json::write_value_text(body["resources"][0]["accounts"][0]),
              R"({"expires_at":"","name":null,"note":"","otp_secret":"","password":"","password_period_days":null,)"
              R"("username":"root"})");

    // The operation id, the resource ids and the revision, in the order of the array form.
    Receipt receipt{"op", {4, 5}, 9};
    LocalReceipt local{fixture_digest, receipt};
    EXPECT_EQ(json::write_value_text(receipt_to_value(receipt)),
              R"({"operation_id":"op","resource_ids":[4,5],"revision":9})");
    json::JsonValue stored = local_receipt_to_value(local);
    EXPECT_EQ(json::write_value_text(stored),
              std::string(R"({"digest":")") + fixture_digest +
                  R"(","receipt":{"operation_id":"op","resource_ids":[4,5],"revision":9}})");
    // What was written reads back as an equal record.
    EXPECT_EQ(read_local_receipt(stored), local);
    // The two forms may be mixed: the outer record is an array here and the receipt in it an
    // object.
    EXPECT_EQ(read_local_receipt(json::JsonValue::array({fixture_digest, receipt_to_value(receipt)})), local);
}

TEST(ImportRecordValues, ReceiptsOfTheWrongShapeGiveTheReadersMessage) {
    // Takes the results of both readers. The messages have no line or column, because the readers
    // get parsed values and not text.
    auto message = [](const auto& read) { return read ? std::string("read") : read.error().message; };
    // An unknown member is ignored in a receipt, whereas a request is refused for one. Too few
    // elements name the record they were meant for; too many give a general message about the
    // array.
    const std::pair<const char*, const char*> receipts[] = {
        {R"({"operation_id":"op","resource_ids":[1],"revision":2,"extra":true})", "read"},
        {R"(["op",[1],2])", "read"},
        {R"(["op",[1]])", "invalid length 2, expected struct Receipt with 3 elements"},
        {R"(["op",[1],2,3])", "invalid length 4, expected fewer elements in array"},
        {R"({"operation_id":"op","resource_ids":[1.5],"revision":2})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"operation_id":"op","resource_ids":[1]})", "missing field `revision`"},
        {"null", "invalid type: null, expected struct Receipt"},
    };
    for (const auto& [text, expected] : receipts) {
        // The parse result is dereferenced unchecked, so each text in the table must be valid
        // JSON; the faults lie in the shape alone.
        EXPECT_EQ(message(read_receipt(*json::read_text<json::JsonValue>(text))), expected) << text;
    }
    // The same rules for the record that wraps a receipt: three elements are one too many, and a
    // missing digest is named even though the receipt beside it is complete.
    const std::pair<const char*, const char*> stored[] = {
        {R"(["d",["op",[],1],3])", "invalid length 3, expected fewer elements in array"},
        {R"({"receipt":["op",[],1]})", "missing field `digest`"},
        {R"("d")", "invalid type: string \"d\", expected struct LocalReceipt"},
    };
    for (const auto& [text, expected] : stored) {
        EXPECT_EQ(message(read_local_receipt(*json::read_text<json::JsonValue>(text))), expected) << text;
    }
}

}  // namespace
}  // namespace quorvane
