/*
 * Checks how preference values are normalised, how load_preferences reads whatever a folder holds,
 * and how store_preferences_file replaces the file step by step. The store takes an optional hook
 * that is handed each StoreStep; one test makes it return a failure and another ends the process
 * in it. Both then load the preferences to see which version survived. The sample preferences
 * differ from each other and from the defaults, so the loaded value tells which file was read.
 * Tests that repeat a scenario empty the folder first, because loads and stores both change it.
 */
#include <unistd.h>

#include <regex>

#include "preferences/preferences_file.hpp"
#include "preferences_folder.hpp"
#include "support/child_process.hpp"

using namespace brivanta;
using namespace brivanta::preferences;
using brivanta::testing::PreferencesFolderTest;

namespace brivanta::preferences {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// PreferencesFile. Failed comparisons then show JSON instead of raw bytes.
void PrintTo(const PreferencesFile& p, std::ostream* out) { *out << json::write_compact(preferences_value(p)); }
}  // namespace brivanta::preferences

namespace {

using Names = std::vector<std::string>;

// Takes a plain function pointer, so only lambdas without captures can be passed. The change is
// made on a copy of the defaults.
PreferencesFile with(void (*change)(PreferencesFile&)) {
    PreferencesFile p = default_preferences();
    change(p);
    return p;
}

// Ten lines, one per member between the braces, with no newline at the end. The store test
// compares these bytes exactly, so member order and spacing are part of what it checks.
const char* const default_file_text = "{\n"
                                      "  \"language\": \"en_us\",\n"
                                      "  \"colorScheme\": \"oceanic\",\n"
                                      "  \"notificationsEnabled\": true,\n"
                                      "  \"notificationFrequencyPerDay\": 2,\n"
                                      "  \"systemNotificationsEnabled\": true,\n"
                                      "  \"backgroundStyle\": \"gradient\",\n"
                                      "  \"backgroundImagePath\": \"\",\n"
                                      "  \"glassEffectsEnabled\": true\n"
                                      "}";

}  // namespace

TEST(PreferencesNormalisers, AcceptOnlyTheirChoices) {
    struct Case {
        std::string_view in;
        std::optional<std::string> out;
    };
    // Language codes are trimmed, lowered and accepted with either a hyphen or an underscore.
    // Another region is refused, not mapped to the nearest choice: "en-gb" gives nothing although
    // "en" gives "en_us".
    for (auto c : {Case{"en", "en_us"}, Case{" EN-us\t", "en_us"}, Case{"en_US", "en_us"}, Case{"\u00a0es ", "es_mx"},
                   Case{"ES-MX", "es_mx"}, Case{"fr", {}}, Case{"en-gb", {}}, Case{"", {}}, Case{"e n", {}}}) {
        EXPECT_EQ(normalize_language(c.in), c.out) << c.in;
    }
    for (auto c : {Case{"IMAGE", "image"}, Case{" gradient\n", "gradient"}, Case{"photo", {}}, Case{"", {}},
                   Case{"grad ient", {}}}) {
        EXPECT_EQ(normalize_background_style(c.in), c.out) << c.in;
    }
    struct Clamp {
        std::int64_t in, out;
    };
    // The range is 1 to 4, both ends included; the extreme 64-bit values must land on the ends
    // without wrapping.
    for (auto c : {Clamp{INT64_MIN, 1}, Clamp{-7, 1}, Clamp{0, 1}, Clamp{1, 1}, Clamp{3, 3}, Clamp{4, 4}, Clamp{99, 4},
                   Clamp{INT64_MAX, 4}}) {
        EXPECT_EQ(clamp_notification_frequency(c.in), c.out) << c.in;
    }
}

