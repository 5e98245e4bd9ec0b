// How a series' stored progress becomes card fields, and how a save names
// the fields it edited.

#include "catalog_db/series_progress.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "catalog_db/utils.hpp"
#include "common/text.hpp"

namespace brivanta::catalog_db {

namespace {

constexpr std::array<std::pair<std::string_view, ProgressField>, 6> field_names{{
    {"currentCap", progress_current_cap},
    {"lastView", progress_last_view},
    {"lifecycleState", progress_lifecycle_state},
    {"finished", progress_finished},
    {"watching", progress_watching},
    {"pending", progress_pending},
}};

bool set_flag(const std::optional<std::int64_t>& value) { return value && *value != 0; }

}  // namespace

std::string progress_lifecycle_text(const SeriesProgress& p) {
    if (p.lifecycle_state) {
        // What a save stores, as it stands: nothing to lower or trim.
        if (*p.lifecycle_state == "live" || *p.lifecycle_state == "paused" || *p.lifecycle_state == "finished")
            return std::string(*p.lifecycle_state);
        std::string state = text::ascii_lower(text::trim_unicode_space(*p.lifecycle_state));
        if (state == "live" || state == "paused" || state == "finished") return state;
    }
    if (p.current_cap && p.max_caps && *p.max_caps > 0 && *p.current_cap >= *p.max_caps) return "finished";
    return "paused";
}

namespace {

// Sets a card's counter text, writing nothing when it already holds it (most
// cards of a save do).
void put_counter(std::string& text, const std::optional<std::int64_t>& value) {
    if (!value) {
        text.clear();
        return;
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
    const std::string_view wanted(digits, static_cast<std::size_t>(end - digits));
    if (text != wanted) text.assign(wanted);
}

}  // namespace

void put_series_progress(CardFormStateDto& card, const SeriesProgress& p, ProgressFields fields) {
    if (fields & progress_current_cap) put_counter(card.current_cap, p.current_cap);
    if (fields & progress_last_view) put_counter(card.last_view, p.last_view);
    if (fields & progress_lifecycle_state) {
        // The stored state as it stands is the usual case: nothing to build.
        if (!p.lifecycle_state || card.lifecycle_state != *p.lifecycle_state ||
            (card.lifecycle_state != "live" && card.lifecycle_state != "paused" && card.lifecycle_state != "finished"))
            card.lifecycle_state = progress_lifecycle_text(p);
    }
    if (fields & progress_finished) card.finished = set_flag(p.finished);
    if (fields & progress_watching) card.watching = set_flag(p.watching);
    if (fields & progress_pending) card.pending = set_flag(p.pending);
}

Result<ProgressEdits> read_progress_edits(const ProgressEditNames& names) {
    ProgressEdits edits;
    for (const auto& [id, fields] : names) {
        ProgressFields bits = 0;
        for (const std::string& name : fields) {
            auto known = std::find_if(field_names.begin(), field_names.end(),
                                      [&](const auto& entry) { return entry.first == name; });
            if (known == field_names.end())
                return fail("unknown progress field '" + name + "' for series '" + id +
                            "' (expected currentCap, lastView, lifecycleState, finished, watching or pending)");
            bits |= known->second;
        }
        edits.emplace(id, bits);
    }
    return edits;
}

}  // namespace brivanta::catalog_db
