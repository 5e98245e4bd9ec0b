#include "common/large_text.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace brivanta {

void reserve_large_text(std::string& text, std::size_t size) {
    text.reserve(size);
    constexpr std::uintptr_t huge_page = 2 * 1024 * 1024;
    if (size < 4 * huge_page) return;
    // Only the whole huge pages inside the room: the pages around it may
    // belong to other allocations.
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + text.capacity()) & ~(huge_page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace brivanta
