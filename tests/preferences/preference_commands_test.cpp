/*
 * Calls the preference commands by name with JSON arguments and checks both the JSON answer and
 * the files left in the fixture's folder. Saves are verified by loading again, so an expected
 * value is what the loader makes of the file, aliases and case already resolved. The load commands
 * are expected to answer even from a broken or missing folder, whereas the save and directory
 * commands turn a failure into a rejection text. Later steps in a test often start from the files
 * that earlier ones left.
 */
#include "preferences/color_scheme.hpp"
#include "preferences/preferences_directory.hpp"
#include "preferences/preferences_file.hpp"
#include "preferences_folder.hpp"

using namespace brivanta;
using brivanta::testing::PreferencesFolderTest;
using brivanta::testing::rejection_message;

namespace {

// Compared as text, so the order of the members matters as much as their values.
const char* const defaults_json =
    R"({"language":"en_us","colorScheme":"oceanic","notificationsEnabled":true,"notificationFrequencyPerDay":2,)"
    R"("systemNotificationsEnabled":true,"backgroundStyle":"gradient","backgroundImagePath":"",)"
    R"("glassEffectsEnabled":true})";

// The stored preferences as the page receives them.
std::string stored_json(brivanta::testing::FakeApp& app) {
    // Goes through load_preferences, so it shows normalised values and not the raw text of the
    // file: a stored "es" comes out as "es_mx".
    return json::write_compact(preferences::preferences_value(preferences::load_preferences(app)));
}

// `defaults_json` with one member's value replaced.
std::string defaults_with(std::string_view key, std::string_view value_json) {
    // Both texts must be valid JSON, since the parse results are dereferenced unchecked. A key
    // that defaults_json lacks changes nothing and gives the defaults back.
    json::Value value = *json::parse(defaults_json);
    for (auto& [name, member] : value.as_object())
        if (name == key) member = *json::parse(value_json);
    return json::write_compact(value);
}

}  // namespace

TEST_F(PreferencesFolderTest, LoadPreferencesNeverRejects) {
    auto answer = call("load_preferences");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, defaults_json);
    // Loading is a read: with no folder present it answers the defaults and must not create the
    // folder on the way.
    EXPECT_FALSE(std::filesystem::exists(folder));

    write("preferences.json", R"({"language":"es","colorScheme":"Sunset "})");
    answer = call("load_preferences");
    // A fresh PreferencesFile already holds the defaults, so only the two members the file sets
    // are filled in, in their normalised form.
    preferences::PreferencesFile expected;
    expected.language = "es_mx";
    expected.color_scheme = "sunset";
    EXPECT_EQ(answer.json, json::write_compact(preferences::preferences_value(expected)));

    make_unresolvable();
    answer = call("load_preferences");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, defaults_json);
}

