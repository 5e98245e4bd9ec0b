// The series rows that both the page's saves and the reminder commands write:
// a save that names the fields the page edited keeps whatever a reminder stored
// in every other one, a counter step runs on the row as stored, both answers
// carry the progress as stored, and a reminder command never fails because
// another connection committed while it worked.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "catalog_db/dto_json.hpp"
#include "catalog_db/series_progress.hpp"
#include "common/file_io.hpp"
#include "reminders/reminder_fixture.hpp"

using namespace brivanta;
using namespace brivanta::testing;

namespace {

// The six progress fields of a series in an answer, as one text.
std::string progress_text(const json::Value* card) {
    if (!card) return "<none>";
    auto text = [&](std::string_view key) {
        const json::Value* value = card->find(key);
        if (!value) return std::string("?");
        if (value->is_string()) return value->as_string();
        return std::string(value->is_bool() && value->as_bool() ? "1" : "0");
    };
    return text("currentCap") + "|" + text("lastView") + "|" + text("lifecycleState") + "|" + text("finished") + "|" +
           text("watching") + "|" + text("pending");
}

const json::Value* member(const json::Value& value, std::string_view a, std::string_view b) {
    const json::Value* first = value.find(a);
    return first ? first->find(b) : nullptr;
}

}  // namespace

// The reminder commands that write a series row, on one series "s".
class SharedProgressTest : public ReminderTest {
protected:
    struct Writer {
        std::string_view name;
        std::int64_t current_cap;  // the series' latest released episode
        std::function<void()> arrange;
        std::function<Outcome()> write;
    };

    Writer attend(std::string_view name, std::int64_t current_cap) {
        return {name, current_cap, [this] { add_reminder({.id = "a", .anime_id = "s"}); },
                [this] { return call("notifications_mark_attended", R"({"eventId":"a"})"); }};
    }

    Writer attend_all(std::string_view name, std::int64_t current_cap) {
        return {name, current_cap, [this] { add_reminder({.id = "a", .anime_id = "s"}); },
                [this] { return call("notifications_mark_many_attended", R"({"eventIds":["a"]})"); }};
    }

    Writer load_today(std::string_view name, std::int64_t current_cap, std::string last_catch_up) {
        return {name, current_cap, [this, last_catch_up] { set_last_catch_up(last_catch_up); },
                [this] { return call("notifications_load_today"); }};
    }

    // A fresh series "s" airing Monday to Wednesday out of 12 episodes, watched
    // (as a save would store it: a save derives the flags again), and what the
    // writer needs.
    void arrange(const Writer& writer, std::int64_t last_view) {
        sql("DELETE FROM notification_event; DELETE FROM playlist_media; DELETE FROM anime_item; DELETE FROM "
            "media_item;");
        add_series({.id = "s",
                    .airing_days = "mon,tue,wed",
                    .current_cap = writer.current_cap,
                    .max_caps = 12,
                    .last_view = last_view});
        sql("UPDATE anime_item SET watching = 1");
        writer.arrange();
    }
};

// Each back-end writer of a series row, then a save of the page's working copy
// as it stood before (the page edited none of its progress): the save keeps
// what the writer stored, and both answers show it.
TEST_F(SharedProgressTest, ASaveKeepsWhatEachReminderWriterStoredInFieldsThePageDidNotEdit) {
    const std::vector<Writer> writers = {
        attend("attend", 12),
        attend_all("attend all", 12),
        load_today("catch-up of missed days", 10, R"("2026-12-12")"),
        load_today("today's airing reminder", 10, R"("2026-12-16")"),
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        arrange(writer, 10);
        const std::string before = series_state("s");

        Outcome written = writer.write();
        ASSERT_TRUE(written.ok) << written.text;
        const std::string after = series_state("s");
        ASSERT_NE(after, before);

        const std::string cap = std::to_string(writer.current_cap);
        Outcome saved = call("catalog_persist_snapshot", series_save_args(cap, "10", "live", false, true, "{}"));
        ASSERT_TRUE(saved.ok) << saved.text;
        EXPECT_EQ(series_state("s"), after);
        EXPECT_EQ(progress_text(member(saved.value, "detailsById", "s")),
                  progress_text(member(written.value, "series", "s")));
    }
}

