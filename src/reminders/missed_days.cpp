/*
 * Turns the gap between two runs into per-weekday tallies, so a series' counter can move over a
 * long absence without visiting each day. The span from between() goes to walk_missed_days, which
 * asks airing_count how many episodes aired, compares that with the room left below the total, and
 * then looks up the one day to report. has_only_final_episode_left later judges the resulting
 * step.
 */
#include "reminders/missed_days.hpp"

#include <algorithm>
#include <limits>

#include "reminders/episode_counter.hpp"

namespace brivanta::reminders {

using std::chrono::days;
using std::chrono::sys_days;

MissedDays::MissedDays(sys_days first, sys_days last) : m_first(first), m_last(last) {
    // A long absence costs the same as a short one: whole weeks count once
    // for every weekday, and only the remainder is stepped through.
    std::int64_t total = count();
    // Seventeen days starting on a Saturday (index 5) give every weekday 2, then indexes 5, 6 and
    // 0 one more each.
    m_per_weekday.fill(total / 7);
    unsigned start = weekday_index(Date(first));
    for (std::int64_t i = 0; i < total % 7; ++i) ++m_per_weekday[(start + i) % 7];
}

std::optional<MissedDays> MissedDays::between(Date last_run, Date today) {
    sys_days first = sys_days(last_run) + days(1);
    sys_days yesterday = sys_days(today) - days(1);
    // Equality is a valid span of one day. A later first day must not reach the constructor, whose
    // count() would then be zero or negative.
    if (first > yesterday) return std::nullopt;
    return MissedDays(first, yesterday);
}

std::int64_t MissedDays::airing_count(SeriesAiringDays airing) const {
    std::int64_t n = 0;
    for (unsigned d = 0; d < 7; ++d)
        if (airing.contains(d)) n += m_per_weekday[d];
    return n;
}

Date MissedDays::nth_airing_day(SeriesAiringDays airing, std::int64_t n) const {
    std::int64_t per_week = 0;
    for (unsigned d = 0; d < 7; ++d) per_week += airing.contains(d) ? 1 : 0;
    // Skip the whole weeks before the n-th airing day, then step day by day.
    std::int64_t weeks = (n - 1) / per_week;
    // Dividing n - 1 keeps left between 1 and per_week. With three airing days a week and n = 6,
    // one week is skipped and left is 3. The airing set must not be empty, or the division is by
    // zero; walk_missed_days returns early for that.
    std::int64_t left = n - weeks * per_week;
    sys_days day = m_first + days(weeks * 7);
    while (true) {
        if (airing.contains(Date(day)) && --left == 0) return Date(day);
        day += days(1);
    }
}

Date MissedDays::last_airing_day(SeriesAiringDays airing) const {
    // A non-empty set of weekdays is met within six steps back; the day lies inside the span only
    // because the caller saw a non-zero airing_count.
    sys_days day = m_last;
    while (!airing.contains(Date(day))) day -= days(1);
    return Date(day);
}

CatchUpStep walk_missed_days(const std::optional<MissedDays>& days, SeriesAiringDays airing, bool live,
                             std::optional<std::int64_t> current_cap, std::optional<std::int64_t> max_caps) {
    CatchUpStep step{.current_cap = episode_counter(current_cap), .live = live};
    if (!days || !live || airing.empty()) return step;
    const MissedDays& missed = *days;

    std::int64_t aired = missed.airing_count(airing);
    if (aired == 0) return step;

    auto bound = episode_bound(max_caps);
    if (!bound) {
        constexpr auto largest = std::numeric_limits<std::int64_t>::max();
        step.advanced = aired;
        // The room is tested by subtraction because the sum itself could overflow. The counter
        // then stops at the largest value, while advanced keeps the full number.
        step.current_cap = step.current_cap > largest - aired ? largest : step.current_cap + aired;
        step.last_counted = missed.last_airing_day(airing);
        return step;
    }
    // A counter already at or past the total is neither lowered nor finished here: completed_on
    // stays empty and live stays true.
    if (step.current_cap >= *bound) return step;

    std::int64_t needed = *bound - step.current_cap;
    if (aired < needed) {
        step.advanced = aired;
        step.current_cap += aired;
        step.last_counted = missed.last_airing_day(airing);
        return step;
    }
    // With the counter at 10, a total of 12 and 5 aired days, needed is 2, so the second airing
    // day completes the series and the other three add nothing.
    step.advanced = needed;
    step.current_cap = *bound;
    step.completed_on = missed.nth_airing_day(airing, needed);
    step.last_counted = step.completed_on;
    step.live = false;
    return step;
}

bool has_only_final_episode_left(const CatchUpStep& step, std::optional<std::int64_t> max_caps,
                                 std::optional<std::int64_t> last_view) {
    auto bound = episode_bound(max_caps);
    if (!bound || *bound == 0 || step.live || step.current_cap < *bound) return false;
    std::int64_t seen = last_view ? std::max<std::int64_t>(*last_view, 0) : 0;
    // With a total of 1, a series without any view qualifies, as 0 equals 1 - 1.
    return seen == *bound - 1;
}

}  // namespace brivanta::reminders
