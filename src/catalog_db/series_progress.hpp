#pragma once

// A series' progress: the card fields that the page and the reminders both
// write (the episode counters, the lifecycle and the three state flags), as
// a stored row holds them and as a card shows them. A catalog load and a
// save's answer turn a row into card fields the same way, and a save merges
// the stored progress into the cards it did not edit the same way too, so
// that a save never writes back a value the reminders stored after the page
// last saw the row.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_db/dto.hpp"
#include "common/result.hpp"

namespace brivanta::catalog_db {

// One bit per co-owned card field.
enum ProgressField : std::uint8_t {
    progress_current_cap = 1 << 0,
    progress_last_view = 1 << 1,
    progress_lifecycle_state = 1 << 2,
    progress_finished = 1 << 3,
    progress_watching = 1 << 4,
    progress_pending = 1 << 5,
};
using ProgressFields = std::uint8_t;
inline constexpr ProgressFields all_progress_fields = 0x3f;

// The co-owned fields as the page names them (the page keeps the same list),
// with their bits and the stored columns that hold them.
struct ProgressFieldName {
    std::string_view name;
    ProgressField bit;
    std::string_view column;
};
inline constexpr std::array<ProgressFieldName, 6> progress_field_names{{
    {"currentCap", progress_current_cap, "current_cap"},
    {"lastView", progress_last_view, "last_view"},
    {"lifecycleState", progress_lifecycle_state, "lifecycle_state"},
    {"finished", progress_finished, "finished"},
    {"watching", progress_watching, "watching"},
    {"pending", progress_pending, "pending"},
}};

// A step of the counter dialog, sent as what it does rather than as the value
// the page computed from its card: the save applies it to the stored row, so
// that a step taken while a reminder command ahead of it changes the series
// ends as if the two had run one after the other. "watched+1" and "watched-1"
// move the last viewed episode within the released and total episodes;
// "restart" sets it to 0 and makes a finished series watched again, any other
// paused with no flag.
enum class CounterStep : std::uint8_t { watched_up, watched_down, restart };
inline constexpr std::array<std::pair<std::string_view, CounterStep>, 3> counter_step_names{{
    {"watched+1", CounterStep::watched_up},
    {"watched-1", CounterStep::watched_down},
    {"restart", CounterStep::restart},
}};

// The progress columns of a stored series row; nothing where the column is
// NULL (or holds what a load could not read as such).
struct SeriesProgress {
    std::optional<std::int64_t> current_cap;
    std::optional<std::int64_t> max_caps;
    std::optional<std::int64_t> last_view;
    std::optional<std::string_view> lifecycle_state;
    std::optional<std::int64_t> finished;
    std::optional<std::int64_t> watching;
    std::optional<std::int64_t> pending;
};

// The lifecycle the page shows for a row: a stored state of the three kinds
// wins; otherwise a series whose counters have reached the maximum is
// finished, and any other is paused.
std::string progress_lifecycle_text(const SeriesProgress& progress);

// Sets the card fields of `fields` to the stored progress, as a load shows it.
void put_series_progress(CardFormStateDto& card, const SeriesProgress& progress,
                         ProgressFields fields = all_progress_fields);

// What a save edited, by series id, as the page writes it: its edits in the
// order it made them. An entry names a counter step, or a field the page set
// (the save's card holds its value), or is a field with the value it was set
// to before a later step of the same save ({"lastView": "5"}): the card then
// holds what the step made of it.
struct ProgressEditEntry {
    std::string name;
    std::optional<std::string> text;  // the value set, for a counter or the lifecycle
    std::optional<bool> flag;         // the value set, for a flag
    bool operator==(const ProgressEditEntry&) const = default;
};
using ProgressEditNames = std::map<std::string, std::vector<ProgressEditEntry>>;

// One edit: a step, a field taken from the save's card, or a field set to a
// value of its own.
struct ProgressEditOp {
    enum class Kind : std::uint8_t { step, field, value };
    Kind kind = Kind::field;
    CounterStep step = CounterStep::watched_up;
    ProgressField field = progress_current_cap;
    std::string text;
    bool flag = false;
};

// One series' edits, run in order on the stored row. A series whose edits only
// name fields takes those from its card and every other from the stored row.
struct ProgressEdit {
    ProgressFields fields = 0;  // the fields named or set
    bool in_order = false;      // a step or a value is among the edits
    std::vector<ProgressEditOp> ops;
};
using ProgressEdits = std::map<std::string, ProgressEdit, std::less<>>;

// The edits as fields and steps; an unknown name, or a value of the wrong
// kind, is an error that names it.
Result<ProgressEdits> read_progress_edits(const ProgressEditNames& names);

// Runs a series' edits, in order, on a card that holds its stored progress;
// `sent` is the card the save carries, which holds the value of each field
// the edits name.
void run_progress_edit(CardFormStateDto& card, const ProgressEdit& edit, const CardFormStateDto& sent);

// Copies the progress fields of `fields` from one card to another.
void copy_series_progress(CardFormStateDto& to, const CardFormStateDto& from, ProgressFields fields);

}  // namespace brivanta::catalog_db
