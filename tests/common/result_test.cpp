#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "common/result.hpp"

using namespace brivanta;

namespace {

Result<int> refused() { return fail(ErrorKind::image_too_large, "image is too large"); }
Result<int> passed_on() { return TRY(refused()) + 1; }
Result<int> prefixed() { return TRY_WITH(passed_on(), "cannot store image: ") + 1; }

}  // namespace

// Callers act on a failure's kind, so it must reach them through every step
// that passes the failure on, also one that puts words in front of its text.
TEST(Result, KindTravelsWithTheText) {
    auto direct = passed_on();
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error(), "image is too large");
    EXPECT_EQ(direct.error().kind(), ErrorKind::image_too_large);

    auto wrapped = prefixed();
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error(), "cannot store image: image is too large");
    EXPECT_EQ(wrapped.error().kind(), ErrorKind::image_too_large);

    Status plain = fail("no kind");
    EXPECT_EQ(plain.error().kind(), ErrorKind::unspecified);
}

// A failed comparison shows an error's kind and its text, and a result's
// value or error, not their bytes.
TEST(Result, FailedAssertionsPrintKindAndText) {
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(Error(ErrorKind::image_too_large, "too \"big\""), "small"),
                            R"(Error(image_too_large, "too \"big\""))");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(Result<int>(fail("no such card")), 3), R"(Error(unspecified, "no such card"))");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(Result<int>(4), 3), "value 4");
    EXPECT_NONFATAL_FAILURE(EXPECT_NE(Status{}, Status{}), "success");
}