// Every state the folder can be left in, and what the next load makes of it.
TEST_F(PreferencesFolderTest, LoadingHandlesEveryFolderState) {
    const std::string older = R"({"language":"es","notificationFrequencyPerDay":3})";
    const std::string newer = R"({"language":"en","backgroundStyle":"image"})";
    const PreferencesFile older_prefs = with([](PreferencesFile& p) {
        p.language = "es_mx";
        p.notification_frequency_per_day = 3;
    });
    // Its "en" equals the default language, so only the background style sets these preferences
    // apart from the defaults, while the older ones differ in language and frequency.
    const PreferencesFile newer_prefs = with([](PreferencesFile& p) { p.background_style = "image"; });
    // A marker, not file content: the loop below makes a folder under the entry's name when it
    // meets this text.
    const std::string directory = "<a folder>";

    struct Case {
        const char* state;
        std::vector<std::pair<std::string, std::string>> files;
        PreferencesFile loaded;
        Names after;  // empty: the preferences folder does not exist
    };
    // The temporary file is not used, even when it is the newer one. The backup counts only if
    // preferences.json is missing, and is then found under the main name after the load.
    // color_schemes appears just in the rows where preferences could be read; a load that falls
    // back to the defaults leaves the folder as it was.
    const std::vector<Case> cases{
        {"missing", {}, default_preferences(), {}},
        {"valid", {{"preferences.json", older}}, older_prefs, {"color_schemes", "preferences.json"}},
        {"invalid JSON", {{"preferences.json", "{\"language\":"}}, default_preferences(), {"preferences.json"}},
        {"only the backup", {{"preferences.json.bak", older}}, older_prefs, {"color_schemes", "preferences.json"}},
        {"leftover temporary file",
         {{"preferences.json", older}, {"preferences.json.tmp", newer}},
         older_prefs,
         {"color_schemes", "preferences.json", "preferences.json.tmp"}},
        {"unreadable", {{"preferences.json", directory}}, default_preferences(), {"preferences.json"}},
        // The rest of the states a save can leave behind.
        {"backup and temporary file",
         {{"preferences.json.bak", older}, {"preferences.json.tmp", newer}},
         older_prefs,
         {"color_schemes", "preferences.json", "preferences.json.tmp"}},
        {"file and stale backup",
         {{"preferences.json", newer}, {"preferences.json.bak", older}},
         newer_prefs,
         {"color_schemes", "preferences.json", "preferences.json.bak"}},
        {"not UTF-8",
         {{"preferences.json", "{\"backgroundImagePath\":\"\xff\"}"}},
         default_preferences(),
         {"preferences.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        std::filesystem::remove_all(folder);
        for (const auto& [name, content] : c.files) {
            if (content == directory)
                std::filesystem::create_directories(folder / name);
            else
                write(name, content);
        }
        // Must run before the names are compared, since the load itself may rename the backup and
        // create color_schemes.
        EXPECT_EQ(load_preferences(*app), c.loaded);
        EXPECT_EQ(names(), c.after);
        // An empty list of names would fit an empty folder as well, so the folder's absence is
        // checked apart.
        if (c.after.empty()) { EXPECT_FALSE(std::filesystem::exists(folder)); }
    }
}

TEST_F(PreferencesFolderTest, ReadingRulesOfTheStoredFile) {
    struct Case {
        const char* content;
        PreferencesFile loaded;
    };
    const PreferencesFile defaults = default_preferences();
    // Many rows pair "es" with a fault elsewhere. If only the faulty key were dropped, the
    // language would load as "es_mx"; expecting the defaults shows that the whole file was
    // refused. That happens for a wrong type, a repeated key, an alias beside its main name, or an
    // array without exactly eight elements. The number 9223372036854775808 is one more than a
    // signed 64-bit integer can hold, so it is refused and not clamped to 4.
    const std::vector<Case> cases{
        {"{}", defaults},
        {R"({"unknown":{"deep":[1,2]},"other":null})", defaults},
        {"", defaults},
        {"\xEF\xBB\xBF{\"language\":\"es\"}", defaults},  // byte-order mark
        {R"({"language":"es",})", defaults},
        {R"({"language":"es"} x)", defaults},
        {R"({"language":"es"} )"
         "\n\t",
         with([](PreferencesFile& p) { p.language = "es_mx"; })},
        // A refused value leaves only its own key at the default.
        {R"({"language":"fr","glassEffectsEnabled":false})",
         with([](PreferencesFile& p) { p.glass_effects_enabled = false; })},
        {R"({"notificationFrequencyPerDay":0})",
         with([](PreferencesFile& p) { p.notification_frequency_per_day = 1; })},
        {R"({"notificationFrequencyPerDay":-7})",
         with([](PreferencesFile& p) { p.notification_frequency_per_day = 1; })},
        {R"({"notificationFrequencyPerDay":99})",
         with([](PreferencesFile& p) { p.notification_frequency_per_day = 4; })},
        // Wrong types make the whole file unreadable.
        {R"({"language":"es","notificationFrequencyPerDay":2.0})", defaults},
        {R"({"language":"es","notificationFrequencyPerDay":2e0})", defaults},
        {R"({"language":"es","notificationFrequencyPerDay":"3"})", defaults},
        {R"({"language":"es","notificationFrequencyPerDay":9223372036854775808})", defaults},
        {R"({"language":"es","glassEffectsEnabled":"false"})", defaults},
        {R"({"color_scheme":"  Sunset "})", with([](PreferencesFile& p) { p.color_scheme = "sunset"; })},
        {R"({"language":"es","colorScheme":"sunset","color_scheme":"sunset"})", defaults},
        {R"({"language":"es","language":"es"})", defaults},
        {R"({"colorScheme":"sunsét"})", defaults},
        {R"({"colorScheme":"sun.set"})", defaults},
        {R"({"colorScheme":"sun set"})", defaults},
        {R"({"colorScheme":""})", defaults},
        {R"({"background_style":"IMAGE"})", with([](PreferencesFile& p) { p.background_style = "image"; })},
        {R"({"backgroundStyle":"photo"})", defaults},
        {R"({"background_image_path":"  /w/a b.jpg \n"})",
         with([](PreferencesFile& p) { p.background_image_path = "/w/a b.jpg"; })},
        {R"({"backgroundImagePath":"   "})", defaults},
        {R"({"backgroundImagePath":null,"language":null})", defaults},
        {"[null,null,null,null,null,null,null,null]", defaults},
        {R"(["es","Sunset",false,3,false,"image","/p.jpg",false])",
         with([](PreferencesFile& p) { p = {"es_mx", "sunset", false, 3, false, "image", "/p.jpg", false}; })},
        {"[null,null,null,null,null,null,null]", defaults},
        {"[null,null,null,null,null,null,null,null,null]", defaults},
        {R"("en_us")", defaults},
    };
    for (const Case& c : cases) {
        write("preferences.json", c.content);
        EXPECT_EQ(load_preferences(*app), c.loaded) << c.content;
    }
}

TEST_F(PreferencesFolderTest, StoreWritesTheTenLineLayoutAndLeavesNoHelpers) {
    // Both files are leftovers that the store has to deal with: the stale backup must be gone
    // afterwards, and the readable "{}" must be replaced without a dated copy.
    write("preferences.json.bak", "stale");
    write("preferences.json", "{}");
    ASSERT_TRUE(store_preferences_file(*app, default_preferences()));
    EXPECT_EQ(read("preferences.json"), default_file_text);
    EXPECT_EQ(names(), (Names{"preferences.json"}));

    // Combines a backslash, quotes, a line break and a letter outside ASCII. The first three must
    // be escaped in the file, the letter stays as it is, and the load must give back the same
    // path.
    PreferencesFile odd = with([](PreferencesFile& p) { p.background_image_path = "C:\\w\\\"x\"\n\u00e9.jpg"; });
    ASSERT_TRUE(store_preferences_file(*app, odd));
    EXPECT_NE(read("preferences.json").find(R"("backgroundImagePath": "C:\\w\\\"x\"\né.jpg",)"), std::string::npos);
    EXPECT_EQ(load_preferences(*app), odd);
}

// A file with one mistyped field loads as the defaults; the save that then
// replaces it keeps the user's file beside it under a dated name.
TEST_F(PreferencesFolderTest, AnUnreadableFileIsKeptBeforeTheFirstSaveReplacesIt) {
    const std::string mistyped =
        R"({"language": "es_mx", "backgroundImagePath": "/w/a.jpg", "glassEffectsEnabled": 1})";
    write("preferences.json", mistyped);
    // Confirms the premise: the number 1 in place of a boolean makes the whole file unreadable, so
    // the language and path in it are not loaded.
    ASSERT_EQ(load_preferences(*app), default_preferences());
    ASSERT_TRUE(store_preferences_file(*app, default_preferences()));
    Names kept = names();
    // Two entries are the new file and the kept one. The indexes below rely on names() listing in
    // name order, where preferences.json comes before any longer name that starts with it.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "preferences.json");
    EXPECT_TRUE(std::regex_match(kept[1], std::regex(R"(preferences\.json\.unreadable-\d{8}T\d{6}Z)"))) << kept[1];
    EXPECT_EQ(read(kept[1]), mistyped);
    // A readable file is replaced without a copy.
    ASSERT_TRUE(store_preferences_file(*app, with([](PreferencesFile& p) { p.language = "es_mx"; })));
    // Still two: the second store met a readable file, so no further dated copy was made.
    EXPECT_EQ(names().size(), 2u);
}

namespace {

// Listed in the order in which the store reports its steps. The interruption test counts positions
// in this array, so a new step must be added at its true place, and the index of Finalize used
// there must follow.
constexpr StoreStep all_steps[] = {StoreStep::CreateFolder, StoreStep::CreateTemp, StoreStep::WriteTemp,
                                   StoreStep::SyncTemp,     StoreStep::CloseTemp,  StoreStep::RemoveStaleBackup,
                                   StoreStep::StageBackup,  StoreStep::Finalize,   StoreStep::SyncFolder,
                                   StoreStep::RemoveBackup};

// Differs from the defaults in the language alone, and the newer set below in other members, so
// old, new and default preferences cannot be mistaken for one another.
const PreferencesFile older_prefs = [] {
    PreferencesFile p;
    p.language = "es_mx";
    return p;
}();
const PreferencesFile newer_prefs = [] {
    PreferencesFile p;
    p.color_scheme = "sunset";
    p.notification_frequency_per_day = 4;
    return p;
}();

}  // namespace

// A store whose step fails reports that step and leaves the old or the new
// preferences readable, whatever step it was.
TEST_F(PreferencesFolderTest, AFailedStepLeavesReadablePreferences) {
    struct Case {
        StoreStep step;
        const char* error;  // empty: the failure is ignored and the store succeeds
    };
    // The steps that only tidy up or sync the folder are ignored when they fail. A failed close is
    // reported with the same text as a failed write, so those two rows expect equal messages.
    for (auto c : {Case{StoreStep::CreateFolder, "cannot create preferences dir: injected"},
                   Case{StoreStep::CreateTemp, "cannot create temp preferences file: injected"},
                   Case{StoreStep::WriteTemp, "cannot write temp preferences file: injected"},
                   Case{StoreStep::SyncTemp, "cannot sync temp preferences file: injected"},
                   Case{StoreStep::CloseTemp, "cannot write temp preferences file: injected"},
                   Case{StoreStep::RemoveStaleBackup, ""},
                   Case{StoreStep::StageBackup, "cannot stage backup preferences file: injected"},
                   Case{StoreStep::Finalize, "cannot finalize preferences file: injected"},
                   Case{StoreStep::SyncFolder, ""}, Case{StoreStep::RemoveBackup, ""}}) {
        SCOPED_TRACE(static_cast<int>(c.step));
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(store_preferences_file(*app, older_prefs));
        write("preferences.json.bak", "stale");  // so that every step is reached

        // A failure returned by the hook counts as the failure of the step it was handed; the
        // other steps run for real on the disk.
        auto stored = store_preferences_file(*app, newer_prefs, [&](StoreStep s) -> Status {
            if (s == c.step) return fail("injected");
            return {};
        });
        if (*c.error) {
            ASSERT_FALSE(stored);
            EXPECT_EQ(stored.error(), c.error);
            // A load also accepts a backup that stands alone, so this checks that the old
            // preferences can be read and not which file holds them.
            EXPECT_EQ(load_preferences(*app), older_prefs);
        } else {
            EXPECT_TRUE(stored) << stored.error();
            EXPECT_EQ(load_preferences(*app), newer_prefs);
        }
        // A later store always succeeds from the state left behind.
        ASSERT_TRUE(store_preferences_file(*app, newer_prefs));
        // color_schemes comes from the loads above, not from the store. No temporary, backup or
        // dated file may remain from the failed attempt.
        EXPECT_EQ(names(), (Names{"color_schemes", "preferences.json"}));
    }
}

// The process stops dead before each step (and after the last): the next load
// still finds the old preferences until the new file is in place, then the
// new ones; never the defaults. The store runs in a child started by exec,
// on this test's folder, and ends it with status 3 at the chosen step.
TEST_F(PreferencesFolderTest, AStoreInterruptedAtAnyStepLeavesOldOrNewPreferences) {
    using brivanta::testing::child_part;
    using brivanta::testing::child_setting;
    // True only in the child process, which runs this same test again and leaves it through _exit,
    // so it does not reach the loops below.
    if (child_part() == "store") {
        const std::filesystem::path there = child_setting("BRIVANTA_TEST_ROOT");
        // The child works on the parent's folder, not on the one its own fixture made: both the
        // app and APPDATA are pointed at the root it was handed.
        brivanta::testing::FakeApp parent_app(there);
        brivanta::testing::ScopedEnv parent_folder("APPDATA", there.string());
        const std::size_t crash_at = std::stoul(child_setting("BRIVANTA_TEST_CRASH_AT"));
        std::size_t seen = 0;
        auto stored = store_preferences_file(parent_app, newer_prefs, [&](StoreStep s) -> Status {
            // Moves `seen` to the position of the reported step, passing over steps the store did
            // not report. If step 6 were left out, a crash_at of 6 would stop at step 7 instead,
            // because 7 >= 6.
            for (; seen < std::size(all_steps) && all_steps[seen] != s; ++seen) {}
            // _exit runs no destructors and flushes no buffers, so nothing in the process can tidy
            // the folder as it would on a normal return.
            if (seen++ >= crash_at) ::_exit(3);
            return {};
        });
        ::_exit(stored ? 0 : 1);
    }
    for (bool first_save : {false, true}) {
        // Runs from 0 to 10 inclusive. With 10, one past the last index, no step is stopped and
        // the store should finish.
        for (std::size_t crash_at = 0; crash_at <= std::size(all_steps); ++crash_at) {
            SCOPED_TRACE(::testing::Message() << "first save " << first_save << ", crash before step " << crash_at);
            std::filesystem::remove_all(folder);
            // On a first save nothing exists to fall back to. Otherwise the old preferences are in
            // place, with a stale backup that the store has to remove.
            if (!first_save) {
                ASSERT_TRUE(store_preferences_file(*app, older_prefs));
                write("preferences.json.bak", "stale");
            }

            const brivanta::testing::ChildEnd end = brivanta::testing::run_in_child(
                "store", std::chrono::seconds(120),
                {"BRIVANTA_TEST_ROOT=" + root.string(), "BRIVANTA_TEST_CRASH_AT=" + std::to_string(crash_at)});
            ASSERT_TRUE(end.started && !end.timed_out && end.signal == 0) << end;
            // Status 0 is a finished store and 3 the planned stop. A store that returned an error
            // ends with 1 and fails the test here.
            ASSERT_TRUE(end.exit_code == 0 || end.exit_code == 3) << end;
            bool finished = end.exit_code == 0;
            PreferencesFile loaded = load_preferences(*app);
            // With crash_at 7 the process ends before Finalize and the old state must load; with 8
            // Finalize has run and the new preferences must.
            bool past_finalize = crash_at > 7;  // all_steps[7] is Finalize
            if (finished || past_finalize)
                EXPECT_EQ(loaded, newer_prefs);
            else if (first_save)
                EXPECT_EQ(loaded, default_preferences());
            else
                EXPECT_EQ(loaded, older_prefs);
            // With crash_at 10 the child has to finish. A reported step that is missing from
            // all_steps, or out of order, would push `seen` to 10, end the child with 3 and fail
            // here.
            EXPECT_TRUE(finished || crash_at < std::size(all_steps));
        }
    }
}
