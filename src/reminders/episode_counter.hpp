#pragma once

// How a series' latest-episode counter moves when an episode airs.

#include <cstdint>
#include <limits>
#include <optional>

namespace brivanta::reminders {

// The counter as the rules count it: a missing or non-positive counter is 0.
inline std::int64_t episode_counter(std::optional<std::int64_t> current_cap) {
    return current_cap && *current_cap > 0 ? *current_cap : 0;
}

// A series is bounded when it has an episode total of 0 or more; a negative
// total means the total is not known and the counter runs freely.
inline std::optional<std::int64_t> episode_bound(std::optional<std::int64_t> max_caps) {
    if (max_caps && *max_caps >= 0) return max_caps;
    return std::nullopt;
}

// The counter after one more aired episode, or nullopt when the series has
// reached its total and the counter stays. An unbounded counter stops at the
// largest value instead of wrapping around.
inline std::optional<std::int64_t> advance_one_episode(std::optional<std::int64_t> current_cap,
                                                       std::optional<std::int64_t> max_caps) {
    std::int64_t cur = episode_counter(current_cap);
    auto bound = episode_bound(max_caps);
    if (bound && cur >= *bound) return std::nullopt;
    if (cur == std::numeric_limits<std::int64_t>::max()) return cur;
    return cur + 1;
}

}  // namespace brivanta::reminders
