#pragma once

// For tests and tools only: the setters behind the image index's guards.
// Production code uses the index through image_index_cache.hpp and never
// includes this header; the scoped guard that uses these lives in the test
// support.

namespace brivanta::catalog_db::detail {

// Forgets everything, the poisoned state included, as a fresh process has it.
void reset_image_index_cache();

// Marks the cache poisoned, as an operation that ended abnormally leaves it.
void poison_image_index_cache();

}  // namespace brivanta::catalog_db::detail
