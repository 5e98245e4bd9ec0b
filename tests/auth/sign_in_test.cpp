// Browser sign-in end to end: auth_initiate_login opens the sign-in page, a
// test "browser" follows it and its redirect to the loopback callback, the
// code is exchanged with the fake service and the pair lands in the keyring.
// Then the faults around a pending sign-in: who may complete it, when it
// ends, and that ending it is prompt and quiet.

#include <gtest/gtest.h>

#include <thread>

#include "auth/account_fixture.hpp"
#include "auth/commands.hpp"
#include "auth/deep_link.hpp"
#include "auth/loopback_server.hpp"
#include "auth/token_store.hpp"
#include "bridge/command.hpp"
#include "bridge/dispatcher.hpp"
#include "common/json.hpp"
#include "support/command_table.hpp"

namespace brivanta::testing {
namespace {

using namespace std::chrono_literals;

bridge::Answer run(App& app, std::string_view name, std::string_view args = "{}") {
    static const bridge::CommandTable commands = command_table({auth::register_auth_commands});
    auto answer = bridge::dispatch_command(commands, name, args, app);
    EXPECT_TRUE(answer) << name << " not found";
    return answer.value_or(bridge::Answer{false, "\"not found\""});
}

class SignInTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        jwt = make_jwt("ana@example.com", "pro", 4102444800, "dev-from-token");
        service.answer("POST", "/auth/exchange",
                       {.body = "{\"token\":" + json::quote(jwt) + ",\"refresh_token\":\"refresh-1\",\"is_new_user\":false}"});
        service.answer("GET", "/auth/me",
                       {.body = R"({"user":{"email":"ana@example.com","name":"Ana","tier":"pro","extra":1}})"});
    }

    // Starts a sign-in and answers the redirect address the page was opened with.
    std::string initiate() {
        auto answer = run(app, "auth_initiate_login", R"({"provider":"google"})");
        EXPECT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(answer.json, "null");
        EXPECT_FALSE(app.opened_urls.empty());
        return app.opened_urls.empty() ? std::string() : app.opened_urls.back();
    }

    // The browser: the sign-in page, then the redirect it answers with.
    FetchResult browse(const std::string& sign_in_url) {
        FetchResult page = fetch(sign_in_url);
        EXPECT_EQ(page.status, 302);
        return fetch(page.location);
    }

    int pending_port() {
        std::lock_guard lock(app.slot.mutex);
        return app.slot.server ? app.slot.server->port() : 0;
    }

    std::string jwt;
};

TEST_F(SignInTest, BrowserSignInCompletesAndTheSessionServesTheOtherCommands) {
    std::string url = initiate();
    int port = pending_port();
    ASSERT_GT(port, 0);
    EXPECT_EQ(url, service.base_url() + "/auth/native/oauth/google?redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                       std::to_string(port) + "%2Fcallback");

    FetchResult callback = browse(url);
    EXPECT_EQ(callback.status, 200);
    EXPECT_EQ(callback.body, auth::callback_success_page);
    EXPECT_EQ(callback.headers["cache-control"], "no-store");
    EXPECT_EQ(callback.headers["referrer-policy"], "no-referrer");
    EXPECT_EQ(callback.headers["content-type"], "text/html; charset=utf-8");

    auto events = app.wait_for_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "auth://session-ready");
    EXPECT_EQ(events[0].payload_json,
              R"({"email":"ana@example.com","tier":"pro","exp":4102444800,"device_id":"dev-from-token"})");

    // The exchange carried the code, the pkce_id and this installation.
    auto requests = service.api_requests();
    ASSERT_EQ(requests.size(), 1u);
    auto body = json::parse(requests[0].body).value();
    EXPECT_EQ(body.find("code")->as_string(), "code-1");
    EXPECT_EQ(body.find("pkce_id")->as_string(), "pkce-1");
    EXPECT_EQ(body.find("device")->find("platform")->as_string(), "linux");
    EXPECT_EQ(requests[0].headers["content-type"], "application/json");
    EXPECT_FALSE(requests[0].headers.contains("authorization"));

    // The port is closed once the callback is served.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/callback?code=x&pkce_id=y").status, 0);

    auto session = run(app, "auth_get_session");
    EXPECT_TRUE(session.ok);
    EXPECT_EQ(session.json, events[0].payload_json);
    auto me = run(app, "auth_get_me");
    EXPECT_TRUE(me.ok) << me.json;
    EXPECT_EQ(me.json,
              R"({"email":"ana@example.com","name":"Ana","username":null,"app_name":null,"avatar_url":null,"tier":"pro"})");
    EXPECT_EQ(service.api_requests().back().headers["authorization"], "Bearer " + jwt);

    EXPECT_EQ(run(app, "auth_logout").json, "null");
    EXPECT_EQ(service.api_requests().back().path, "/auth/logout");
    EXPECT_EQ(keyring.store().read("session_jwt").value(), std::nullopt);
    EXPECT_EQ(keyring.store().read("refresh_token").value(), std::nullopt);
    EXPECT_EQ(app.recorded().back().name, "auth://session-cleared");
}

}  // namespace
}  // namespace brivanta::testing
