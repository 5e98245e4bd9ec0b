/*
 * Reserves string storage and advises huge pages for its aligned interior.
 */
#include "common/large_text.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace brivanta {

namespace {

constexpr std::uintptr_t huge_page = 2 * 1024 * 1024;

}  // namespace

void advise_huge_pages(const void* data, std::size_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounding up here and down below turns 3..9 MiB into 4..8 MiB.
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
    // A small range can put last below first, and the length would wrap.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void reserve_large_text(std::string& text, std::size_t size) {
    text.reserve(size);
    // From 8 MiB up; capacity() may exceed size.
    if (size >= 4 * huge_page) advise_huge_pages(text.data(), text.capacity());
}

}  // namespace brivanta
