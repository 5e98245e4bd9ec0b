#pragma once

// For tests and tools only: puts another store in the keyring's place.
// Production code reaches the store through secret_store() and never includes
// this header; the scoped guard that uses it lives in the test support.

#include "auth/secret_store.hpp"

namespace brivanta::auth::detail {

// Makes `store` (none: the keyring again) the one secret_store() returns, and
// returns the one it replaced.
SecretStore* exchange_secret_store(SecretStore* store);

}  // namespace brivanta::auth::detail
