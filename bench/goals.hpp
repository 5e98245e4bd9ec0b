#pragma once

// A benchmark's goals: the ratio a comparison must stay at or under. Each is
// printed beside its ratio, met or missed; a benchmark that missed one exits
// with goal_missed_status, so that `scripts/bench.sh --check` can say no.
// Nothing here but the standard library: the picture import program links
// only its codecs.

#include <cstdio>
#include <string>

namespace brivanta::bench {

inline constexpr int goal_missed_status = 3;

inline int& goals_missed() {
    static int missed = 0;
    return missed;
}

// " (goal: at most 1.50x, met)" or "... MISSED)"; counts a miss. A ratio
// that could not be measured (0) misses.
inline std::string goal_text(double ratio, double goal) {
    const bool met = ratio > 0 && ratio <= goal;
    if (!met) ++goals_missed();
    char text[80];
    std::snprintf(text, sizeof text, " (goal: at most %.2fx, %s)", goal, met ? "met" : "MISSED");
    return text;
}

// What main returns: 0, or goal_missed_status after saying how many goals
// were missed.
inline int exit_status() {
    if (goals_missed() == 0) return 0;
    std::printf("%d goal%s missed\n", goals_missed(), goals_missed() == 1 ? "" : "s");
    std::fflush(stdout);
    return goal_missed_status;
}

}  // namespace brivanta::bench
