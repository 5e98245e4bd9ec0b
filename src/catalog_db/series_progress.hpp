#pragma once

// A series' progress: the card fields that the page and the reminders both
// write (the episode counters, the lifecycle and the three state flags), as
// a stored row holds them and as a card shows them. A catalog load and a
// save's answer turn a row into card fields the same way, and a save merges
// the stored progress into the cards it did not edit the same way too, so
// that a save never writes back a value the reminders stored after the page
// last saw the row.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// The fields a save edited, by series id, as the page names them
// ("currentCap", "lastView", "lifecycleState", "finished", "watching",
// "pending").
using ProgressEditNames = std::map<std::string, std::vector<std::string>>;
using ProgressEdits = std::map<std::string, ProgressFields, std::less<>>;

// The edits as bits; an unknown field name is an error that names it.
Result<ProgressEdits> read_progress_edits(const ProgressEditNames& names);

}  // namespace brivanta::catalog_db
