#pragma once

// What the account tests share: an application stand-in whose events may
// come from any thread and can be waited for, a real keyring entry set of
// its own per test (the Secret Service of the D-Bus session; the test command
// starts gnome-keyring), and the fake account service with short time-outs.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>

#include "auth/account_settings.hpp"
#include "auth/commands.hpp"
#include "auth/fake_account_service.hpp"
#include "auth/loopback_server.hpp"
#include "auth/secret_store.hpp"
#include "catalog_db/open.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "support/account_settings_guard.hpp"
#include "support/command_table.hpp"
#include "support/fake_app.hpp"
#include "support/secret_store_guard.hpp"
#include "support/temp_dir.hpp"

namespace brivanta::testing {

// A FakeApp whose event log is safe to fill from the sign-in thread, with the
// slot of its pending sign-in, as the program's entry wires it.
class RecordingApp : public FakeApp {
public:
    using FakeApp::FakeApp;

    Status emit_raw(std::string_view event, std::string payload_json) override {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(event), std::move(payload_json)});
        }
        m_changed.notify_all();
        return {};
    }

    std::vector<Event> recorded() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // Waits up to `timeout` for the `count`-th event; all events so far. The
    // default only ever costs a failing test, and leaves room for a busy
    // machine under the sanitizers.
    std::vector<Event> wait_for_events(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
        return m_events;
    }

    // The pending sign-in ends before the event log goes away.
    ~RecordingApp() override { sign_in.stop(); }

    auth::CallbackServerSlot sign_in;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// Entries of a service name of their own in the session's keyring, removed
// at the end. Without a Secret Service the test is skipped, except under CI,
// where it fails.
class KeyringScope {
public:
    KeyringScope()
        : m_store("brivanta-test-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}())),
          m_scope(m_store) {
        auto probe = m_store.write("probe", "probe");
        if (probe) (void)m_store.remove("probe");
        m_available = probe.has_value();
        if (!m_available) m_reason = probe.error().message();
    }
    ~KeyringScope() {
        (void)m_store.remove("session_jwt");
        (void)m_store.remove("refresh_token");
    }

    bool available() const { return m_available; }
    const std::string& reason() const { return m_reason; }
    auth::KeyringSecretStore& store() { return m_store; }

private:
    auth::KeyringSecretStore m_store;
    auth::ScopedSecretStore m_scope;
    bool m_available = false;
    std::string m_reason;
};

inline bool running_under_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

// Skips (or under CI fails) the test when the keyring does not answer.
#define REQUIRE_KEYRING(scope)                                                                                         \
    do {                                                                                                               \
        if (!(scope).available()) {                                                                                    \
            if (::brivanta::testing::running_under_ci())                                                               \
                FAIL() << "no Secret Service answers under CI: " << (scope).reason();                                  \
            GTEST_SKIP() << "no Secret Service in this session: " << (scope).reason();                                 \
        }                                                                                                              \
    } while (0)

// The account commands as the program's entry registers them, for the
// sign-in slot of `app`.
inline commands::CommandTable account_commands(RecordingApp& app) {
    commands::CommandTable commands;
    auth::register_auth_commands(commands, app.sign_in);
    return commands;
}

// Runs one account command through the dispatcher, as the page's call does.
inline commands::Answer run_command(RecordingApp& app, std::string_view name, std::string_view args = "{}") {
    const commands::CommandTable commands = account_commands(app);
    auto answer = commands::dispatch_command(commands, name, args, app);
    EXPECT_TRUE(answer) << name << " not found";
    return answer.value_or(commands::Answer{false, "\"not found\""});
}

// Settings for the fake service, with time-outs short enough for tests.
inline auth::AccountSettings fake_settings(const FakeAccountService& service) {
    auth::AccountSettings settings;
    settings.base_url = service.base_url();
    // Time limits that a busy machine under the sanitizers never reaches by
    // accident; a test of a time-out sets a short one for that request, with
    // an answer far later than it.
    settings.answer_timeout = std::chrono::seconds(30);
    settings.body_timeout = std::chrono::seconds(30);
    settings.avatar_answer_timeout = std::chrono::seconds(30);
    settings.avatar_body_timeout = std::chrono::seconds(30);
    settings.login_deadline = std::chrono::seconds(60);
    settings.callback_read_timeout = std::chrono::seconds(10);
    return settings;
}

// A per-test folder holding the catalog database with its schema, the fake
// service, the settings pointing at it and a keyring scope.
class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_KEYRING(keyring);
        auto connection = catalog_db::open_migrated_catalog_db(app);
        ASSERT_TRUE(connection) << connection.error();
    }

    TempDir folder;
    ScopedEnv appdata{"APPDATA", (folder.path() / "appdata").string()};
    FakeAccountService service;
    auth::ScopedAccountSettings settings{fake_settings(service)};
    KeyringScope keyring;
    RecordingApp app{folder.path()};
};

}  // namespace brivanta::testing
