#include <gtest/gtest.h>

#include "common/sha256.hpp"

using namespace brivanta;

TEST(Sha256, MatchesTheFips180Vectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    for (const auto& c : {
             Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
             Case{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
             Case{std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
         }) {
        EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size();
    }
}
