#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/record_reader.hpp"

using namespace brivanta;

TEST(Json, RoundTripsCompactTextAndKeepsDuplicateMembers) {
    auto value = json::parse(R"( {"b":[1,-2,3.5,true,null],"a":"x\"\\\n\u0001é","a":{}} )");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->as_object().size(), 3u);
    EXPECT_EQ(json::write_compact(*value), R"({"b":[1,-2,3.5,true,null],"a":"x\"\\\n\u0001é","a":{}})");
    EXPECT_TRUE(value->find("a")->is_object());  // the last occurrence
}

TEST(Json, RefusesMalformedText) {
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "\"\\x\"", "\"\x01\"", "tru", "[] []", "\"\xff\"",
                             "\"\\ud800\""}) {
        EXPECT_FALSE(json::parse(text)) << text;
    }
}

TEST(Json, DescribesFoundValues) {
    struct Case { const char* text; const char* described; };
    for (auto c : {Case{"null", "null"}, Case{"true", "boolean `true`"}, Case{"5", "integer `5`"},
                   Case{"-7", "integer `-7`"}, Case{"1.5", "floating point `1.5`"},
                   Case{"\"a\\\"b\"", "string \"a\\\"b\""}, Case{"[]", "sequence"}, Case{"{}", "map"}}) {
        EXPECT_EQ(json::describe_found(*json::parse(c.text)), c.described) << c.text;
    }
}

namespace {
struct Pair {
    std::string first;
    bool flag = false;
    std::string tail = "dflt";
};
constexpr std::array<json::Field<Pair>, 3> pair_fields{{
    {"first", [](const json::Value& v, Pair& p) -> Status { p.first = TRY(json::read_string(v)); return {}; }},
    {"flag", [](const json::Value& v, Pair& p) -> Status { p.flag = TRY(json::read_bool(v)); return {}; }},
    {"tail", [](const json::Value& v, Pair& p) -> Status { p.tail = TRY(json::read_string(v)); return {}; }, false},
}};
Result<Pair> read_pair(std::string_view text) { return json::read_record(*json::parse(text), "Pair", pair_fields); }
}  // namespace

TEST(RecordReader, ObjectAndArrayForms) {
    struct Case { const char* text; const char* error; };
    for (auto c : {
             Case{R"({"first":"a","flag":true})", ""},
             Case{R"(["a",false])", ""},
             Case{R"(["a",false,"t"])", ""},
             Case{R"({"flag":true,"other":[1]})", "missing field `first`"},
             Case{R"({"first":"a","first":"b","flag":true})", "duplicate field `first`"},
             Case{R"({"first":1})", "invalid type: integer `1`, expected a string"},
             Case{R"(["a"])", "invalid length 1, expected struct Pair with 3 elements"},
             Case{R"(["a",true,"t",4])", "invalid length 4, expected fewer elements in array"},
             Case{R"("x")", "invalid type: string \"x\", expected struct Pair"},
             // Wrong types are found while keys are visited, before missing fields.
             Case{R"({"tail":null})", "invalid type: null, expected a string"},
         }) {
        auto pair = read_pair(c.text);
        if (*c.error == '\0') {
            EXPECT_TRUE(pair) << c.text << ": " << pair.error();
        } else {
            ASSERT_FALSE(pair) << c.text;
            EXPECT_EQ(pair.error(), c.error) << c.text;
        }
    }
    EXPECT_EQ(read_pair(R"(["a",true])")->tail, "dflt");
}
