#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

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

// An error is made on purpose: a string is not one, and an error is not a
// string, so no text loses or invents a kind on its way.
static_assert(!std::is_convertible_v<std::string, Error>);
static_assert(!std::is_convertible_v<const char*, Error>);
static_assert(!std::is_convertible_v<Error, std::string>);
static_assert(!std::is_convertible_v<Error, std::string_view>);

// Words put in front of an error keep its kind, also when the error is
// passed on by value.
TEST(Result, PrefixingKeepsTheKind) {
    const Error bound(ErrorKind::image_too_large, "image is too large");
    Error copied = bound.prefixed("png: ");
    EXPECT_EQ(copied, Error(ErrorKind::image_too_large, "png: image is too large"));
    EXPECT_EQ(bound.message(), "image is too large");

    Error moved = Error(ErrorKind::file_sync_failed, "No space left on device").prefixed("cannot sync: ");
    EXPECT_EQ(moved, Error(ErrorKind::file_sync_failed, "cannot sync: No space left on device"));
    EXPECT_EQ(Error("plain").prefixed("x: ").kind(), ErrorKind::unspecified);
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
