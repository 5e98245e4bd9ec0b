#pragma once

// Room for texts of many megabytes (the whole catalog as JSON, written for
// every save and every load).

#include <cstddef>
#include <string>

namespace brivanta {

// Reserves room for `size` bytes in `text`. Room of many megabytes is asked
// of the kernel in huge pages where it allows that: such a text is written
// right after, and each fresh page costs a fault on its first write, which
// for a catalog of tens of megabytes is thousands of faults per text. The
// advice is only advice: where it is refused the text is written all the same.
void reserve_large_text(std::string& text, std::size_t size);

}  // namespace brivanta