TEST_F(ReminderTest, ASaveWritesTheFieldsItNamesAndOlderCallersWriteTheWholeCard) {
    add_series({.id = "s", .airing_days = "mon", .current_cap = 12, .max_caps = 12, .last_view = 11});
    add_reminder({.id = "a", .anime_id = "s"});
    Outcome attended = call("notifications_mark_attended", R"({"eventId":"a"})");
    ASSERT_TRUE(attended.ok) << attended.text;
    EXPECT_EQ(series_state("s"), "12|12|finished|1|0|0|2026-12-16");
    EXPECT_EQ(progress_text(member(attended.value, "series", "s")), "12|12|finished|1|0|0");

    // The user's own click on the counter is written; the completion stays.
    Outcome saved =
        call("catalog_persist_snapshot", series_save_args("12", "10", "live", false, true, R"({"s":["lastView"]})"));
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(series_state("s"), "12|10|finished|1|0|0|2026-12-16");
    EXPECT_EQ(progress_text(member(saved.value, "detailsById", "s")), "12|10|finished|1|0|0");

    // A field name the save does not know is refused, and nothing is written.
    Outcome refused =
        call("catalog_persist_snapshot", series_save_args("1", "1", "live", false, true, R"({"s":["lastview"]})"));
    ASSERT_FALSE(refused.ok);
    EXPECT_NE(refused.text.find("invalid args `progressEdits` for command `catalog_persist_snapshot`: unknown "
                                "progress field 'lastview' for series 's'"),
              std::string::npos)
        << refused.text;
    EXPECT_EQ(series_state("s"), "12|10|finished|1|0|0|2026-12-16");

    // Without the edits, the card is written as sent.
    saved = call("catalog_persist_snapshot", series_save_args("12", "11", "live", false, true, ""));
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(series_state("s"), "12|11|live|0|1|0|NULL");
}

// The page keeps the same lists (web/test/progress.test.ts reads this file too).
TEST(SharedProgressFields, AreTheOnesThePageNames) {
    const auto text = files::read_file(std::filesystem::path(BRIVANTA_FIXTURES) / "progress/shared_fields.json");
    ASSERT_TRUE(text) << text.error();
    auto fixture = json::parse(*text);
    ASSERT_TRUE(fixture) << fixture.error();
    auto names = [&](std::string_view key) {
        std::vector<std::string> list;
        for (const json::Value& name : fixture->find(key)->as_array()) list.push_back(name.as_string());
        return list;
    };
    std::vector<std::string> fields;
    catalog_db::ProgressFields bits = 0;
    for (const auto& field : catalog_db::progress_field_names) {
        fields.emplace_back(field.name);
        bits |= field.bit;
    }
    EXPECT_EQ(fields, names("fields"));
    EXPECT_EQ(bits, catalog_db::all_progress_fields);
    std::vector<std::string> steps;
    for (const auto& [name, step] : catalog_db::counter_step_names) steps.emplace_back(name);
    EXPECT_EQ(steps, names("steps"));

    // Each name reads back as what it names.
    catalog_db::ProgressEditNames all;
    for (const std::string& name : fields) all["s"].push_back({.name = name});
    for (const std::string& name : steps) all["s"].push_back({.name = name});
    auto read = catalog_db::read_progress_edits(all);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->at("s").fields, catalog_db::all_progress_fields);
    ASSERT_EQ(read->at("s").ops.size(), fields.size() + steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const catalog_db::ProgressEditOp& op = read->at("s").ops[fields.size() + i];
        EXPECT_EQ(op.kind, catalog_db::ProgressEditOp::Kind::step);
        EXPECT_EQ(op.step, catalog_db::counter_step_names[i].second);
    }
}

