/*
 * Keeps secrets in the desktop's keyring through libsecret, each found by a service and a user
 * name. Callers reach it through secret_store(), which prefers a replacement store when one has
 * been set. The keyring calls are synchronous and block the calling thread until the secret
 * service answers.
 */
#include "auth/secret_store.hpp"

#include "auth/secret_store_override.hpp"

#include <libsecret/secret.h>

#include <atomic>

#include "common/text.hpp"

namespace brivanta::auth {

namespace {

// Static because libsecret receives a pointer to it. DONT_MATCH_NAME makes lookups compare the
// attributes alone, not the schema's name; the null entry ends the attribute list.
const SecretSchema& schema() {
    static const SecretSchema value = {
        "com.quendorval.brivanta.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return value;
}

std::string message_of(const GError* error) {
    return error && error->message ? error->message : "unknown credential store error";
}

// Null means that no replacement is set and the keyring is used.
std::atomic<SecretStore*> current_store{nullptr};

}  // namespace

Result<std::optional<std::string>> KeyringSecretStore::read(std::string_view user) {
    std::string name(user);
    g_autoptr(GError) error = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema(), nullptr, &error, "service", m_service.c_str(), "username",
                                                name.c_str(), nullptr);
    // A null secret can mean a failure or no entry, so the error is tested first; a missing entry
    // then gives an empty optional, not a failure.
    if (error) return fail(message_of(error));
    if (!secret) return std::optional<std::string>{};
    std::string value(secret);
    secret_password_free(secret);
    if (!text::is_valid_utf8(value)) return fail("the stored secret is not valid UTF-8");
    return std::optional<std::string>{std::move(value)};
}

// Storing under a service and user that already have an entry replaces it.
Status KeyringSecretStore::write(std::string_view user, std::string_view secret) {
    std::string name(user);
    std::string value(secret);
    std::string label = m_service + " " + name;
    g_autoptr(GError) error = nullptr;
    gboolean stored =
        secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                                   "service", m_service.c_str(), "username", name.c_str(), nullptr);
    if (!stored || error) return fail(message_of(error));
    return {};
}

Status KeyringSecretStore::remove(std::string_view user) {
    std::string name(user);
    g_autoptr(GError) error = nullptr;
    secret_password_clear_sync(&schema(), nullptr, &error, "service", m_service.c_str(), "username", name.c_str(),
                               nullptr);
    // The call's own result is not used: false without an error means nothing matched, so removing
    // an absent entry succeeds.
    if (error) return fail(message_of(error));
    return {};
}

SecretStore& secret_store() {
    if (SecretStore* store = current_store.load()) return *store;
    static KeyringSecretStore keyring("brivanta");
    return keyring;
}

// Returns the previous pointer, so a caller can put it back later; null brings back the keyring.
// The store is not owned here and must outlive its use.
SecretStore* detail::exchange_secret_store(SecretStore* store) { return current_store.exchange(store); }

}  // namespace brivanta::auth
