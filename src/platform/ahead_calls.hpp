#pragma once

// Calls that the page's start-up always makes, run as soon as a document
// starts loading, so that their answers are ready when the page asks: the
// back end works while the page's own files load and its script starts,
// instead of after. Everything here runs on the disk queue, in the order
// of the calls, so the answers are made exactly as if the page had asked
// first: each call sees what the ones before it left, and a later call of
// the page runs after them.
//
// A kept answer is handed out once, to the same call with the same
// arguments, and only while nothing has been written since the answers were
// made (the write count has not moved) and they are fresh (a page asks
// within moments of starting; an answer that waited longer may belong to
// another day): otherwise every kept answer is dropped, and the page's calls
// run as usual.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"

namespace brivanta::platform {

class AheadCalls {
public:
    struct Call {
        std::string name;
        std::string args;  // the JSON text the page sends
    };
    using Run = std::function<commands::Answer(std::string_view name, std::string_view args)>;

    // `writes` counts the writes made so far; answers are kept `fresh_for`.
    AheadCalls(std::vector<Call> calls, std::function<std::uint64_t()> writes, std::chrono::milliseconds fresh_for);

    // Runs every call in order with `run` and keeps their answers in place of
    // any kept before.
    void run(const Run& run);

    // The kept answer to `name` called with `args`, once; nothing when no
    // such answer is kept or something was written since they were made.
    std::optional<commands::Answer> take(std::string_view name, std::string_view args);

private:
    struct Kept {
        const Call* call;
        std::optional<commands::Answer> answer;
    };
    std::vector<Call> m_calls;
    std::function<std::uint64_t()> m_writes;
    std::vector<Kept> m_kept;
    std::chrono::milliseconds m_fresh_for;
    std::uint64_t m_writes_then = 0;
    std::chrono::steady_clock::time_point m_made;
};

}  // namespace brivanta::platform
