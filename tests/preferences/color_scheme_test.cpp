/*
 * Checks how colour scheme ids are normalised, how the scheme folder is filled with the built-ins,
 * and how a scheme file is read into a record or an error. The folder tests share the fixture's
 * `folder` and `app`: they put files in place, run the function and look at the disk or the
 * result. Schemes are compared as the compact JSON of color_scheme_value, so the order of members
 * counts too. Steps inside a folder test build on what earlier steps left on disk, so their order
 * matters.
 */
#include "preferences/color_scheme.hpp"
#include "preferences_folder.hpp"

using namespace brivanta;
using namespace brivanta::preferences;
using brivanta::testing::PreferencesFolderTest;

namespace {

// The exact bytes expected on disk: two-space indent, variables in name order and no newline at
// the end. A change to the built-in scheme or to the writer's layout has to be repeated here.
const char* const sunset_file_text = "{\n"
                                     "  \"id\": \"sunset\",\n"
                                     "  \"label\": \"Sunset\",\n"
                                     "  \"variables\": {\n"
                                     "    \"--bv-accent\": \"244 63 94\",\n"
                                     "    \"--bv-bg\": \"#120a0a\",\n"
                                     "    \"--bv-glass\": \"rgba(255, 255, 255, 0.05)\",\n"
                                     "    \"--bv-primary\": \"251 146 60\",\n"
                                     "    \"--bv-primary-deep\": \"234 88 12\",\n"
                                     "    \"--bv-surface\": \"rgba(24, 14, 14, 0.86)\"\n"
                                     "  }\n"
                                     "}";

}  // namespace

TEST(ColorSchemeId, NormalisesOrRefuses) {
    struct Case {
        std::string_view in;
        std::optional<std::string> out;
    };
    // Blanks are cut at both ends, Unicode ones such as U+3000 and U+00A0 included, and letters
    // are lowered. A dot, a slash, an inner blank or an accented letter refuses the whole id
    // instead of being dropped; the id also names the scheme's file, so such characters would end
    // up in a path.
    for (auto c :
         {Case{" Sunset ", "sunset"}, Case{"My_Theme-2", "my_theme-2"}, Case{"\u3000dark\u00a0", "dark"}, Case{"", {}},
          Case{"   ", {}}, Case{"sun.set", {}}, Case{"sun set", {}}, Case{"sunsét", {}}, Case{"a/b", {}}}) {
        EXPECT_EQ(normalize_color_scheme_id(c.in), c.out) << c.in;
    }
}

TEST_F(PreferencesFolderTest, BuiltInSchemesAreWrittenOnceAndThenBelongToTheUser) {
    auto made = ensure_color_schemes_directory(*app);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, folder / "color_schemes");
    EXPECT_EQ(names("color_schemes"), (std::vector<std::string>{"oceanic.json", "sunset.json"}));
    EXPECT_EQ(read("color_schemes/sunset.json"), sunset_file_text);

    // Both built-ins read back as the table gives them.
    for (const ColorSchemeFile& builtin : builtin_color_schemes()) {
        // The id is dereferenced, so a built-in scheme must carry one; it also gives the file its
        // name.
        auto scheme = read_color_scheme_file(folder / "color_schemes" / (*builtin.id + ".json"));
        ASSERT_TRUE(scheme) << scheme.error();
        EXPECT_EQ(json::write_compact(color_scheme_value(*scheme)), json::write_compact(color_scheme_value(builtin)));
    }
    // Fixes the first table entry as oceanic, which the load_color_scheme tests rely on when they
    // take entry 0 as the last fallback.
    EXPECT_EQ(
        json::write_compact(color_scheme_value(builtin_color_schemes()[0])),
        R"j({"id":"oceanic","label":"Oceanic","variables":{"--bv-accent":"168 85 247","--bv-bg":"#070a12",)j"
        R"j("--bv-glass":"rgba(255, 255, 255, 0.04)","--bv-primary":"56 189 248","--bv-primary-deep":"2 132 199",)j"
        R"j("--bv-surface":"rgba(12, 15, 20, 0.86)"}})j");

    // An edited file stays as edited; a deleted one comes back.
    write("color_schemes/oceanic.json", R"({"variables":{"--bv-bg":"#fff"}})");
    std::filesystem::remove(folder / "color_schemes/sunset.json");
    // The second call meets one edited file and one missing file. The name being present decides,
    // not the content, so the edit survives and only sunset.json is written.
    ASSERT_TRUE(ensure_color_schemes_directory(*app));
    EXPECT_EQ(read("color_schemes/oceanic.json"), R"({"variables":{"--bv-bg":"#fff"}})");
    EXPECT_EQ(read("color_schemes/sunset.json"), sunset_file_text);
}

TEST_F(PreferencesFolderTest, EnsuringTheSchemeFolderReportsItsFailures) {
    write("color_schemes", "a file where the folder belongs");
    auto made = ensure_color_schemes_directory(*app);
    ASSERT_FALSE(made);
    // rfind with position 0 can match at the start alone, so this tests the prefix and leaves the
    // system's own wording open.
    EXPECT_EQ(made.error().message().rfind("cannot create color schemes dir: ", 0), 0u) << made.error();

    std::filesystem::remove(folder / "color_schemes");
    std::filesystem::create_directories(folder / "color_schemes" / "oceanic.json");  // a folder under the name
    // The name is taken, though by a folder, so the call leaves it alone and still succeeds.
    ASSERT_TRUE(ensure_color_schemes_directory(*app));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "color_schemes" / "oceanic.json"));

    make_unresolvable();
    EXPECT_EQ(ensure_color_schemes_directory(*app).error(), "cannot resolve writable app preferences directory");
}

