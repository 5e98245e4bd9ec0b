#include <gtest/gtest.h>

#include "catalog_db/models/anime.hpp"
#include "catalog_db/models/movie.hpp"
#include "catalog_db/models/playlist.hpp"
#include "catalog_db/search.hpp"
#include "support/catalog_fixture.hpp"

namespace brivanta::catalog_db {
namespace {

using testing::CatalogTest;

class SearchTest : public CatalogTest {
protected:
    void playlist(std::string_view id, std::string_view title) {
        CatalogConnection connection = open_migrated();
        ASSERT_TRUE(save_playlist(connection, id, title, "", false, "t"));
    }
    void series(std::string_view id, std::string_view kind, std::string_view title, CardFormStateDto card = {}) {
        CatalogConnection connection = open_migrated();
        ASSERT_TRUE(upsert_anime(connection, id, kind, title, "", card, "t", "2026-01-01"));
    }

    std::vector<SearchHitDto> search(std::string query, std::optional<std::int64_t> limit = {}) {
        auto result = search_query(app, {std::move(query), limit});
        if (!result) ADD_FAILURE() << result.error();
        return result ? result->items : std::vector<SearchHitDto>{};
    }
};

TEST_F(SearchTest, AWhiteSpaceQueryAnswersNothingWithoutOpeningTheCatalog) {
    EXPECT_TRUE(search(" \t\u3000\n").empty());
    EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(SearchTest, TheExamplesScoreAsDocumented) {
    series("s-alpha", "anime", "Alpha");
    playlist("p-alpha", "Alpha");
    EXPECT_EQ(search("  ALPHA "),
              (std::vector<SearchHitDto>{{"s-alpha", "anime", 85.5}, {"p-alpha", "playlist", 85.5}}));

    CatalogConnection connection = open_migrated();
    testing::exec(connection, "DELETE FROM anime_item; DELETE FROM media_item; DELETE FROM playlist;");
    series("s-red", "anime", "Red Moon");
    EXPECT_EQ(search("red"), (std::vector<SearchHitDto>{{"s-red", "anime", 0.75 * 88 + 10.5}}));
    EXPECT_EQ(search("moon"), (std::vector<SearchHitDto>{{"s-red", "anime", 0.75 * 74 + 10.5}}));

    testing::exec(connection, "DELETE FROM anime_item; DELETE FROM media_item;");
    playlist("p-abc", "abc");
    EXPECT_EQ(search("zzz"), (std::vector<SearchHitDto>{{"p-abc", "playlist", 20.25}}));
}

TEST_F(SearchTest, TheLimitIsClampedAndDefaultsToFifty) {
    {
        CatalogConnection connection = open_migrated();
        for (int i = 0; i < 250; ++i)
            ASSERT_TRUE(
                save_playlist(connection, "p" + std::to_string(i), "list " + std::to_string(i), "", false, "t"));
    }
    EXPECT_EQ(search("list").size(), 50u);
    EXPECT_EQ(search("list", 0).size(), 1u);
    EXPECT_EQ(search("list", -5).size(), 1u);
    EXPECT_EQ(search("list", 1000).size(), 200u);
    EXPECT_EQ(search("list", 7).size(), 7u);
}

TEST_F(SearchTest, EqualHitsAreOrderedByKindThenIdByteForByte) {
    playlist("b", "Same");
    playlist("a", "Same");
    playlist("B", "Same");
    series("c", "anime", "Same");
    auto hits = search("same");
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].id, "c");  // "anime" sorts before "playlist"
    EXPECT_EQ(hits[1].id, "B");
    EXPECT_EQ(hits[2].id, "a");
    EXPECT_EQ(hits[3].id, "b");
}

TEST_F(SearchTest, NonAsciiCapitalsAreNotLowered) {
    series("e", "anime", "\u00e9mile");
    auto hits = search("\u00c9mile");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_LT(hits[0].score, 75);  // not an exact title match
}

TEST(SearchScore, SynonymsAddSevenTenthsOncePerWord) {
    // Without a title the score is the keyword score alone. Twenty filler
    // tags keep the keyword text long, so that the score stays under its cap
    // and grows with what was found: a found word counts 1, its synonym 0.7
    // more, over the number of words in the keyword text.
    std::string fillers = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20";
    struct Case {
        SearchCandidate candidate;
        std::string query;
        double score;  // worked by hand: found / words x 160 x 0.25
    };
    // clang-format off
    const Case cases[] = {
        // "ova" found and its synonym too: 1.7 in 24 words.
        {{"o", "ova", "", fillers, "", "    ova original video animation"}, "ova", 2.8333333},
        // "spinoff" only through the synonym "spin-off": 0.7 in 21 words.
        {{"s", "anime", "", fillers + " spin-off", "", ""}, "spinoff", 1.3333333},
        // "pelicula" found, and "movie" beside it: 1.7 in 23 words.
        {{"m", "movie", "", fillers, "", "     movie pelicula film"}, "pelicula", 2.9565217},
        // Nothing found and no title: dropped.
        {{"n", "anime", "", fillers, "", ""}, "zzz", 0},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_NEAR(score_search_candidate(c.candidate, c.query), c.score, 1e-6) << c.query;
}

TEST(SearchScore, KeywordsAddAtMostTenAndAHalf) {
    // One word of one found is far over the cap: the keyword score is 10.5
    // whatever else matches, and a title found exactly adds 75.
    EXPECT_DOUBLE_EQ(score_search_candidate({"a", "anime", "", "alpha", "", ""}, "alpha"), 10.5);
    EXPECT_DOUBLE_EQ(score_search_candidate({"a", "anime", "Alpha", "alpha alpha", "", ""}, "alpha"), 85.5);
}

TEST(SearchText, NormalizesWhiteSpaceAndAsciiCase) {
    EXPECT_EQ(normalize_search_text("  Hello\t\u00a0WORLD\r\n x "), "hello world x");
    EXPECT_EQ(normalize_search_text(" \u3000 "), "");
    EXPECT_EQ(tokenize_search_text(" A  b "), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(tokenize_search_text("").empty());
}

TEST(SearchInput, ReadsTheObjectAndTheTwoElementArray) {
    auto read = [](std::string_view text) { return read_search_query_input(*json::parse(text)); };
    EXPECT_EQ(read(R"({"query":"a","extra":1})")->limit, std::nullopt);
    EXPECT_EQ(read(R"({"query":"a","limit":null})")->limit, std::nullopt);
    EXPECT_EQ(read(R"(["a", 5])")->limit, 5);
    EXPECT_EQ(read(R"(["a", null])")->query, "a");
    EXPECT_EQ(read(R"(["a"])").error(), "invalid length 1, expected struct SearchQueryInputDto with 2 elements");
    EXPECT_EQ(read(R"(["a", 1, 2])").error(), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(read(R"({"limit":1})").error(), "missing field `query`");
    EXPECT_EQ(read(R"({"query":"a","limit":1.5})").error(), "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(read(R"({"query":"a","limit":"3"})").error(), "invalid type: string \"3\", expected i64");
    EXPECT_EQ(read(R"("a")").error(), "invalid type: string \"a\", expected struct SearchQueryInputDto");
}

}  // namespace
}  // namespace brivanta::catalog_db
