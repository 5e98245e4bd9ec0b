#pragma once

// For tests and tools only: the setters behind the clock's pins. Production
// code reads the clock through clock.hpp and never includes this header; the
// scoped guards that use these live in the test support.

#include <chrono>
#include <optional>
#include <string>

#include "common/clock.hpp"

namespace brivanta::clock::detail {

// Sets the moment `clock::now()` returns (none: the system clock again) and
// returns the pin it replaced.
std::optional<TimePoint> exchange_pinned_now(std::optional<TimePoint> next);

// Moves a pinned "now" on by `step`; does nothing while no pin is set.
void advance_pinned_now(std::chrono::system_clock::duration step);

// Sets the TZ variable (none: unset) under the lock the local calendar takes,
// and returns the former value.
std::optional<std::string> exchange_time_zone(const std::optional<std::string>& zone);

}  // namespace brivanta::clock::detail
