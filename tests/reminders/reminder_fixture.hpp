#pragma once

// Reminders on a real catalog file with a fixed clock and time zone: series
// are written straight into the tables (so a test can hold any stored value,
// nulls included), and commands go through the dispatcher as the page calls
// them.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_db/commands.hpp"
#include "catalog_db/dto_json.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "reminders/commands.hpp"
#include "support/catalog_fixture.hpp"
#include "support/clock_guards.hpp"
#include "support/command_table.hpp"

namespace brivanta::testing {

// One series as stored: its media_item and anime_item rows.
struct Series {
    std::string id;
    std::optional<std::string> airing_days;
    std::optional<std::string> lifecycle = "live";
    std::optional<std::int64_t> current_cap;
    std::optional<std::int64_t> max_caps;
    std::optional<std::int64_t> last_view;
    std::optional<std::string> completed_local_day;
    std::string title = "";  // the id when empty
    std::optional<std::string> source;
    std::string media_type = "anime";
    bool detail_row = true;  // false: a media_item without its anime_item row
};

// What a command answered: the reply's JSON, or the rejection text.
struct Outcome {
    bool ok = false;
    std::string text;
    json::Value value;  // the parsed reply when ok
};

class ReminderTest : public CatalogTest {
protected:
    // Wednesday 16 December 2026, 09:00 UTC, in UTC unless a test says else.
    clock::ScopedTimeZone zone{"UTC"};
    clock::ScopedFixedClock fixed{clock::from_utc(2026, 12, 16, 9, 0, 0)};

    // One connection for the test's own reads and writes, opened (and the
    // schema made) on first use; the commands open their own as always.
    catalog_db::CatalogConnection& db() {
        if (!m_db) m_db.emplace(open_migrated());
        return *m_db;
    }

    void set_now(int year, int month, int day, int hour = 9, int minute = 0, int second = 0) {
        fixed.set(clock::from_utc(year, month, day, hour, minute, second));
    }

