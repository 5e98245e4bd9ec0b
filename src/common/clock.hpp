#pragma once

// The one place the back end reads the time of day. Every time stamp and local
// day the program writes comes from `clock::now()` and the process's local
// time zone (TZ), so tests can fix both: a `ScopedFixedClock` pins "now" and a
// `ScopedTimeZone` sets the zone for as long as it lives.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace brivanta::clock {

using TimePoint = std::chrono::system_clock::time_point;

// The current time, or the fixed time a test has set.
TimePoint now();

// The calendar fields of a moment in UTC and in the local zone.
std::tm utc_calendar(TimePoint moment);
std::tm local_calendar(TimePoint moment);

// The moment of a UTC calendar time, for tests and day arithmetic.
TimePoint from_utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Pins `clock::now()` while it lives; nested pins restore the outer one.
class ScopedFixedClock {
public:
    explicit ScopedFixedClock(TimePoint moment);
    ~ScopedFixedClock();
    ScopedFixedClock(const ScopedFixedClock&) = delete;
    ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;

    void set(TimePoint moment);
    void advance(std::chrono::system_clock::duration step);

private:
    std::optional<TimePoint> m_previous;
};

// Sets the process's local time zone (the TZ variable, e.g. "UTC",
// "Asia/Tokyo" or "<+09>-9") while it lives and restores the former one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

}  // namespace brivanta::clock
