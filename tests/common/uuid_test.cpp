#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/secret_token.hpp"
#include "common/uuid.hpp"

using namespace brivanta;

TEST(Uuid, IsVersionFourInLowerCaseAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = random_uuid_v4();
        EXPECT_TRUE(
            std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Uuid, TokenIsTheUuidWithoutHyphens) {
    const std::string token = random_uuid_v4_token();
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << token;
}

TEST(SecretToken, Is128BitsInLowerCaseHexAndFresh) {
    auto first = random_secret_token();
    auto second = random_secret_token();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{32}"))) << *first;
    EXPECT_NE(*first, *second);
}
