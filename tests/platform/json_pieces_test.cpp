// The plan by which the page parses a large answer a piece at a time: the
// pieces, put together again, must give exactly the value the whole text
// gives, whatever the text holds (non-ASCII text, escapes, brackets inside
// strings, duplicate keys), and anything that is not a sound object at the
// top is left whole.

#include "platform/json_pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"

namespace brivanta::platform {
namespace {

// The byte offset of a UTF-16 code unit offset into UTF-8 text.
std::size_t byte_offset(std::string_view text, std::size_t units) {
    std::size_t at = 0;
    while (units > 0) {
        const auto c = static_cast<unsigned char>(text.at(at));
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::size_t counted = length == 4 ? 2 : 1;
        EXPECT_GE(units, counted) << "a cut inside a surrogate pair";
        units -= counted;
        at += length;
    }
    return at;
}

// The value the pieces give, put together as the page does (members in
// order; duplicates kept, as json::parse keeps them).
json::Value rebuild(std::string_view text, const std::vector<JsonPiece>& pieces) {
    json::Object top;
    for (const JsonPiece& piece : pieces) {
        const std::string part(
            text.substr(byte_offset(text, piece.start), byte_offset(text, piece.end) - byte_offset(text, piece.start)));
        const bool array = piece.kind == JsonPiece::Kind::array_first || piece.kind == JsonPiece::Kind::array_next;
        auto parsed = json::parse(array ? "[" + part + "]" : "{" + part + "}");
        EXPECT_TRUE(parsed.has_value()) << "piece does not parse: " << part;
        if (!parsed) return {};
        if (piece.kind == JsonPiece::Kind::members) {
            for (auto& member : parsed->as_object()) top.push_back(std::move(member));
            continue;
        }
        if (piece.kind == JsonPiece::Kind::object_first || piece.kind == JsonPiece::Kind::array_first) {
            auto key = json::parse(piece.key);
            EXPECT_TRUE(key && key->is_string());
            top.emplace_back(key->as_string(), array ? json::Value(json::Array{}) : json::Value(json::Object{}));
        }
        EXPECT_FALSE(top.empty());
        json::Value& container = top.back().second;
        if (array)
            for (auto& item : parsed->as_array()) container.as_array().push_back(std::move(item));
        else
            for (auto& member : parsed->as_object()) container.as_object().push_back(std::move(member));
    }
    return json::Value(std::move(top));
}

std::string catalog_like(int cards, std::string_view title) {
    std::string text = R"({"nodesById":{)";
    for (int i = 0; i < cards; ++i) {
        if (i) text += ',';
        text += R"("n)" + std::to_string(i) + R"(":{"id":"n)" + std::to_string(i) + R"(","title":")" +
                std::string(title) + std::to_string(i) + R"("})";
    }
    text += R"(},"currentPath":["home"],"items":[)";
    for (int i = 0; i < cards; ++i) text += (i ? "," : "") + std::to_string(i * 7);
    text += R"(],"detailsById":{)";
    for (int i = 0; i < cards; ++i) {
        if (i) text += ',';
        text += R"("n)" + std::to_string(i) + R"(":{"name":")" + std::string(title) + R"(","finished":false})";
    }
    text += R"(},"imageIndexByFingerprint":{}})";
    return text;
}

TEST(JsonPieces, PutTogetherGiveTheWholeValue) {
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"catalog of plain titles", catalog_like(400, "Naruto ")},
        {"accents, CJK and pairs", catalog_like(300, "Pel\u00edcula \u65e5\u672c \U0001F600 ")},
        {"brackets, commas and escapes inside strings", catalog_like(300, R"(a\"},{\\\"]:[, \u00e9 \n)")},
        {"white space between tokens", " {\n \"big\" : [ \"" + std::string(3000, 'a') + "\" ,\t2 , \"" +
                                           std::string(1500, 'b') + "\" ] , \"x\" : null } \n"},
        {"duplicate and special keys", R"({"__proto__":{"a":1},"k":)" + catalog_like(200, "x") +
                                           R"(,"k":{"b":[1,2]},"__proto__":)" + catalog_like(200, "y") + "}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto pieces = json_pieces(c.text, 1024);
        ASSERT_GE(pieces.size(), 2u);
        auto whole = json::parse(c.text);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(rebuild(c.text, pieces), *whole);
        for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_LE(pieces[i - 1].end, pieces[i].start);

        // Parts start where a piece starts, at the same place counted both
        // ways, so that each piece lies whole in one part.
        const auto parts = json_parts(pieces, 3000);
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.front().start, 0u);
        EXPECT_EQ(parts.front().start_byte, 0u);
        std::size_t piece = 0;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            while (piece < pieces.size() && pieces[piece].start < parts[i].start) ++piece;
            ASSERT_LT(piece, pieces.size());
            EXPECT_EQ(pieces[piece].start, parts[i].start);
            EXPECT_EQ(byte_offset(c.text, parts[i].start), parts[i].start_byte);
            EXPECT_GE(parts[i].start_byte - parts[i - 1].start_byte, 3000u);
        }
    }
}

TEST(JsonPieces, CutsLargeMembersIntoRunsOfAboutTheAskedSize) {
    const std::string text = catalog_like(2000, "Frieren ");
    const auto pieces = json_pieces(text, 16 * 1024);
    std::size_t largest = 0;
    int firsts = 0;
    for (const JsonPiece& piece : pieces) {
        largest = std::max(largest, piece.end - piece.start);
        if (piece.kind == JsonPiece::Kind::object_first || piece.kind == JsonPiece::Kind::array_first) ++firsts;
    }
    // Each run ends with the entry that takes it past the size: one entry over at most.
    EXPECT_LE(largest, 16u * 1024 + 200);
    EXPECT_GT(pieces.size(), text.size() / (16 * 1024));
    // nodesById and detailsById are cut; the 2000 numbers (about 12 KB) are not.
    EXPECT_EQ(firsts, 2);
}

TEST(JsonPieces, LeavesWholeWhatIsNotASoundObject) {
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    const std::string big = catalog_like(200, "x");
    const std::string cases[] = {
        "[" + big + "," + big + "]",
        "\"" + std::string(5000, 'a') + "\"",
        big.substr(0, big.size() - 1),
        big + "x",
        big + "," + big,
        R"({"a":)" + deep + "," + R"("b":)" + big + "}",
        R"({"a":"unterminated)" + big,
        R"({"a":1})",
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_TRUE(json_pieces(text, 1024).empty());
    }
}

TEST(JsonPieces, WritesThePlanThePageReads) {
    const std::vector<JsonPiece> pieces = {
        {JsonPiece::Kind::members, {}, 1, 10},
        {JsonPiece::Kind::object_first, R"("detailsById")", 11, 30},
        {JsonPiece::Kind::array_next, R"("a\"b")", 31, 40},
    };
    EXPECT_EQ(json_pieces_plan(pieces), R"([[0,null,1,10],[1,"detailsById",11,30],[4,"a\"b",31,40]])");
    EXPECT_EQ(json_parts_plan({{0, 0}, {11, 12}, {31, 40}}), "[0,11,31]");
}

}  // namespace
}  // namespace brivanta::platform
