/*
 * Checks the small helpers of the catalog: reading and writing optional integers, writing string
 * lists as JSON, filtering playlist ids against a known set, and taking timestamps and the local
 * day from the clock. The helpers are called directly with literal input, without a database. Only
 * the clock test needs set-up, through scoped guards that fix the time and the zone.
 */
#include <gtest/gtest.h>

#include "catalog_db/utils.hpp"
#include "support/clock_guards.hpp"

namespace brivanta::catalog_db {
namespace {

TEST(ParseOptionalInteger, AcceptsOnlyASignedRunOfDigitsInRange) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    // White space around the number is dropped, but none may stand inside it. The two limits of
    // the 64-bit range are accepted, and one step beyond either gives no value instead of a
    // wrapped or clamped one.
    const Case cases[] = {
        {" 42 ", 42},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"\u00a012\u3000", 12},  // no-break space and ideographic space are white space too
        {"\t-15\n", -15},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"4 2", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1,000", std::nullopt},
        {"12abc", std::nullopt},
        {"\uff11", std::nullopt},  // a full-width digit is not an ASCII digit
    };
    for (const Case& c : cases) EXPECT_EQ(parse_optional_integer(c.text), c.value) << "text: '" << c.text << "'";
}

TEST(OptionalIntegerText, RoundTripsTheWholeRange) {
    EXPECT_EQ(optional_integer_text(std::nullopt), "");
    EXPECT_EQ(optional_integer_text(0), "0");
    EXPECT_EQ(optional_integer_text(-15), "-15");
    EXPECT_EQ(optional_integer_text(15), "15");
    for (std::int64_t value : {INT64_MIN, INT64_MIN + 1, std::int64_t{-1}, std::int64_t{0}, INT64_MAX})
        EXPECT_EQ(parse_optional_integer(optional_integer_text(value)), value);
    // No value is written as empty text, and empty text reads back as no value, so the absent case
    // survives the round trip too.
    EXPECT_EQ(parse_optional_integer(optional_integer_text(std::nullopt)), std::nullopt);
}

TEST(ToJsonText, WritesACompactArrayOfStrings) {
    EXPECT_EQ(to_json_text({}), "[]");
    EXPECT_EQ(to_json_text({"home", "a\"b"}), R"(["home","a\"b"])");
    EXPECT_EQ(to_json_text({"ñ\n"}), "[\"ñ\\n\"]");
}

TEST(FilterKnownIds, KeepsKnownIdsOnceWithHomeInFront) {
    using Ids = std::vector<std::string>;
    std::set<std::string> known = {"home", "x", "y", "Home"};
    // The result starts with 'home' even when nothing was asked for or nothing asked for is known.
    EXPECT_EQ(filter_known_ids({}, known), Ids{"home"});
    EXPECT_EQ(filter_known_ids({"nope"}, known), Ids{"home"});
    EXPECT_EQ(filter_known_ids({"home", "x", "home"}, known), (Ids{"home", "x"}));
    EXPECT_EQ(filter_known_ids({"x", "y"}, known), (Ids{"home", "x", "y"}));
    EXPECT_EQ(filter_known_ids({"x", "home"}, known), (Ids{"home", "x", "home"}));
    EXPECT_EQ(filter_known_ids({"Home"}, known), (Ids{"home", "Home"}));
    // Matching is case-sensitive: with only 'home' known, 'Home' is dropped.
    EXPECT_EQ(filter_known_ids({"Home"}, {"home"}), Ids{"home"});
}

TEST(Clock, TimestampsDropTheFractionAndDaysFollowTheLocalZone) {
    using namespace std::chrono;
    // One millisecond before the new year in UTC, so rounding up instead of dropping the fraction
    // would change the second, the day and the year.
    clock::ScopedFixedClock fixed(clock::from_utc(2026, 12, 31, 23, 59, 59) + milliseconds(999));
    EXPECT_EQ(now_timestamp(), "2026-12-31T23:59:59Z");
    {
        // POSIX zone strings count hours west of UTC, so -9 means nine hours ahead: 23:59:59 UTC
        // is 08:59:59 on the next day.
        clock::ScopedTimeZone tokyo("<+09>-9");
        EXPECT_EQ(today_local_day(), "2027-01-01");
    }
    {
        // Five hours behind UTC it is 18:59:59, still the same day.
        clock::ScopedTimeZone west("<-05>5");
        EXPECT_EQ(today_local_day(), "2026-12-31");
    }
    fixed.set(clock::from_utc(1999, 1, 2, 3, 4, 5));
    EXPECT_EQ(now_timestamp(), "1999-01-02T03:04:05Z");
}

}  // namespace
}  // namespace brivanta::catalog_db
