#pragma once

// Guards that fix the clock for the length of a test or a benchmark: one pins
// `clock::now()`, the other sets the local time zone. Each restores what it
// replaced when it ends, so nested guards unwind in order.

#include <chrono>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/clock_override.hpp"

namespace brivanta::clock {

// Pins `clock::now()` while it lives; nested pins restore the outer one.
class ScopedFixedClock {
public:
    explicit ScopedFixedClock(TimePoint moment) : m_previous(detail::exchange_pinned_now(moment)) {}
    ~ScopedFixedClock() { detail::exchange_pinned_now(m_previous); }
    ScopedFixedClock(const ScopedFixedClock&) = delete;
    ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;

    void set(TimePoint moment) { detail::exchange_pinned_now(moment); }
    void advance(std::chrono::system_clock::duration step) { detail::advance_pinned_now(step); }

private:
    std::optional<TimePoint> m_previous;
};

// Sets the process's local time zone (the TZ variable, e.g. "UTC",
// "Asia/Tokyo" or "<+09>-9") while it lives and restores the former one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) : m_previous(detail::exchange_time_zone(zone)) {}
    ~ScopedTimeZone() { detail::exchange_time_zone(m_previous); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

}  // namespace brivanta::clock
