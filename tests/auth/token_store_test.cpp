// The token pair in a real keyring (gnome-keyring in the test command's D-Bus
// session), and the installation's device id in a real catalog file.

#include "auth/token_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "auth/account_fixture.hpp"
#include "auth/device_id.hpp"
#include "catalog_db/models/app_state.hpp"
#include "support/secret_store_guard.hpp"

namespace brivanta::testing {
namespace {

// Half a pair counts as no session: load_stored_tokens answers nullopt when either secret is
// absent or the refresh token is only blanks. Loading never repairs the store, so the orphaned jwt
// stays until clear_stored_tokens removes it.
TEST(TokenStore, PairRoundTripsExactlyAndHalfAPairIsNoSession) {
    KeyringScope keyring;
    REQUIRE_KEYRING(keyring);
    EXPECT_EQ(auth::load_stored_tokens(), std::nullopt);
    auth::clear_stored_tokens();  // nothing stored: fine

    // The newline and the accented letter show that neither trimming nor re-encoding happens
    // between save and load.
    ASSERT_TRUE(auth::save_stored_tokens("jwt-1\n", "réfresh"));
    auto tokens = auth::load_stored_tokens();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->jwt, "jwt-1\n");
    EXPECT_EQ(tokens->refresh_token, "réfresh");

    // Written past save_stored_tokens, straight into the keyring, to get a half-valid pair that
    // the save function is not asked to make.
    ASSERT_TRUE(keyring.store().write("refresh_token", "   "));
    EXPECT_EQ(auth::load_stored_tokens(), std::nullopt);
    EXPECT_EQ(keyring.store().read("session_jwt").value(), "jwt-1\n");  // nothing repaired

    ASSERT_TRUE(keyring.store().remove("refresh_token"));
    EXPECT_EQ(auth::load_stored_tokens(), std::nullopt);

    // Only the jwt is left at this point, so this also shows that clearing works when one of the
    // two entries is already gone.
    auth::clear_stored_tokens();
    EXPECT_EQ(keyring.store().read("session_jwt").value(), std::nullopt);
}

// Passes everything to the real store but the writes it is told to fail.
class FailingWrites : public auth::SecretStore {
public:
    // Holds a reference only, so the inner store has to outlive this wrapper.
    explicit FailingWrites(auth::SecretStore& inner) : m_inner(inner) {}
    Result<std::optional<std::string>> read(std::string_view user) override { return m_inner.read(user); }
    Status write(std::string_view user, std::string_view secret) override {
        // The refusal comes before the inner store is touched, so a failed write leaves the old
        // secret in place.
        if (user == fail_user) return fail("the keyring is locked");
        return m_inner.write(user, secret);
    }
    Status remove(std::string_view user) override { return m_inner.remove(user); }
    // Empty at first, which lets writes for the named entries through until a test sets it.
    std::string fail_user;

private:
    auth::SecretStore& m_inner;
};

// The two failures end differently. A refused jwt leaves the old pair loadable, while a refused
// refresh token leaves both entries removed, because a new jwt beside an old refresh token would
// pass for a whole pair.
TEST(TokenStore, APairThatCannotBeWrittenWholeIsNotLeftHalfNew) {
    KeyringScope keyring;
    REQUIRE_KEYRING(keyring);
    ASSERT_TRUE(auth::save_stored_tokens("old-jwt", "old-refresh"));
    FailingWrites failing(keyring.store());
    // Declared after failing, so it is destroyed before the store it was given.
    auth::ScopedSecretStore scope(failing);

    failing.fail_user = "session_jwt";
    EXPECT_EQ(auth::save_stored_tokens("new-jwt", "new-refresh").error(),
              "cannot save jwt to keychain: the keyring is locked");
    EXPECT_EQ(auth::load_stored_tokens()->jwt, "old-jwt");

    failing.fail_user = "refresh_token";
    EXPECT_EQ(auth::save_stored_tokens("new-jwt", "new-refresh").error(),
              "cannot save refresh_token to keychain: the keyring is locked");
    // Read through the real store, which shows the entries are truly gone and not merely reported
    // as no session.
    EXPECT_EQ(keyring.store().read("session_jwt").value(), std::nullopt);
    EXPECT_EQ(keyring.store().read("refresh_token").value(), std::nullopt);
}

// Gives each test its own folder and catalog. The member order matters: folder comes first because
// appdata and app take their paths from it, and it is destroyed last.
class DeviceIdTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(catalog_db::open_migrated_catalog_db(app)); }
    catalog_db::CatalogConnection connect() { return std::move(catalog_db::open_catalog_db(app).value()); }

    TempDir folder;
    ScopedEnv appdata{"APPDATA", (folder.path() / "appdata").string()};
    FakeApp app{folder.path()};
};