    void add_series(const Series& s) {
        auto& db = this->db();
        const std::string title = s.title.empty() ? s.id : s.title;
        auto media =
            catalog_db::db_execute(db,
                                   "INSERT INTO media_item (id, media_type, title, image_src, source,"
                                   " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                                   {s.id, s.media_type, title, "img:" + s.id, s.source, "2026-01-01T00:00:00Z"});
        ASSERT_TRUE(media) << media.error();
        if (!s.detail_row) return;
        auto anime = catalog_db::db_execute(
            db,
            "INSERT INTO anime_item (id, current_cap, airing_days, max_caps, last_view, lifecycle_state,"
            " completed_local_day, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, COALESCE(?6, 'paused'), ?7, ?8, "
            "?8)",
            {s.id, s.current_cap, s.airing_days, s.max_caps, s.last_view, s.lifecycle, s.completed_local_day,
             "2026-01-01T00:00:00Z"});
        ASSERT_TRUE(anime) << anime.error();
    }

    // A stored reminder written straight into the table.
    struct Stored {
        std::string id;
        std::string anime_id;
        std::string local_day = "2026-12-16";
        std::string status = "pending";
        std::string kind = "airing_today";
        std::string created_at = "2026-12-16T08:00:00Z";
        std::optional<std::string> attended_at;
        std::optional<std::string> last_notified_at;
        std::string title = "";  // the series id when empty
    };

    void add_reminder(const Stored& r) {
        auto& db = this->db();
        auto added = catalog_db::db_execute(
            db,
            "INSERT INTO notification_event (id, kind, anime_id, local_day, status, title_snapshot, image_src_snapshot,"
            " source_snapshot, first_eligible_at, last_notified_at, notified_count, attended_at, created_at, "
            "updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'img', '', ?7, ?8, 0, ?9, ?7, ?7)",
            {r.id, r.kind, r.anime_id, r.local_day, r.status, r.title.empty() ? r.anime_id : r.title, r.created_at,
             r.last_notified_at, r.attended_at});
        ASSERT_TRUE(added) << added.error();
    }

    // Runs SQL on the catalog (triggers that make a step fail, for example).
    void sql(std::string_view text) {
        auto& db = this->db();
        exec(db, text);
    }

    std::string query(std::string_view text) {
        auto& db = this->db();
        return scalar(db, text);
    }

    void set_last_catch_up(std::string_view stored_json) {
        auto& db = this->db();
        auto saved = catalog_db::db_execute(
            db,
            "INSERT OR REPLACE INTO app_state (key, value_json, updated_at) VALUES ('last_catchup_local_day', ?1, ?2)",
            {stored_json, "2026-01-01T00:00:00Z"});
        ASSERT_TRUE(saved) << saved.error();
    }

    // Counts from now on every reminder row inserted, by any writer; read
    // the count with inserted_reminders().
    void count_inserted_reminders() {
        // Each insert leaves a row in a table of the catalog's own: a table the
        // program does not know would mark the file as a newer version's.
        sql("CREATE TRIGGER count_inserts AFTER INSERT ON notification_event BEGIN "
            "INSERT INTO sync_cursor (collection, updated_at) VALUES ('inserted:' || hex(randomblob(8)), 'now'); END;");
    }

    std::string inserted_reminders() {
        return query("SELECT count(*) FROM sync_cursor WHERE collection LIKE 'inserted:%'");
    }

    std::string last_catch_up() {
        auto& db = this->db();
        return scalar(db, "SELECT value_json FROM app_state WHERE key = 'last_catchup_local_day'");
    }

    // A series' counters and completion:
    // "current_cap|last_view|lifecycle_state|finished|watching|pending|completed_local_day".
    std::string series_state(std::string_view id) {
        auto& db = this->db();
        auto found = rows(db, "SELECT current_cap, last_view, lifecycle_state, finished, watching, pending,"
                              " completed_local_day FROM anime_item WHERE id = '" +
                                  std::string(id) + "'");
        return found.empty() ? "<none>" : found.front();
    }

    // Every reminder as "kind|anime_id|local_day|status", in a stable order.
    std::vector<std::string> reminders() {
        auto& db = this->db();
        return rows(db, "SELECT kind, anime_id, local_day, status FROM notification_event"
                        " ORDER BY anime_id, kind, local_day, status");
    }

    std::string reminder_id(std::string_view kind, std::string_view anime_id) {
        auto& db = this->db();
        return scalar(db, "SELECT id FROM notification_event WHERE kind = '" + std::string(kind) +
                              "' AND anime_id = '" + std::string(anime_id) + "' ORDER BY local_day DESC LIMIT 1");
    }

    Outcome call(std::string_view name, std::string_view args = "{}") {
        auto answer = commands::dispatch_command(m_commands, name, args, app);
        Outcome out;
        if (!answer) {
            ADD_FAILURE() << "no command " << name;
            return out;
        }
        out.ok = answer->ok;
        auto parsed = json::parse(answer->json);
        if (!parsed) {
            ADD_FAILURE() << parsed.error();
            return out;
        }
        if (out.ok) {
            out.text = answer->json;
            out.value = std::move(*parsed);
        } else {
            out.text = parsed->as_string();
        }
        return out;
    }

    // Calls a list command that must succeed and answers its items.
    json::Array list(std::string_view name, std::string_view args = "{}") {
        Outcome out = call(name, args);
        if (!out.ok) {
            ADD_FAILURE() << out.text;
            return {};
        }
        return out.value.find("items")->as_array();
    }

private:
    std::optional<catalog_db::CatalogConnection> m_db;
    // The catalog's save too: the page saves the series rows the reminders write.
    commands::CommandTable m_commands =
        command_table({reminders::register_reminder_commands, catalog_db::register_snapshot_commands});
};

// The arguments of the page's save of its working copy: one series "s" in
// the home playlist, holding the given progress; `edits` is the JSON of the
// progress fields the page edited, or empty for none sent.
inline std::string series_save_args(const std::string& current_cap, const std::string& last_view,
                                    const std::string& lifecycle, bool finished, bool watching,
                                    std::string_view edits) {
    catalog_db::CatalogSnapshotDto snapshot;
    snapshot.nodes_by_id["home"] = {"home", "playlist", "home", ""};
    snapshot.nodes_by_id["s"] = {"s", "anime", "s", "img:s"};
    snapshot.children_by_playlist_id["home"] = {"s"};
    snapshot.current_path = {"home"};
    catalog_db::CardFormStateDto card = catalog_db::default_card_form_state();
    card.name = "s";
    card.current_cap = current_cap;
    card.last_view = last_view;
    card.lifecycle_state = lifecycle;
    card.finished = finished;
    card.watching = watching;
    card.pending = !watching && !finished;
    card.max_caps = "12";
    card.airing_days = "mon,tue,wed";
    snapshot.details_by_id["s"] = card;
    std::string args = "{";
    if (!edits.empty()) args += "\"progressEdits\":" + std::string(edits) + ",";
    return args + "\"snapshot\":" + catalog_db::serialize_catalog_snapshot(snapshot) + "}";
}

// The rejection text without its stack trace.
inline std::string without_trace(const std::string& text) {
    auto cut = text.find("\n\nStack backtrace:\n");
    return cut == std::string::npos ? text + " <no trace>" : text.substr(0, cut);
}

// A member of a listed reminder as text (numbers as digits, null as "null").
inline std::string field(const json::Value& item, std::string_view key) {
    const json::Value* value = item.find(key);
    if (!value) return "<missing>";
    if (value->is_string()) return value->as_string();
    return json::write_compact(*value);
}

}  // namespace brivanta::testing
