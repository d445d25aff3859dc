/*
 * Draws random ids and byte strings and checks their length, alphabet and difference from one
 * another, since the values themselves cannot be foretold.
 */
#include "common/random.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvane {
namespace {

TEST(Random, ProfileIdsAreSixteenUrlSafeCharactersAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto id = new_profile_id();
        ASSERT_TRUE(id);
        ASSERT_EQ(id->size(), 16u);
        EXPECT_EQ(id->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Random, GivesTheCountAsked) {
    EXPECT_EQ(random_bytes(0)->size(), 0u);
    auto a = random_bytes(32);
    auto b = random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two draws of 32 bytes agree by chance once in 2 to the power 256.
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace quorvane
