/*
 * Checks the Base64 functions in both directions: a table pairs bytes with their padded standard
 * text and their unpadded URL text, and a second test gives each decoder text that suits only the
 * other one, along with damaged text.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct Base64Case {
    std::string_view bytes;
    std::string_view standard;
    std::string_view url;
};

// RFC 4648 section 10, plus bytes whose encodings differ between the two alphabets.
const Base64Case cases[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
};

TEST(Base64, EncodesAndDecodesBothAlphabets) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(encode_base64(as_bytes(c.bytes)), c.standard);
        EXPECT_EQ(encode_base64url(as_bytes(c.bytes)), c.url);
        Bytes expected(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(decode_base64(c.standard), expected);
        EXPECT_EQ(decode_base64url(c.url), expected);
    }
}

TEST(Base64, RefusesMalformedText) {
    // In "Zh==" the h is 33, binary 100001, and only its top two bits complete the byte; the
    // leftover 0001 is not zero, so the text is refused.
    for (std::string_view text : {"Zg", "Zg=", "Z===", "Zh==", "Zm9v!", "-_-_", "Zm=v"}) {
        EXPECT_FALSE(decode_base64(text)) << text;
    }
    for (std::string_view text : {"Zg==", "Z", "Zh", "+/+/"}) {
        EXPECT_FALSE(decode_base64url(text)) << text;
    }
}

}  // namespace
}  // namespace quorvane
