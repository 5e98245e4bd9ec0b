#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace brivanta {

// Runs `work(begin, end)` over consecutive parts of [0, count) on up to one
// thread per processor (at most 8), each part at least `min_part` long; the
// calling thread takes the first part and returns when all parts are done.
// For pixel work that is split by rows: the parts share nothing but what
// `work` reads, and each writes only its own range. When no thread can be
// started the calling thread does the remaining parts itself.
template <typename Work>
void parallel_for(std::size_t count, std::size_t min_part, Work&& work) {
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts =
        std::clamp<std::size_t>(count / std::max<std::size_t>(min_part, 1), 1, std::min<std::size_t>(processors, 8));
    if (parts <= 1) {
        if (count > 0) work(std::size_t{0}, count);
        return;
    }
    const auto begin_of = [count, parts](std::size_t part) { return count * part / parts; };
    std::vector<std::jthread> helpers;
    helpers.reserve(parts - 1);
    std::size_t started = parts;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back([&work, &begin_of, part] { work(begin_of(part), begin_of(part + 1)); });
        } catch (const std::system_error&) {
            started = part;
            break;
        }
    }
    work(std::size_t{0}, begin_of(1));
    for (std::size_t part = started; part < parts; ++part) work(begin_of(part), begin_of(part + 1));
}

}  // namespace brivanta
