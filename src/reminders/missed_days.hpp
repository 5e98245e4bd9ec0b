#pragma once

// The days on which the program was not opened, and what they add to a
// series' episode counter.

#include <array>
#include <cstdint>
#include <optional>

#include "reminders/airing_days.hpp"
#include "reminders/local_date.hpp"

namespace brivanta::reminders {

// The days from the day after the last catch-up up to yesterday, both
// included, in calendar order. Today itself is never among them: its episode
// is counted when today's reminder is made.
class MissedDays {
public:
    // nullopt when no whole day lies between the two (the last run was
    // yesterday, today, or lies in the future).
    static std::optional<MissedDays> between(Date last_run, Date today);

    Date first() const { return Date(m_first); }
    Date last() const { return Date(m_last); }
    std::int64_t count() const { return (m_last - m_first).count() + 1; }

    // How many of the days fall on one of the series' airing days.
    std::int64_t airing_count(SeriesAiringDays days) const;

    // The n-th (from 1) of those days; n is at most airing_count(days).
    Date nth_airing_day(SeriesAiringDays days, std::int64_t n) const;

    // The last of those days; there is at least one.
    Date last_airing_day(SeriesAiringDays days) const;

private:
    MissedDays(std::chrono::sys_days first, std::chrono::sys_days last);

    std::chrono::sys_days m_first;
    std::chrono::sys_days m_last;
    std::array<std::int64_t, 7> m_per_weekday{};  // Monday first
};

// What walking the missed days did to one series.
struct CatchUpStep {
    std::int64_t current_cap = 0;      // the counter after the walk
    std::int64_t advanced = 0;         // episodes it added
    std::optional<Date> completed_on;  // the day the walk reached the total
    std::optional<Date> last_counted;  // the last day whose episode it counted
    bool live = false;                 // whether the series is still live after it
};

// Walks the missed days for one series: a live series with airing days gains
// one episode on each missed airing day, up to its total when it has one; the
// day it reaches the total finishes it, and later days add nothing. Other
// series, and any series when there are no days to walk, are not walked and
// keep their counter (as the rules count it).
CatchUpStep walk_missed_days(const std::optional<MissedDays>& missed, SeriesAiringDays days, bool live,
                             std::optional<std::int64_t> current_cap, std::optional<std::int64_t> max_caps);

// Whether a series that is no longer live has only its final episode left to
// watch: it has a positive total, its counter reached it, and the episode
// after the last one viewed (a negative one counts as none viewed) is the
// last one.
bool has_only_final_episode_left(const CatchUpStep& step, std::optional<std::int64_t> max_caps,
                                 std::optional<std::int64_t> last_view);

}  // namespace brivanta::reminders
