/*
 * Checks one-time codes at three levels: the calculation from a Base32 secret and a time, the
 * variant that asks a clock, and the list built from the authenticators cached in a vault. Time is
 * passed in as a number or through a fake clock, so each expected code is fixed. The list tests
 * share one small vault and build on the code calculation checked first.
 */
#include "store/totp.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

// The ASCII key "12345678901234567890" of RFC 6238's SHA-1 test values.
constexpr std::string_view rfc_secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

TEST(Totp, GivesTheLastSixDigitsOfTheRfcTestValues) {
    // A step lasts 30 seconds, so time 59 is in step 1. The times 1111111109 and 1111111111 are
    // two seconds apart but lie on either side of the boundary at 1111111110, and 20000000000 does
    // not fit in 32 bits. Codes are text because leading zeros count, as in 005924.
    const std::pair<std::uint64_t, std::string_view> vectors[] = {
        {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
    };
    for (auto [time, code] : vectors) EXPECT_EQ(totp_code(rfc_secret, time), code) << time;
}

TEST(Totp, ReadsSecretsInEitherCaseAndTrimsUnicodeWhiteSpace) {
    const std::string expected = *totp_code("JBSWY3DPEHPK3PXP", 1000);
    // The escaped bytes are UTF-8 for a no-break space, an ideographic space and a line separator,
    // so trimming has to go beyond ASCII.
    for (std::string_view secret : {"jbakq3syrdoz7pza", "JbChJ5yPcVpH6lHz", "  JBSWY3DPEHPK3PXP\r\n",
                                    "\tJBSWY3DPEHPK3PXP\xc2\xa0", "\xe3\x80\x80JBSWY3DPEHPK3PXP\xe2\x80\xa8",
                                    // 17 characters: the last one's 5 bits make no byte and are dropped
                                    "JBSWY3DPEHPK3PXPQ"}) {
        EXPECT_EQ(totp_code(secret, 1000), expected) << secret;
    }
}

TEST(Totp, UnusableSecretsGiveNoCode) {
    // A single J holds 5 bits and makes no byte, so it is refused like an empty secret. Padding,
    // inner spaces and hyphens are not stripped, and 0, 1, 8 and 9 are outside the Base32
    // alphabet.
    for (std::string_view secret :
         {"", "   ", "J", "JBSWY3DPEHPK3PX=", "JBSW Y3DP EHPK 3PXP", "JBSWY3DP-EHPK3PXP", "JBSWY3DPEHPK3PX0",
          "JBSWY3DPEHPK3PX1", "JBSWY3DPEHPK3PX8", "JBSWY3DPEHPK3PX9", "JBSWY3DPEHPK3PX\xc3\x89"}) {
        EXPECT_EQ(totp_code(secret, 1000), std::nullopt) << secret;
    }
}

// The extra 999 ms expose rounding up: 59.999 s must still count as 59, since 60 would start the
// next step. The counter behind reads has to outlive the returned clock.
Clock clock_at(std::int64_t seconds, int* reads = nullptr) {
    return [seconds, reads] {
        if (reads) ++*reads;
        return Timestamp(std::chrono::seconds(seconds)) + std::chrono::milliseconds(999);
    };
}

TEST(Totp, NowReadsTheClockInWholeSeconds) {
    EXPECT_EQ(totp_now(rfc_secret, clock_at(59)), "287082");
    // This clock stands at -30.001 s, negative whichever way it is rounded, and a time before the
    // epoch gives no code.
    EXPECT_EQ(totp_now(rfc_secret, clock_at(-31)), std::nullopt);
    int reads = 0;
    // The secret is judged before the clock is asked, so the counter stays at zero.
    EXPECT_EQ(totp_now("", clock_at(59, &reads)), std::nullopt);
    EXPECT_EQ(reads, 0);
}

CachedAuthenticator cached(std::int64_t id, std::string name, std::string secret) {
    return {{.id = id, .url = "https://" + name + ".example", .name = name, .created_at = "c", .updated_at = "u"},
            std::move(secret)};
}

// Holds a profile without a contour, a profile with two entries, and a contour without a profile.
// Ids 7 and 3 are in descending order, so a list sorted by id would show.
VaultData two_profiles() {
    VaultData vault;
    vault.profiles.push_back({.id = "p-without-cache", .name = "First"});
    vault.profiles.push_back({.id = "p-second", .name = "Second"});
    Contour contour;
    contour.snapshot.authenticators = {cached(7, "mail", std::string(rfc_secret)),
                                       cached(3, "git", "jbakq3syrdoz7pza")};
    vault.contours["p-second"] = contour;
    // A contour whose profile is gone adds nothing.
    vault.contours["p-gone"] = contour;
    return vault;
}

TEST(AuthenticatorCodes, ListsEveryProfilesCachedCodesInOrderAtOneTime) {
    auto rows = authenticator_codes_at(two_profiles(), 59);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(json::write_value((*rows)[0]).dump(),
              R"({"code":"287082","id":7,"name":"mail","profile_id":"p-second","profile_name":"Second",)"
              R"("url":"https://mail.example","valid_until":60})");
    EXPECT_EQ((*rows)[1].id, 3);
    EXPECT_EQ((*rows)[1].code, totp_code("JBSWY3DPEHPK3PXP", 59));
    EXPECT_EQ((*rows)[1].valid_until, 60u);
}

TEST(AuthenticatorCodes, EachCodeIsValidUntilTheEndOfItsStep) {
    // The end is the next multiple of 30, so time 60 already belongs to the step that ends at 90.
    // For the largest 64-bit time that multiple would overflow, and the result stays at the
    // maximum instead of wrapping to a small number.
    const std::pair<std::uint64_t, std::uint64_t> steps[] = {
        {0, 30},
        {59, 60},
        {60, 90},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()}};
    for (auto [time, end] : steps) {
        auto rows = authenticator_codes_at(two_profiles(), time);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->front().valid_until, end) << time;
    }
}

TEST(AuthenticatorCodes, OneUnusableSecretFailsTheWholeList) {
    VaultData vault = two_profiles();
    vault.profiles.push_back({.id = "p-third", .name = "Third"});
    // The inner space makes this secret unusable. The two good codes of the other profile are then
    // withheld as well.
    vault.contours["p-third"].edit().snapshot.authenticators = {cached(9, "bad", "JBSW Y3DP")};
    auto rows = authenticator_codes_at(vault, 59);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "Некорректный ключ 2FA в кэше. Обновите синхронизацию Desktop.");
    // A vault without profiles is a success with an empty list, not an error.
    EXPECT_TRUE(authenticator_codes_at(VaultData{}, 59)->empty());
}

}  // namespace
}  // namespace quorvane
