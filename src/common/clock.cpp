/*
 * Gives the current time and converts moments to and from calendar fields. A time pinned through
 * the detail functions replaces the system clock for all callers of now() until it is cleared. Two
 * separate locks are used, one for the pin and one for the time zone, and no function here holds
 * both.
 */
#include "common/clock.hpp"

#include "common/clock_override.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace brivanta::clock {

namespace {

// The pinned time lives behind a mutex because the account code's login
// thread reads the clock beside the command queues.
std::mutex pin_mutex;
// Empty means that now() reads the system clock.
std::optional<TimePoint> pinned;

// Reads and replaces the pin under one lock, so the caller can later restore exactly what it
// displaced.
std::optional<TimePoint> exchange_pin(std::optional<TimePoint> next) {
    std::lock_guard lock(pin_mutex);
    std::optional<TimePoint> previous = pinned;
    pinned = next;
    return previous;
}

// TZ changes and localtime_r must not interleave.
std::mutex zone_mutex;

}  // namespace

TimePoint now() {
    {
        std::lock_guard lock(pin_mutex);
        if (pinned) return *pinned;
    }
    return std::chrono::system_clock::now();
}

std::tm utc_calendar(TimePoint moment) {
    // Rounds down, not towards zero, so half a second before 1970 falls in 23:59:59 of the day
    // before.
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

std::tm local_calendar(TimePoint moment) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
    std::tm fields{};
    std::lock_guard lock(zone_mutex);
    // localtime_r need not reread TZ by itself, so a changed zone might otherwise go unnoticed.
    tzset();
    localtime_r(&seconds, &fields);
    return fields;
}

TimePoint from_utc(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    // A day past the month's end runs on into the next: 31 February 2023 becomes 3 March. The
    // month itself must be 1 to 12.
    sys_days date = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                    std::chrono::day{static_cast<unsigned>(day)};
    return TimePoint(date) + hours{hour} + minutes{minute} + seconds{second};
}

namespace detail {

std::optional<TimePoint> exchange_pinned_now(std::optional<TimePoint> next) { return exchange_pin(next); }

void advance_pinned_now(std::chrono::system_clock::duration step) {
    std::lock_guard lock(pin_mutex);
    if (pinned) *pinned += step;
}

std::optional<std::string> exchange_time_zone(const std::optional<std::string>& zone) {
    std::lock_guard lock(zone_mutex);
    std::optional<std::string> previous;
    // Copied before TZ is changed, since setenv and unsetenv may invalidate the pointer from
    // getenv.
    if (const char* current = std::getenv("TZ")) previous = current;
    if (zone)
        setenv("TZ", zone->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return previous;
}

}  // namespace detail

}  // namespace brivanta::clock
