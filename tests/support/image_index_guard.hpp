#pragma once

// A guard that gives a test the process-wide image index as a fresh process
// has it: empty and not poisoned when it begins, and again when it ends, so
// that no test sees pictures another one indexed.

#include "catalog_db/image_index_cache_override.hpp"

namespace brivanta::testing {

class FreshImageIndex {
public:
    FreshImageIndex() { reset(); }
    ~FreshImageIndex() { reset(); }
    FreshImageIndex(const FreshImageIndex&) = delete;
    FreshImageIndex& operator=(const FreshImageIndex&) = delete;

    // Empties it again, as a start of the program would.
    static void reset() { catalog_db::detail::reset_image_index_cache(); }
    // Poisons it, as an operation that ended abnormally would.
    static void poison() { catalog_db::detail::poison_image_index_cache(); }
};

}  // namespace brivanta::testing
