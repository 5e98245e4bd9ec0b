#include "common/clock.hpp"

#include <cstdlib>
#include <mutex>

namespace brivanta::clock {

namespace {

// The pinned time lives behind a mutex because the account code's login
// thread reads the clock beside the command thread.
std::mutex pin_mutex;
std::optional<TimePoint> pinned;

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
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

std::tm local_calendar(TimePoint moment) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(moment));
    std::tm fields{};
    std::lock_guard lock(zone_mutex);
    tzset();
    localtime_r(&seconds, &fields);
    return fields;
}

TimePoint from_utc(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    sys_days date = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                    std::chrono::day{static_cast<unsigned>(day)};
    return TimePoint(date) + hours{hour} + minutes{minute} + seconds{second};
}

ScopedFixedClock::ScopedFixedClock(TimePoint moment) : m_previous(exchange_pin(moment)) {}

ScopedFixedClock::~ScopedFixedClock() { exchange_pin(m_previous); }

void ScopedFixedClock::set(TimePoint moment) { exchange_pin(moment); }

void ScopedFixedClock::advance(std::chrono::system_clock::duration step) {
    std::lock_guard lock(pin_mutex);
    if (pinned) *pinned += step;
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    std::lock_guard lock(zone_mutex);
    if (const char* current = std::getenv("TZ")) m_previous = current;
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    std::lock_guard lock(zone_mutex);
    if (m_previous)
        setenv("TZ", m_previous->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace brivanta::clock