TEST_F(PreferencesFolderTest, ReadingASchemeFile) {
    struct Case {
        const char* file;
        const char* content;
        const char* result;  // the compact record, or the error text (a prefix for the parse and read errors)
    };
    // A missing, null or unusable id falls back to the file's stem in lower case, and a missing or
    // null label to the id, while an empty label is kept. An array is read by position as id,
    // label, variables. A key repeated at the top level is an error, but inside variables the last
    // one wins: "--x" given as "1" and then "2" ends as "2".
    for (auto c : {
             Case{"mine.json", R"({"variables":{"--x":"1"}})",
                  R"({"id":"mine","label":"mine","variables":{"--x":"1"}})"},
             Case{"Mine.json", R"({"variables":{"--x":"1"}})",
                  R"({"id":"mine","label":"mine","variables":{"--x":"1"}})"},
             Case{"a.json", R"({"id":" Deep ","label":"","variables":{"--x":"1","--x":"2"},"extra":[{}]})",
                  R"({"id":"deep","label":"","variables":{"--x":"2"}})"},
             Case{"fall.json", R"({"id":"has blank!","label":null,"variables":{"--x":"1"}})",
                  R"({"id":"fall","label":"fall","variables":{"--x":"1"}})"},
             Case{"arr.json", R"([" Arr",null,{"--y":"v"}])", R"({"id":"arr","label":"arr","variables":{"--y":"v"}})"},
             Case{"arr.json", R"(["x","y"])", "color scheme has no variables"},
             Case{"e.json", R"({"id":"e","variables":{}})", "color scheme has no variables"},
             Case{"bad id.json", R"({"variables":{"--x":"1"}})", "invalid color scheme id"},
             Case{"d.json", R"({"id":"d","id":"d","variables":{"--x":"1"}})", "cannot parse color scheme json: "},
             Case{"d.json", R"({"id":"d","variables":{"--x":"1"},})", "cannot parse color scheme json: "},
             Case{"d.json", R"({"variables":{"--x":1}})", "cannot parse color scheme json: "},
             Case{"d.json", R"(["d",null,{"--x":"1"},4])", "cannot parse color scheme json: "},
             Case{"d.json", R"(["d"])", "cannot parse color scheme json: "},
             Case{"d.json", "\xEF\xBB\xBF{\"variables\":{\"--x\":\"1\"}}", "cannot parse color scheme json: "},
             Case{"d.json", "{\"variables\":{\"--x\":\"\xff\"}}", "cannot read color scheme file: "},
         }) {
        SCOPED_TRACE(c.content);
        write(std::filesystem::path("schemes") / c.file, c.content);
        auto scheme = read_color_scheme_file(folder / "schemes" / c.file);
        // Expected records start with a brace and none of the error texts does, so the first
        // character tells which outcome a row wants.
        if (c.result[0] == '{') {
            ASSERT_TRUE(scheme) << scheme.error();
            EXPECT_EQ(json::write_compact(color_scheme_value(*scheme)), c.result);
        } else {
            ASSERT_FALSE(scheme);
            EXPECT_EQ(scheme.error().message().rfind(c.result, 0), 0u) << scheme.error();
        }
    }
    EXPECT_EQ(read_color_scheme_file(folder / "missing.json").error(),
              "cannot read color scheme file: No such file or directory");
    std::filesystem::create_directories(folder / "dir.json");
    EXPECT_EQ(read_color_scheme_file(folder / "dir.json").error(), "cannot read color scheme file: Is a directory");
}
