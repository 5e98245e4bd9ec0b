/*
 * Keeps the token pair as two entries of whatever store secret_store() returns at the time of the
 * call. Load, save and clear each hold one mutex from start to end.
 */
#include "auth/token_store.hpp"

#include <mutex>

#include "auth/secret_store.hpp"
#include "common/text.hpp"

namespace brivanta::auth {

namespace {

constexpr std::string_view jwt_entry = "session_jwt";
constexpr std::string_view refresh_entry = "refresh_token";

std::mutex& pair_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The caller must already hold pair_mutex(), which cannot be locked twice by one thread. The
// second removal is tried even when the first fails.
void clear_unlocked(SecretStore& store) {
    (void)store.remove(jwt_entry);
    (void)store.remove(refresh_entry);
}

}  // namespace

std::optional<StoredTokens> load_stored_tokens() {
    std::lock_guard lock(pair_mutex());
    SecretStore& store = secret_store();
    auto jwt = store.read(jwt_entry);
    auto refresh = store.read(refresh_entry);
    if (!jwt || !*jwt || !refresh || !*refresh) return std::nullopt;
    // Trimming serves the blank test only; the strings returned keep their white space.
    if (text::trim_unicode_space(**jwt).empty() || text::trim_unicode_space(**refresh).empty()) return std::nullopt;
    return StoredTokens{std::move(**jwt), std::move(**refresh)};
}

Status save_stored_tokens(std::string_view jwt, std::string_view refresh_token) {
    std::lock_guard lock(pair_mutex());
    SecretStore& store = secret_store();
    // A failure here returns before the refresh entry is touched.
    if (auto written = store.write(jwt_entry, jwt); !written)
        return fail(written.error().prefixed("cannot save jwt to keychain: "));
    if (auto written = store.write(refresh_entry, refresh_token); !written) {
        clear_unlocked(store);
        return fail(written.error().prefixed("cannot save refresh_token to keychain: "));
    }
    return {};
}

void clear_stored_tokens() {
    std::lock_guard lock(pair_mutex());
    clear_unlocked(secret_store());
}

}  // namespace brivanta::auth