// A reminder command changes a series, and a save whose counter steps the page
// took on its older copy of the series arrives after it: the stored row is the
// one the command and the steps give when run one after the other, never a mix
// (the last viewed episode the command set taken back, a finished series
// paused by a Reset made on the live copy).
TEST_F(SharedProgressTest, CounterStepsRunOnTheRowAReminderCommandLeft) {
    const std::vector<Writer> writers = {
        attend("attend", 10),
        attend("attend, finishing", 12),
        load_today("catch-up, finishing", 10, R"("2026-12-12")"),
    };
    struct Steps {
        std::string_view edits;
        std::string_view lifecycle;  // the card's, for an edited lifecycle
    };
    const std::vector<Steps> step_lists = {
        {R"(["watched+1"])", "live"},
        {R"(["watched-1"])", "live"},
        {R"(["restart"])", "live"},
        {R"(["watched+1","watched+1","watched-1"])", "live"},
        {R"(["restart","watched+1"])", "live"},
        // The steps run first, then the field the page set.
        {R"(["watched-1","lifecycleState"])", "paused"},
    };
    // The page's copy before the command: live, 5 of `current_cap` seen, its
    // steps already shown on it (what it shows does not matter for a step).
    auto save = [&](const Writer& writer, const Steps& steps) {
        const std::string edits = R"({"s":)" + std::string(steps.edits) + "}";
        return call("catalog_persist_snapshot", series_save_args(std::to_string(writer.current_cap), "6",
                                                                 std::string(steps.lifecycle), false, true, edits));
    };
    for (const Writer& writer : writers) {
        for (const Steps& steps : step_lists) {
            SCOPED_TRACE(std::string(writer.name) + " " + std::string(steps.edits));
            // One after the other, both ways.
            arrange(writer, 5);
            ASSERT_TRUE(writer.write().ok);
            ASSERT_TRUE(save(writer, steps).ok);
            const std::string command_first = series_state("s");
            arrange(writer, 5);
            ASSERT_TRUE(save(writer, steps).ok);
            ASSERT_TRUE(writer.write().ok);
            const std::string steps_first = series_state("s");

            // The save was made on the copy from before the command, and arrives after it.
            arrange(writer, 5);
            ASSERT_TRUE(writer.write().ok);
            Outcome saved = save(writer, steps);
            ASSERT_TRUE(saved.ok) << saved.text;
            const std::string interleaved = series_state("s");
            EXPECT_TRUE(interleaved == command_first || interleaved == steps_first)
                << interleaved << " is neither " << command_first << " nor " << steps_first;
        }
    }
    // The issue's case: attended to 10, then + on the copy that showed 5.
    arrange(writers[0], 5);
    ASSERT_TRUE(writers[0].write().ok);
    ASSERT_TRUE(save(writers[0], step_lists[0]).ok);
    EXPECT_EQ(series_state("s"), "10|10|live|0|1|0|NULL");
    // Finished by the command, then Reset on the copy that showed it live.
    arrange(writers[1], 5);
    ASSERT_TRUE(writers[1].write().ok);
    ASSERT_TRUE(save(writers[1], step_lists[2]).ok);
    EXPECT_EQ(series_state("s"), "12|0|finished|0|1|0|2026-12-16");
}

