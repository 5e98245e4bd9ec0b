#pragma once

// A guard that puts another secret store (an in-memory fake, a failing one)
// in the keyring's place for the length of a test.

#include "auth/secret_store.hpp"
#include "auth/secret_store_override.hpp"

namespace brivanta::auth {

class ScopedSecretStore {
public:
    explicit ScopedSecretStore(SecretStore& store) : m_previous(detail::exchange_secret_store(&store)) {}
    ~ScopedSecretStore() { detail::exchange_secret_store(m_previous); }
    ScopedSecretStore(const ScopedSecretStore&) = delete;
    ScopedSecretStore& operator=(const ScopedSecretStore&) = delete;

private:
    SecretStore* m_previous;
};

}  // namespace brivanta::auth
