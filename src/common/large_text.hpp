#pragma once

// Room for texts and lists of many megabytes (the whole catalog as JSON,
// written for every save and every load, and its rows as read).

#include <cstddef>
#include <string>

namespace brivanta {

// Asks the kernel to back the whole huge pages inside [data, data + size)
// with huge pages, for room about to be written for the first time: each
// fresh page costs a fault on its first write, which for tens of megabytes
// is thousands of faults. The pages around the room may belong to other
// allocations and are left alone. Only advice: where it is refused the room
// is written all the same.
void advise_huge_pages(const void* data, std::size_t size);

// Reserves room for `size` bytes in `text`, advised into huge pages when it
// is many megabytes.
void reserve_large_text(std::string& text, std::size_t size);

}  // namespace brivanta
