#include "common/base32.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct Base32Case {
    std::string_view text;
    std::string_view bytes;
};

// RFC 4648 section 10 without its padding, the same in lower and mixed case, and texts whose last
// character holds bits that make no whole byte.
const Base32Case decodable[] = {
    {"", ""},
    {"MY", "f"},
    {"MZXQ", "fo"},
    {"MZXW6", "foo"},
    {"MZXW6YQ", "foob"},
    {"MZXW6YTB", "fooba"},
    {"MZXW6YTBOI", "foobar"},
    {"mzxw6ytboi", "foobar"},
    {"MzXw6YtBoI", "foobar"},
    {"M", ""},    // 5 bits: no byte
    {"MZ", "f"},  // "Z" leaves non-zero bits, dropped
    {"MZXW6YTBOIA", "foobar"},
    {"777777", "\xff\xff\xff"},
};

TEST(Base32, DecodesUnpaddedTextInEitherCase) {
    for (const auto& c : decodable) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_base32(c.text), Bytes(c.bytes.begin(), c.bytes.end()));
    }
}

TEST(Base32, RefusesEveryCharacterOutsideTheAlphabet) {
    using namespace std::string_view_literals;
    for (std::string_view text :
         std::initializer_list<std::string_view>{"MY======", "MZXW 6YTB", "MZXW-6YTB", "MZXW0", "MZXW1", "MZXW8",
                                                 "MZXW9", " MZXW", "MZXW\n", "M\xc3\x9c", "MZ\0W"sv}) {
        EXPECT_FALSE(decode_base32(text)) << text;
    }
}

}  // namespace
}  // namespace quorvane
