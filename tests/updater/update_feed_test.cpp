/*
 * Checks how read_update_feed() judges an HTTP status and body against a running version and a
 * platform key. A table covers the three outcomes, a release, no release or an error text, through
 * one parameterized test that picks its checks by the type held in the expected value. The tests
 * after it look at what the table leaves out: the release's remaining fields, the choice between
 * package entries, and the platform key itself. The feeds are strings built here, so nothing is
 * fetched.
 */
#include "updater/update_feed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "updater/update_texts.hpp"

namespace quorvane {
namespace {

// The cases are placed around this version: 1.7.48 is just newer and 1.7.46 just older.
constexpr std::string_view running = "1.7.47";
constexpr std::string_view platform = "linux-x86_64";

// A feed whose members the case sets; the url and signature at the top unless told otherwise.
std::string feed(std::string_view version,
                 std::string_view package = R"("url": "https://updates.example:8443/q.tar.gz", "signature": "c2ln")") {
    // Both arguments go in as raw JSON, so a version needs its own quotes: R"("1.7.48")" is text,
    // while 1.7 is a number, which the Number case relies on. The package is a list of members
    // without braces, and may leave some out or add "platforms".
    return R"({"version": )" + std::string(version) + R"(, "notes": "fixes", "pub_date": "2026-12-01T10:00:00Z", )" +
           std::string(package) + "}";
}

// A successful read that offers nothing, which is different from an error: status 204, or a
// version that is the same or older.
struct NoRelease {};
using Expected = std::variant<NoRelease, std::string /* offered version */, std::string_view /* error text */>;

struct FeedCase {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    std::uint16_t status;
    std::string body;
    // The type carries the meaning: std::string is a version, std::string_view an error text. That
    // is why versions are wrapped in std::string(...) in the table; a bare literal would fit both
    // types and not compile.
    Expected expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.name; }

class FeedReading : public testing::TestWithParam<FeedCase> {};

// The result has two layers: the outer one holds an error or a success, the inner one a release or
// nothing. Each ASSERT stops the test before a layer that is not there would be read.
TEST_P(FeedReading, GivesTheReleaseNoneOrTheText) {
    const FeedCase& c = GetParam();
    auto read = read_update_feed(c.status, c.body, running, platform);
    if (auto* text = std::get_if<std::string_view>(&c.expected)) {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), *text);
    } else if (auto* version = std::get_if<std::string>(&c.expected)) {
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_TRUE(read->has_value());
        // Only the version is compared here; the other fields have their own test below.
        EXPECT_EQ((*read)->version, *version);
    } else {
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_FALSE(read->has_value());
    }
}

using namespace update_texts;
// Valid and newer, so a case that refuses it can only do so for what that case changes: the
// status, the text around it or its length.
const std::string newer = feed(R"("1.7.48")");

