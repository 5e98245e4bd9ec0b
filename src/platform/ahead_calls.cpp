/*
 * Runs a fixed list of calls and keeps each answer until it is asked for. run() records the write
 * count and the time once the calls are done; take() checks both before it hands anything out.
 */
#include "platform/ahead_calls.hpp"

#include <algorithm>

namespace brivanta::platform {

AheadCalls::AheadCalls(std::vector<Call> calls, std::function<std::uint64_t()> writes,
                       std::chrono::milliseconds fresh_for)
    : m_calls(std::move(calls)), m_writes(std::move(writes)), m_fresh_for(fresh_for) {}

void AheadCalls::run(const Run& run) {
    m_kept.clear();
    for (const Call& call : m_calls) m_kept.push_back({&call, run(call.name, call.args)});
    // Read after the calls, so that what they write themselves does not make their answers stale.
    m_writes_then = m_writes();
    m_made = std::chrono::steady_clock::now();
}

std::optional<commands::Answer> AheadCalls::take(std::string_view name, std::string_view args) {
    if (m_kept.empty()) return std::nullopt;
    if (m_writes() != m_writes_then || std::chrono::steady_clock::now() - m_made > m_fresh_for) {
        m_kept.clear();
        return std::nullopt;
    }
    // An answer already taken no longer matches. Different arguments leave the answer kept.
    auto kept = std::ranges::find_if(m_kept, [&](const Kept& k) { return k.call->name == name && k.answer; });
    if (kept == m_kept.end() || kept->call->args != args) return std::nullopt;
    std::optional<commands::Answer> answer = std::move(kept->answer);
    kept->answer.reset();
    return answer;
}

}  // namespace brivanta::platform
