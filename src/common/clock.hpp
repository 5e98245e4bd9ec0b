#pragma once

// The one place the back end reads the time of day. Every time stamp and local
// day the program writes comes from `clock::now()` and the process's local
// time zone (TZ), so tests and tools can fix both (through clock_override.hpp,
// which production code does not include).

#include <chrono>
#include <ctime>

namespace brivanta::clock {

using TimePoint = std::chrono::system_clock::time_point;

// The current time, or the fixed time a test has set.
TimePoint now();

// The calendar fields of a moment in UTC and in the local zone.
std::tm utc_calendar(TimePoint moment);
std::tm local_calendar(TimePoint moment);

// The moment of a UTC calendar time, for tests and day arithmetic.
TimePoint from_utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace brivanta::clock