// The page sends a series' edits in the order it made them: a step after a
// field the user set runs on that field, and on what the back end stored in
// every other one (here the last viewed episode an attend raised to 10 after
// the page showed 5); a field a later step changed goes with the value it was
// set to.
TEST_F(SharedProgressTest, ASaveRunsTheEditsOfASeriesInTheOrderThePageMadeThem) {
    struct Case {
        std::string_view name;
        std::string_view edits;
        std::string card;  // currentCap|lastView|lifecycleState|watching, as the page shows them
        std::string_view stored;
    };
    const std::vector<Case> cases = {
        {"a step after the latest episode the user raised", R"(["currentCap","watched+1"])", "11|6|live|1",
         "11|11|live|0|1|0|NULL"},
        {"a step on the episode the user typed", R"([{"lastView":"3"},"watched+1"])", "10|4|live|1",
         "10|4|live|0|1|0|NULL"},
        {"a Reset of a series the user finished, then set live",
         R"([{"lifecycleState":"finished"},"restart",)"
         R"("lifecycleState"])",
         "10|0|live|1", "10|0|live|0|1|0|NULL"},
        {"older callers: steps, then the fields", R"(["watched+1","watching"])", "10|6|live|0",
         "10|10|live|0|0|1|NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM notification_event; DELETE FROM playlist_media; DELETE FROM anime_item; DELETE FROM "
            "media_item;");
        add_series({.id = "s", .airing_days = "mon,tue,wed", .current_cap = 10, .max_caps = 12, .last_view = 10});
        sql("UPDATE anime_item SET watching = 1");
        std::vector<std::string> card;
        for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1)
            card.push_back(c.card.substr(at, (end = c.card.find('|', at)) - at));
        Outcome saved =
            call("catalog_persist_snapshot", series_save_args(card[0], card[1], card[2], false, card[3] == "1",
                                                              "{\"s\":" + std::string(c.edits) + "}"));
        ASSERT_TRUE(saved.ok) << saved.text;
        EXPECT_EQ(series_state("s"), c.stored);
        EXPECT_EQ(progress_text(member(saved.value, "detailsById", "s")) + "|NULL", c.stored);
    }

    // An entry the save cannot run is refused with what is wrong, and nothing is written.
    const std::vector<std::pair<std::string_view, std::string_view>> refused = {
        {R"([{"lastView":true}])", "progress field 'lastView' for series 's' is set to a flag (expected a text)"},
        {R"([{"watching":"1"}])", "progress field 'watching' for series 's' is set to a text (expected a flag)"},
        {R"([{"watched+1":"1"}])", "counter step 'watched+1' for series 's' takes no value"},
        {R"([{"lastview":"1"}])", "unknown progress field 'lastview' for series 's'"},
        {R"([{"lastView":"1","pending":true}])", "invalid type: map, expected a progress field or step"},
        {R"([{"lastView":3}])", "invalid type: integer `3`, expected a string or a boolean"},
    };
    const std::string before = series_state("s");
    for (const auto& [edits, error] : refused) {
        SCOPED_TRACE(edits);
        Outcome out = call("catalog_persist_snapshot",
                           series_save_args("1", "1", "live", false, true, "{\"s\":" + std::string(edits) + "}"));
        ASSERT_FALSE(out.ok);
        EXPECT_NE(
            out.text.find("invalid args `progressEdits` for command `catalog_persist_snapshot`: " + std::string(error)),
            std::string::npos)
            << out.text;
        EXPECT_EQ(series_state("s"), before);
    }
}

// Another connection holds the write lock while a reminder command starts and
// commits while the command waits: the command takes the lock once it is free
// and succeeds, instead of reading first and failing at its first write.
TEST_F(ReminderTest, ACommandWaitsForAnotherConnectionsCommitAndThenSucceeds) {
    add_series({.id = "s", .airing_days = "wed", .current_cap = 3, .max_caps = 12, .last_view = 3});
    set_last_catch_up(R"("2026-12-16")");
    catalog_db::CatalogConnection other = open_migrated();
    exec(other, "BEGIN IMMEDIATE");
    exec(other, "UPDATE anime_item SET last_view = 2 WHERE id = 's'");

    std::promise<void> started;
    auto command = std::async(std::launch::async, [&] {
        started.set_value();
        return call("notifications_load_today");
    });
    started.get_future().wait();
    // Let the command get as far as it can while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    exec(other, "COMMIT");

    Outcome out = command.get();
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(series_state("s"), "4|2|live|0|0|0|NULL");
    EXPECT_EQ(progress_text(member(out.value, "series", "s")), "4|2|live|0|0|0");
}