TEST_F(DeviceIdTest, StoredFormsAndBlankValues) {
    // Outer blanks and repeated quotes are peeled off, but blanks inside the quotes belong to the
    // id: "  abc  " in quotes keeps its two blanks on each side. The stored text itself is not
    // rewritten.
    const std::pair<std::string_view, std::string_view> kept[] = {
        {"\"abc\"", "abc"},
        {" \"\"abc\"\" ", "abc"},
        {"abc", "abc"},
        {"\"  abc  \"", "  abc  "},
    };
    for (const auto& [stored, id] : kept) {
        auto connection = connect();
        ASSERT_TRUE(catalog_db::save_app_state_value(connection, "auth_device_id", stored, "2026-01-01T00:00:00Z"));
        EXPECT_EQ(auth::get_or_create_device_id(connection).value(), id);
        EXPECT_EQ(catalog_db::load_app_state_value(connection, "auth_device_id").value(), stored);
    }
    auto connection = connect();
    // A pair of quotes with nothing between them holds no id, so a new one is made and saved.
    ASSERT_TRUE(catalog_db::save_app_state_value(connection, "auth_device_id", "\"\"", "2026-01-01T00:00:00Z"));
    std::string made = auth::get_or_create_device_id(connection).value();
    EXPECT_EQ(made.size(), 36u);
    // In the 8-4-4-4-12 layout of a UUID, index 14 is the first digit of the third group (8 + 1 +
    // 4 + 1), which holds the version.
    EXPECT_EQ(made[14], '4');
    EXPECT_EQ(catalog_db::load_app_state_value(connection, "auth_device_id").value(), "\"" + made + "\"");
    EXPECT_EQ(auth::get_or_create_device_id(connection).value(), made);

    // A value that cannot be read is replaced by a new id.
    for (const char* damaged : {"X'2261626322'", "CAST(X'22FF22' AS TEXT)"}) {
        // Set by raw SQL because the damage lies in the column itself: first a blob instead of
        // text, then text with an FF byte, which UTF-8 does not allow.
        ASSERT_TRUE(catalog_db::db_execute(
            connection, std::string("UPDATE app_state SET value_json = ") + damaged + " WHERE key = 'auth_device_id'",
            {}));
        auto replaced = auth::get_or_create_device_id(connection);
        ASSERT_TRUE(replaced) << damaged << ": " << replaced.error();
        EXPECT_NE(*replaced, made);
        EXPECT_EQ(catalog_db::load_app_state_value(connection, "auth_device_id").value(), "\"" + *replaced + "\"");
    }
}

// Each thread opens its own connection, so agreement has to come from the database and not from a
// shared object. A plain read followed by a write could give two threads different ids.
TEST_F(DeviceIdTest, ThreadsAskingAtOnceGetOneId) {
    constexpr int threads = 8;
    // Sized before the threads start, so each worker writes its own slot without a lock and the
    // vector never reallocates. A slot still reading "not run" would betray a worker that stored
    // nothing.
    std::vector<Result<std::string>> ids(threads, fail("not run"));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            auto connection = catalog_db::open_catalog_db(app);
            ids[i] = connection ? auth::get_or_create_device_id(*connection) : fail(connection.error());
        });
    // The results may be read only after the joins, which also keep the captured locals alive for
    // the workers.
    for (auto& worker : workers) worker.join();
    for (const auto& id : ids) {
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, *ids[0]);
    }
}

}  // namespace
}  // namespace brivanta::testing
