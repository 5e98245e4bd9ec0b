#pragma once

// How often the page may be loaded again after its process ended: a few
// times a minute. A page that ends on every load would otherwise reload for
// ever, the window blank or flickering; past the budget the window says what
// happened instead.

#include <chrono>
#include <deque>

namespace brivanta::platform {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int reloads_per_span = 3;
    static constexpr std::chrono::seconds span{60};

    // Whether one more reload may happen at `now`; a reload allowed is counted.
    bool take(Clock::time_point now) {
        while (!m_reloads.empty() && now - m_reloads.front() >= span) m_reloads.pop_front();
        if (static_cast<int>(m_reloads.size()) >= reloads_per_span) return false;
        m_reloads.push_back(now);
        return true;
    }

private:
    std::deque<Clock::time_point> m_reloads;
};

}  // namespace brivanta::platform