// Some cases rule out a tempting shortcut. 1.10.0 sorts before 1.7.47 as text, so comparing
// strings would miss it. 18446744073709551615 is the largest 64-bit part and one more is refused,
// so parts may not wrap. OverOneMebibyte adds only spaces, leaving valid JSON that fails by size
// alone. PlatformEntryWithoutUrl has a good url at the top, which must not fill the gap in the
// platform's entry. SameVersionWithoutUrl expects an error although nothing newer is offered, so
// the package is checked even then. With url and signature both absent, the url is reported.
INSTANTIATE_TEST_SUITE_P(
    Feeds, FeedReading,
    testing::Values(
        // Status.
        FeedCase{"NoContent", 204, "", NoRelease{}}, FeedCase{"NoContentWithABody", 204, "<html>", NoRelease{}},
        FeedCase{"ServerError", 500, newer, invalid_release}, FeedCase{"NotFound", 404, newer, invalid_release},
        FeedCase{"Redirect", 302, newer, invalid_release}, FeedCase{"OtherSuccess", 203, newer, std::string("1.7.48")},
        // Not a release document.
        FeedCase{"Html", 200, "<html><body>maintenance</body></html>", invalid_release},
        FeedCase{"Empty", 200, "", invalid_release}, FeedCase{"Array", 200, "[" + newer + "]", invalid_release},
        FeedCase{"TextAfterTheDocument", 200, newer + " {}", invalid_release},
        FeedCase{"Truncated", 200, newer.substr(0, newer.size() - 1), invalid_release},
        FeedCase{"NoVersion", 200, R"({"url": "https://u.example/q.tar.gz", "signature": "c2ln"})", invalid_release},
        FeedCase{"NotesNotText", 200,
                 R"({"version": "1.7.48", "notes": 5, "url": "https://u.example/a", "signature": "c2ln"})",
                 invalid_release},
        FeedCase{"OverOneMebibyte", 200, newer + std::string(max_update_feed_bytes, ' '), invalid_release},
        // Versions: three plain decimal parts within 64 bits, compared as numbers.
        FeedCase{"PreRelease", 200, feed(R"("1.7.48-rc1")"), invalid_release},
        FeedCase{"BuildPart", 200, feed(R"("1.7.48+b1")"), invalid_release},
        FeedCase{"LeadingZero", 200, feed(R"("01.7.48")"), invalid_release},
        FeedCase{"LeadingZeroInPatch", 200, feed(R"("1.7.048")"), invalid_release},
        FeedCase{"TwoToThe64", 200, feed(R"("18446744073709551616.0.0")"), invalid_release},
        FeedCase{"Largest64BitPart", 200, feed(R"("1.18446744073709551615.0")"),
                 std::string("1.18446744073709551615.0")},
        FeedCase{"TwoParts", 200, feed(R"("1.8")"), invalid_release},
        FeedCase{"FourParts", 200, feed(R"("1.7.48.1")"), invalid_release},
        FeedCase{"PrefixV", 200, feed(R"("v1.7.48")"), invalid_release},
        FeedCase{"EmptyPart", 200, feed(R"("1..48")"), invalid_release},
        FeedCase{"Blank", 200, feed(R"(" 1.7.48")"), invalid_release},
        FeedCase{"Number", 200, feed("1.7"), invalid_release},
        FeedCase{"SameVersion", 200, feed(R"("1.7.47")"), NoRelease{}},
        FeedCase{"OlderPatch", 200, feed(R"("1.7.46")"), NoRelease{}},
        FeedCase{"OlderMajor", 200, feed(R"("0.99.99")"), NoRelease{}},
        FeedCase{"NewerMinorNotByText", 200, feed(R"("1.10.0")"), std::string("1.10.0")},
        FeedCase{"NewerMajor", 200, feed(R"("2.0.0")"), std::string("2.0.0")},
        // The package's address and signature.
        FeedCase{"NoUrl", 200, feed(R"("1.7.48")", R"("signature": "c2ln")"), url_not_set},
        FeedCase{"NullUrl", 200, feed(R"("1.7.48")", R"("url": null, "signature": "c2ln")"), url_not_set},
        FeedCase{"EmptyUrl", 200, feed(R"("1.7.48")", R"("url": "", "signature": "c2ln")"), url_not_set},
        FeedCase{"UrlNotText", 200, feed(R"("1.7.48")", R"("url": 8443, "signature": "c2ln")"), invalid_release},
        FeedCase{"NoSignature", 200, feed(R"("1.7.48")", R"("url": "https://u.example/q.tar.gz")"), signature_not_set},
        FeedCase{"EmptySignature", 200, feed(R"("1.7.48")", R"("url": "https://u.example/q.tar.gz", "signature": "")"),
                 signature_not_set},
        FeedCase{"NoUrlNorSignature", 200, feed(R"("1.7.48")", R"("platforms": {})"), url_not_set},
        FeedCase{"PlainHttp", 200, feed(R"("1.7.48")", R"("url": "http://u.example/q.tar.gz", "signature": "c2ln")"),
                 url_not_https},
        FeedCase{"HttpInCapitals", 200,
                 feed(R"("1.7.48")", R"("url": "HTTP://u.example/q.tar.gz", "signature": "c2ln")"), url_not_https},
        FeedCase{"FileAddress", 200, feed(R"("1.7.48")", R"("url": "file:///tmp/q.tar.gz", "signature": "c2ln")"),
                 url_not_https},
        FeedCase{"NotAnAddress", 200, feed(R"("1.7.48")", R"("url": "q.tar.gz", "signature": "c2ln")"), url_not_https},
        // This platform's entry.
        FeedCase{"PlatformEntry", 200,
                 feed(R"("1.7.48")",
                      R"("platforms": {"linux-x86_64": {"url": "https://u.example/l.tar.gz", "signature": "c2ln"}})"),
                 std::string("1.7.48")},
        FeedCase{
            "PlatformEntryWithoutUrl", 200,
            feed(
                R"("1.7.48")",
                R"("url": "https://u.example/top.tar.gz", "signature": "c2ln", "platforms": {"linux-x86_64": {"signature": "c2ln"}})"),
            url_not_set},
        FeedCase{"OnlyOtherPlatforms", 200,
                 feed(R"("1.7.48")",
                      R"("platforms": {"windows-x86_64": {"url": "https://u.example/w.zip", "signature": "c2ln"}})"),
                 url_not_set},
        FeedCase{"PlatformsNotAnObject", 200,
                 feed(R"("1.7.48")", R"("platforms": [], "url": "https://u.example/a", "signature": "c2ln")"),
                 invalid_release},
        FeedCase{"PlatformEntryNotAnObject", 200,
                 feed(R"("1.7.48")", R"("platforms": {"linux-x86_64": "https://u.example/a"})"), invalid_release},
        // A broken feed is reported even when it offers nothing newer.
        FeedCase{"SameVersionWithoutUrl", 200, feed(R"("1.7.47")", R"("signature": "c2ln")"), url_not_set}),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST(FeedRelease, CarriesTheNotesDateAndThisPlatformsPackage) {
    // All three packages differ in url and signature, so the values read back show which one was
    // taken and that both came from the same entry.
    std::string body = feed(R"("1.7.48")", R"("url": "https://u.example/top.tar.gz", "signature": "dG9w",
        "platforms": {"windows-x86_64": {"url": "https://u.example/w.zip", "signature": "d2lu"},
                      "linux-x86_64": {"url": "https://u.example/l.tar.gz", "signature": "bGlu"}})");
    auto read = read_update_feed(200, body, running, platform);
    // Both layers are tested before the double dereference below, which would be undefined for an
    // error or an empty result.
    ASSERT_TRUE(read.has_value() && read->has_value());
    const UpdateRelease& release = **read;
    EXPECT_EQ(release.version, "1.7.48");
    EXPECT_EQ(release.body, "fixes");
    EXPECT_EQ(release.date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(release.url, "https://u.example/l.tar.gz");
    EXPECT_EQ(release.signature, "bGlu");
    // The body is kept exactly as received, including the line breaks and spaces inside
    // "platforms", not written out again from parsed values.
    EXPECT_EQ(release.raw_json, body);

    // Without this platform's entry the top level's package is taken.
    auto other = read_update_feed(200, body, running, "linux-aarch64");
    // "platforms" is present but has no linux-aarch64 key, and that is no error as long as the top
    // level has a package. In OnlyOtherPlatforms the top level has none, hence the missing url
    // there.
    ASSERT_TRUE(other.has_value() && other->has_value());
    EXPECT_EQ((*other)->url, "https://u.example/top.tar.gz");
    EXPECT_EQ((*other)->signature, "dG9w");
}

TEST(FeedRelease, NotesAndDateMayBeLeftOut) {
    // Written out by hand because feed() always adds notes and a date. Leaving them out gives
    // empty strings, whereas notes of the wrong type, as in NotesNotText, make the whole feed
    // invalid.
    auto read = read_update_feed(200, R"({"version":"1.7.48","url":"https://u.example/a","signature":"c2ln"})", running,
                                 platform);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->body, "");
    EXPECT_EQ((*read)->date, "");
}

// Expects the same key as `platform` above, so it holds only on a machine for which
// update_platform_key() gives that key.
TEST(FeedRelease, ThisMachinesPlatformKey) { EXPECT_EQ(update_platform_key(), "linux-x86_64"); }

}  // namespace
}  // namespace quorvane
