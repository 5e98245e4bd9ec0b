#pragma once

// The system credential store as the account code uses it: named secrets of
// one service, read, written and removed one at a time. The program's store
// is the Secret Service (gnome-keyring, KWallet) through libsecret; tests may
// put another store in its place (secret_store_override.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::auth {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret, none when the entry does not exist, or the store's message.
    virtual Result<std::optional<std::string>> read(std::string_view user) = 0;
    // Creates or replaces the entry.
    virtual Status write(std::string_view user, std::string_view secret) = 0;
    // Removes the entry; a missing entry is not an error.
    virtual Status remove(std::string_view user) = 0;
};

// Entries of the Secret Service with the attributes service = `service` and
// username = the entry's user name, in the default collection.
class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(std::string service) : m_service(std::move(service)) {}
    Result<std::optional<std::string>> read(std::string_view user) override;
    Status write(std::string_view user, std::string_view secret) override;
    Status remove(std::string_view user) override;

private:
    std::string m_service;
};

// The store the account code uses: the keyring's service "brivanta" unless a
// test has put another in place.
SecretStore& secret_store();

}  // namespace brivanta::auth