TEST_F(PreferencesFolderTest, SavePreferencesMergesNormalisesOrRefuses) {
    // Holds an alias, a path and an unknown key, so a row can show that untouched values survive a
    // save and that an accepted save rewrites the file in normal form.
    const std::string start = R"({"language":"es","backgroundImagePath":"/w/a.jpg","mystery":1})";
    // The preferences as `start` loads, with a change.
    auto loaded = [](void (*change)(preferences::PreferencesFile&)) {
        preferences::PreferencesFile p;
        p.language = "es_mx";
        p.background_image_path = "/w/a.jpg";
        change(p);
        return json::write_compact(preferences::preferences_value(p));
    };
    const std::string unchanged = loaded([](auto&) {});
    struct Case {
        const char* args;
        const char* rejection;  // empty: accepted
        std::string stored;     // the preferences afterwards
    };
    // An absent or null member means no change, but a blank image path clears the stored one. The
    // frequency is clamped instead of refused: 9 becomes 4 and -3 becomes 1. A bad value rejects
    // the whole input, so the valid "sunset" beside "Photo " is not stored either. With both a bad
    // language and a bad scheme, the language is the one reported, and the rejection quotes the
    // text as given, blanks included.
    const std::vector<Case> cases{
        {R"({"input":{}})", "", unchanged},
        {R"({"input":{"language":" ES-mx "}})", "", unchanged},
        {R"({"input":{"language":"en"}})", "", loaded([](auto& p) { p.language = "en_us"; })},
        {R"({"input":{"language":"fr"}})", "unsupported language: fr", unchanged},
        {R"({"input":{"colorScheme":" Sun.set"}})", "unsupported color scheme id:  Sun.set", unchanged},
        {R"({"input":{"colorScheme":"sunset","backgroundStyle":"Photo "}})", "unsupported background style: Photo ",
         unchanged},
        {R"({"input":{"colorScheme":"x y","language":"fr"}})", "unsupported language: fr", unchanged},
        {R"({"input":{"notificationFrequencyPerDay":9}})", "",
         loaded([](auto& p) { p.notification_frequency_per_day = 4; })},
        {R"({"input":{"notificationFrequencyPerDay":-3,"notificationsEnabled":false}})", "", loaded([](auto& p) {
             p.notification_frequency_per_day = 1;
             p.notifications_enabled = false;
         })},
        {R"({"input":{"backgroundImagePath":null}})", "", unchanged},
        {R"({"input":{"backgroundImagePath":" \u00a0"}})", "", loaded([](auto& p) { p.background_image_path = ""; })},
        {R"({"input":{"color_scheme":"SUNSET","background_style":"image","glassEffectsEnabled":false}})", "",
         loaded([](auto& p) {
             p.color_scheme = "sunset";
             p.background_style = "image";
             p.glass_effects_enabled = false;
         })},
        {R"({"input":[null,"sunset",null,null,null,null,null,null]})", "",
         loaded([](auto& p) { p.color_scheme = "sunset"; })},
        {R"({"input":["en","sunset",false,3,false,"image"," /b.jpg",false]})", "",
         loaded([](auto& p) { p = {"en_us", "sunset", false, 3, false, "image", "/b.jpg", false}; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // An accepted row replaces the file, so each row needs the starting text put back first.
        write("preferences.json", start);
        auto answer = call("save_preferences", c.args);
        if (*c.rejection) {
            EXPECT_EQ(rejection_message(answer, "save_preferences"), c.rejection);
            EXPECT_EQ(read("preferences.json"), start);  // untouched
        } else {
            EXPECT_TRUE(answer.ok) << answer.json;
            EXPECT_EQ(answer.json, "null");
            // Written in full, aliases and unknown keys gone.
            EXPECT_EQ(json::write_compact(*json::parse(read("preferences.json"))), c.stored);
        }
        // Checked for both outcomes: a rejected row must still load as it did before the call.
        EXPECT_EQ(stored_json(*app), c.stored);
    }
}

TEST_F(PreferencesFolderTest, SavePreferencesArgumentErrorsStopBeforeTheBody) {
    struct Case {
        const char* args;
        const char* error;
    };
    // A duplicate is reported under the camelCase name whichever spelling came first, and a null
    // counts as given. The array form needs exactly eight elements; 7 and 9 fail with different
    // texts.
    for (auto c : {
             Case{"{}", "command save_preferences missing required key input"},
             Case{R"({"input":"x"})", "invalid type: string \"x\", expected struct PreferencesInputDto"},
             Case{R"({"input":null})", "invalid type: null, expected struct PreferencesInputDto"},
             Case{R"({"input":{"notificationFrequencyPerDay":2.5}})",
                  "invalid type: floating point `2.5`, expected i64"},
             Case{R"({"input":{"notificationFrequencyPerDay":"3"}})", "invalid type: string \"3\", expected i64"},
             Case{R"({"input":{"glassEffectsEnabled":1}})", "invalid type: integer `1`, expected a boolean"},
             Case{R"({"input":{"colorScheme":"a","color_scheme":"b"}})", "duplicate field `colorScheme`"},
             Case{R"({"input":{"background_image_path":"a","backgroundImagePath":null}})",
                  "duplicate field `backgroundImagePath`"},
             Case{R"({"input":[null,null,null,null,null,null,null]})",
                  "invalid length 7, expected struct PreferencesInputDto with 8 elements"},
             Case{R"({"input":[null,null,null,null,null,null,null,null,null]})",
                  "invalid length 9, expected fewer elements in array"},
             Case{R"({"input":[1,null,null,null,null,null,null,null]})",
                  "invalid type: integer `1`, expected a string"},
         }) {
        auto answer = call("save_preferences", c.args);
        EXPECT_FALSE(answer.ok);
        // The rejection arrives as a JSON string, so it is parsed before the plain text is
        // compared.
        EXPECT_EQ(json::parse(answer.json)->as_string(),
                  std::string("invalid args `input` for command `save_preferences`: ") + c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));  // no body ran
}

TEST_F(PreferencesFolderTest, SavePreferencesReportsAFailedStore) {
    write("preferences.json", "not json");  // unreadable: defaults merged with the input
    // A folder under the temporary file's name makes the store fail while creating that file,
    // before the old preferences are touched.
    std::filesystem::create_directories(folder / "preferences.json.tmp");
    auto answer = call("save_preferences", R"({"input":{"language":"es"}})");
    EXPECT_EQ(rejection_message(answer, "save_preferences"), "cannot create temp preferences file: Is a directory");
    EXPECT_EQ(read("preferences.json"), "not json");

    std::filesystem::remove(folder / "preferences.json.tmp");
    EXPECT_TRUE(call("save_preferences", R"({"input":{"language":"es"}})").ok);
    // The old file could not be parsed and so counted as the defaults; the language is the one
    // member that differs after the save.
    EXPECT_EQ(stored_json(*app), defaults_with("language", "\"es_mx\""));
}

TEST_F(PreferencesFolderTest, LoadColorSchemeFallsBackStepByStep) {
    const std::string oceanic =
        json::write_compact(preferences::color_scheme_value(preferences::builtin_color_schemes()[0]));
    // Reads the disk anew on every call, so each use shows the effect of the files just written.
    // EXPECT is used because the fatal ASSERT macros do not compile in a function that returns a
    // value.
    auto scheme_json = [&] {
        auto answer = call("load_color_scheme");
        EXPECT_TRUE(answer.ok) << answer.json;
        return answer.json;
    };

    // An empty folder: the built-ins are written and oceanic answers.
    EXPECT_EQ(scheme_json(), oceanic);
    EXPECT_EQ(names("color_schemes"), (std::vector<std::string>{"oceanic.json", "sunset.json"}));

    // A hand-edited sunset is answered as edited; the preference may be in
    // upper case with a blank.
    write("preferences.json", R"({"colorScheme":"SUNSET "})");
    // Overwrites the built-in file that the first call put there; the next call finds the name
    // taken and keeps this text.
    write("color_schemes/sunset.json", R"({"id":"sunset","label":"Sunset","variables":{"--bv-bg":"#123456"}})");
    EXPECT_EQ(scheme_json(), R"({"id":"sunset","label":"Sunset","variables":{"--bv-bg":"#123456"}})");

    // A user's own file with only variables, named after the preferred id.
    write("preferences.json", R"({"colorScheme":"mine"})");
    write("color_schemes/mine.json", R"({"variables":{"--bv-bg":"#000"}})");
    EXPECT_EQ(scheme_json(), R"({"id":"mine","label":"mine","variables":{"--bv-bg":"#000"}})");

    // A broken or missing preferred file gives oceanic.json, never the
    // built-in of the preferred id.
    write("color_schemes/oceanic.json", R"({"label":"Edited","variables":{"--bv-bg":"#0a0"}})");
    // The file has no id, so the expected record takes it from the file's stem while the edited
    // label stays.
    const char* edited_oceanic = R"({"id":"oceanic","label":"Edited","variables":{"--bv-bg":"#0a0"}})";
    // The first two texts are refused when read, for having no variables and for a repeated id;
    // the empty string stands for deleting the file.
    for (const char* broken : {R"({"variables":{}})", R"({"id":"mine","id":"mine","variables":{"--x":"1"}})", ""}) {
        if (*broken)
            write("color_schemes/mine.json", broken);
        else
            std::filesystem::remove(folder / "color_schemes/mine.json");
        EXPECT_EQ(scheme_json(), edited_oceanic) << broken;
    }
    write("preferences.json", R"({"colorScheme":"sunset"})");
    // The preferred id is itself a built-in here, which tells the two fallbacks apart: the answer
    // must be the edited oceanic.json and not the built-in sunset.
    write("color_schemes/sunset.json", "{");
    EXPECT_EQ(scheme_json(), edited_oceanic);

    // Then the built-in oceanic scheme, also when a folder holds its name.
    std::filesystem::remove(folder / "color_schemes/oceanic.json");
    // The folder keeps the name taken. Were the name merely free, the command would write the
    // built-in file again and the answer could come from disk instead of from the built-in table.
    std::filesystem::create_directories(folder / "color_schemes/oceanic.json");
    EXPECT_EQ(scheme_json(), oceanic);
}

// The colour-scheme folder cannot be made: the built-in scheme still serves
// instead of a rejection, and so it does when no folder can be found at all.
TEST_F(PreferencesFolderTest, LoadColorSchemeServesTheBuiltInWhenTheFolderCannotBeMade) {
    // The preference names sunset on purpose: with no usable scheme folder the answer is still
    // oceanic, so the preferred id does not pick the built-in.
    write("preferences.json", R"({"colorScheme":"sunset"})");
    write("color_schemes", "a file where the folder belongs");
    const std::string oceanic =
        json::write_compact(preferences::color_scheme_value(preferences::builtin_color_schemes()[0]));
    auto answer = call("load_color_scheme");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, oceanic);

    make_unresolvable();
    answer = call("load_color_scheme");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, oceanic);
}

TEST_F(PreferencesFolderTest, PreferencesDirectoryCommands) {
    auto answer = call("get_preferences_directory");
    EXPECT_TRUE(answer.ok);
    // The answer is JSON, so the expected path needs the same quoting and escaping.
    EXPECT_EQ(answer.json, json::quote(folder.string()));
    // Asking for the folder creates it together with the scheme files, but writes no
    // preferences.json.
    EXPECT_EQ(names(), (std::vector<std::string>{"color_schemes"}));
    EXPECT_EQ(names("color_schemes"), (std::vector<std::string>{"oceanic.json", "sunset.json"}));

    answer = call("open_preferences_directory");
    EXPECT_EQ(answer.json, "null");
    // Exactly one entry: the earlier get_preferences_directory call must not have opened anything.
    EXPECT_EQ(app->opened_folders, (std::vector<std::filesystem::path>{folder}));

    app->open_error = "no file manager";
    EXPECT_EQ(rejection_message(call("open_preferences_directory"), "open_preferences_directory"),
              "cannot open preferences directory: no file manager");

    // The folder cannot be made: APPDATA names a file.
    std::filesystem::remove_all(folder);
    // The stream is a temporary that closes at the end of this statement, so the plain file is in
    // place before the commands run.
    std::ofstream(folder) << "a file";
    for (const char* name : {"get_preferences_directory", "open_preferences_directory"})
        EXPECT_EQ(rejection_message(call(name), name), "cannot create preferences directory: Not a directory");
    // The plain file has to go first, or the write below could not put anything inside the folder.
    std::filesystem::remove(folder);

    write("color_schemes", "a file where the folder belongs");
    // The same obstacle that load_color_scheme answers with the built-in scheme is a rejection
    // here.
    EXPECT_EQ(rejection_message(call("get_preferences_directory"), "get_preferences_directory"),
              "cannot create color schemes dir: Not a directory");

    make_unresolvable();
    for (const char* name : {"get_preferences_directory", "open_preferences_directory"})
        EXPECT_EQ(rejection_message(call(name), name), "cannot resolve writable app preferences directory");
}

TEST_F(PreferencesFolderTest, ThePreferencesFolderFollowsAppdataElseTheConfigFolder) {
    using preferences::resolve_preferences_directory;
    // The fixture has APPDATA pointing at root at this point, and the app's folder name is
    // appended to it.
    EXPECT_EQ(*resolve_preferences_directory(*app), root / "brivanta");
    ::setenv("APPDATA", "", 1);
    // A variable that is set but empty still counts as set, and an empty path joined with the name
    // is the relative path "brivanta". Only unsetting it moves on to the app's own folders.
    EXPECT_EQ(*resolve_preferences_directory(*app), std::filesystem::path("brivanta"));
    ::unsetenv("APPDATA");
    EXPECT_EQ(*resolve_preferences_directory(*app), root / "config" / "brivanta");
    app->config_dir.clear();
    // The data folder is the last choice, reached once APPDATA is unset and the config folder is
    // empty.
    EXPECT_EQ(*resolve_preferences_directory(*app), root / "data" / "brivanta");
}
