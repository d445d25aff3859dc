#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane {
namespace {

// Faults placed before, across and after runs of eight ASCII bytes, which are checked a word at a time.
TEST(Utf8, FindsTheFirstByteThatStartsNoWellFormedSequence) {
    const std::string ascii15 = "abcdefghijklmno";
    struct Case {
        std::string text;
        std::optional<std::size_t> invalid;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {ascii15, std::nullopt},
        {"\xff" + ascii15, 0},
        {ascii15.substr(0, 7) + "\xff", 7},
        {ascii15.substr(0, 8) + "\xff", 8},
        {ascii15 + "\xff", 15},
        {ascii15.substr(0, 9) + "\xc3\xa9" + ascii15, std::nullopt},
        {ascii15.substr(0, 9) + "\xc3\xa9" + ascii15 + "\x80", 26},
        {ascii15.substr(0, 6) + "\xe2\x82", 6},            // cut off at the end
        {ascii15.substr(0, 8) + "\xc0\xaf" + ascii15, 8},  // overlong
        {ascii15 + "\xed\xa0\x80" + ascii15, 15},          // surrogate
        {"\xf4\x90\x80\x80" + ascii15, 0},                 // above U+10FFFF
        {ascii15.substr(0, 8) + "\xf0\x9f\x98\x80" + ascii15.substr(0, 8) + "\x7f", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_invalid_utf8(c.text), c.invalid) << c.text;
    }
}

}  // namespace
}  // namespace quorvane
