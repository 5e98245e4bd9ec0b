/*
 * Checks the JSON parser, writer and record reader by feeding them short texts and comparing the
 * written text, the value or the exact error message. Parsed values keep member order and
 * duplicates, and it is the record reader that turns duplicates into errors. The record tests run
 * through a small struct and a table of its fields, which serves both the object and the array
 * form. Error texts are compared in full, so a change of wording or of column counting fails here.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "common/json.hpp"
#include "common/record_reader.hpp"

using namespace brivanta;

TEST(Json, RoundTripsCompactTextAndKeepsDuplicateMembers) {
    auto value = json::parse(R"( {"b":[1,-2,3.5,true,null],"a":"x\"\\\n\u0001é","a":{}} )");
    ASSERT_TRUE(value) << value.error();
    // Both members named "a" are counted, and the writer puts them out in their original order.
    EXPECT_EQ(value->as_object().size(), 3u);
    EXPECT_EQ(json::write_compact(*value), R"({"b":[1,-2,3.5,true,null],"a":"x\"\\\n\u0001é","a":{}})");
    EXPECT_TRUE(value->find("a")->is_object());  // the last occurrence
}

// Arrays and objects nest inside each other at every depth and keep their
// own entries, however the nesting interleaves.
TEST(Json, RoundTripsNestedContainers) {
    // These texts are already in the writer's compact form, because each one is compared with its
    // own output.
    for (const char* text :
         {R"([[1,[2,{"a":[3,{}],"b":[]}]],{"x":[[],[4,[5]]],"y":{"z":{"w":[6]}}},7])",
          R"({"a":{"b":[{"c":1},{"c":2,"d":[{}]}]},"a":[],"e":[[[[]]]]})", "[{},[],[{}],{\"k\":[]}]"}) {
        auto value = json::parse(text);
        ASSERT_TRUE(value) << text << ": " << value.error();
        EXPECT_EQ(json::write_compact(*value), text);
    }
}

// The size a string is counted at before a large text is written is the size
// it is written at.
TEST(Json, CountsTextAtItsWrittenSize) {
    // The same calls drive the counting writer and the real one, so the two sizes cover the same
    // output. The text is written as a key and as a value, because both are escaped and counted.
    auto write = [](auto& w, std::string_view text) {
        w.begin_object();
        w.key(text);
        w.string(text);
        w.key("n");
        w.boolean(true);
        w.end_object();
    };
    // The length is given for the text that starts with a NUL, since a view built from the bare
    // literal would end there and be empty.
    for (std::string_view text : {std::string_view(""), std::string_view("plain"), std::string_view("\"\\/"),
                                  std::string_view("tab\tnew\nline\r\b\f"), std::string_view("\x01\x1f\x7f", 3),
                                  std::string_view("\0nul", 4), std::string_view("é😀 – ü")}) {
        EXPECT_EQ(json::string_size(text), json::quote(text).size()) << text;
        json::ByteCount count;
        json::BasicWriter<json::ByteCount> counter(count);
        write(counter, text);
        std::string out;
        json::Writer writer(out);
        write(writer, text);
        EXPECT_EQ(count.size, out.size()) << text;
    }
}

TEST(Json, RefusesMalformedText) {
    // Among the less obvious ones are a number with a leading zero, a raw control character inside
    // a string, a byte that is not UTF-8 and an escaped surrogate without its partner.
    for (const char* text :
         {"", "{", "[1,]", "{\"a\" 1}", "01", "1.", "\"\\x\"", "\"\x01\"", "tru", "[] []", "\"\xff\"", "\"\\ud800\""}) {
        EXPECT_FALSE(json::parse(text)) << text;
    }
}

TEST(Json, DescribesFoundValues) {
    struct Case {
        const char* text;
        const char* described;
    };
    // Scalars are described with their value and strings are escaped again, while containers are
    // named by kind alone. The record reader's type errors contain the same descriptions.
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
    // Stays in place when the input has no "tail", which is how an optional field gets its
    // default.
    std::string tail = "dflt";
};
// The order of the entries is also the order of the elements in the array form, so moving one
// changes which inputs are accepted. The trailing false on "tail" makes it optional, and the other
// two are required.
constexpr std::array<json::Field<Pair>, 3> pair_fields{{
    {"first",
     [](const json::Value& v, Pair& p) -> Status {
         // TRY leaves the lambda with the error when the value has the wrong type, and the field
         // is then not assigned.
         p.first = TRY(json::read_string(v));
         return {};
     }},
    {"flag",
     [](const json::Value& v, Pair& p) -> Status {
         p.flag = TRY(json::read_bool(v));
         return {};
     }},
    {"tail",
     [](const json::Value& v, Pair& p) -> Status {
         // An explicit null is not the same as a missing member: it reaches this reader and is
         // refused as a wrong type.
         p.tail = TRY(json::read_string(v));
         return {};
     },
     false},
}};
// The text must be valid JSON, as the parse result is used unchecked. The parsed value is gone
// once this returns, which is fine because Pair owns its strings.
Result<Pair> read_pair(std::string_view text) { return json::read_record(*json::parse(text), "Pair", pair_fields); }
}  // namespace

TEST(RecordReader, ObjectAndArrayForms) {
    struct Case {
        const char* text;
        const char* error;
    };
    // An empty error means that the text must be accepted. In the array form 2 or 3 elements pass,
    // because just the last field is optional. Byte order decides between several faults: "first"
    // sorts before "flag" and "tail", so its fault is told even when it comes later in the text.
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
             // Keys out of order are read all the same; of several faults the
             // one of the first key in byte order is told.
             Case{R"({"tail":"t","other":1,"flag":false,"first":"a"})", ""},
             Case{R"({"tail":null,"first":1,"flag":true})", "invalid type: integer `1`, expected a string"},
             Case{R"({"flag":1,"first":"a","first":"b"})", "duplicate field `first`"},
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

// The reader follows JSON's grammar, never the process locale: GTK sets the
// locale from the user's environment, and Spanish and German ones write a
// decimal comma.
TEST(Json, ReadsNumbersTheSameUnderEveryLocale) {
    struct Case {
        const char* text;
        double value;
    };
    // None of these may be read as an integer, including 18446744073709551616, which is 2 to the
    // 64th and one too large for 64 bits. A number too small for a double becomes 0, whereas one
    // too large is refused.
    const Case table[] = {{"123.75", 123.75},
                          {"-0.5", -0.5},
                          {"1e3", 1000.0},
                          {"2.5E-2", 0.025},
                          {"-1.25e+2", -125},
                          {"0.1", 0.1},
                          {"18446744073709551616", 18446744073709551616.0},
                          {"1e-400", 0.0},
                          {"-0.0", -0.0}};
    for (const char* name : {"C", "es_ES.UTF-8", "de_DE.UTF-8"}) {
        // A null result means that the locale is not installed. That counts as a failure, not a
        // skip, and the remaining locales are still tried.
        if (!std::setlocale(LC_ALL, name)) {
            ADD_FAILURE() << "locale " << name << " is missing: scripts/setup.sh generates it";
            continue;
        }
        for (const Case& c : table) {
            auto value = json::parse(std::string("{\"x\":") + c.text + "}");
            ASSERT_TRUE(value) << name << ' ' << c.text << ": " << value.error();
            const json::Value* x = value->find("x");
            ASSERT_TRUE(x->is_number() && !x->is_integer()) << name << ' ' << c.text;
            EXPECT_EQ(x->as_double(), c.value) << name << ' ' << c.text;
            // Comparing -0.0 with 0.0 gives equal, so a lost sign needs its own check.
            EXPECT_EQ(std::signbit(x->as_double()), std::signbit(c.value)) << name << ' ' << c.text;
        }
        // The writer is held to the same rule: a decimal comma would split one number into two
        // array elements.
        EXPECT_EQ(json::write_compact(*json::parse("[123.75,-0.5]")), "[123.75,-0.5]") << name;
    }
    // The locale belongs to the whole process, so later tests would otherwise run under the last
    // one set.
    std::setlocale(LC_ALL, "C");
}

// The parser's wall: every malformed or excessive input is refused with the
// reason and where it was found.
TEST(Json, RefusesInvalidNumbersDepthAndTrailingText) {
    struct Case {
        std::string text;
        const char* error;
    };
    // 512 nested arrays is the deepest text accepted; the table below has the 513th bracket
    // refused at its own column.
    const std::string deep_ok = std::string(512, '[') + std::string(512, ']');
    // The column is where parsing could not go on: "1.e5" stops at the "e" in column 3, and a lone
    // "-" stops one past its end. A number out of range is known only once it is complete, so
    // "1e400" is reported at column 6.
    const Case table[] = {
        {"-", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 3"},
        {"1e+", "invalid number at line 1 column 4"},
        {"-01", "invalid number at line 1 column 3"},
        {"0x10", "trailing characters at line 1 column 2"},
        {"1.5.2", "trailing characters at line 1 column 4"},
        {"NaN", "expected value at line 1 column 1"},
        {"Infinity", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 6"},
        {"-1e400", "number out of range at line 1 column 7"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"{}\n}", "trailing characters at line 2 column 1"},
        {"nulls", "trailing characters at line 1 column 5"},
        {std::string(512, '['), "EOF while parsing a value at line 1 column 513"},
        {std::string(513, '['), "recursion limit exceeded at line 1 column 513"},
        {std::string(600, '[') + std::string(600, ']'), "recursion limit exceeded at line 1 column 513"},
        {std::string(300, '{'), "key must be a string at line 1 column 2"},
    };
    for (const Case& c : table) {
        auto value = json::parse(c.text);
        ASSERT_FALSE(value) << c.text.substr(0, 20);
        EXPECT_EQ(value.error(), c.error) << c.text.substr(0, 20);
    }
    EXPECT_TRUE(json::parse(deep_ok));

    // Integers beyond 64 bits are kept as floating point; the edges of the
    // 64-bit ranges stay exact integers.
    auto edges = json::parse("[18446744073709551615,-9223372036854775808,18446744073709551616,-9223372036854775809]");
    ASSERT_TRUE(edges) << edges.error();
    // The last input is rounded to the nearest double, which is why it ends in 808. The added ".0"
    // keeps such numbers floating point when the text is read again.
    EXPECT_EQ(json::write_compact(*edges),
              "[18446744073709551615,-9223372036854775808,18446744073709551616.0,-9223372036854775808.0]");
}
