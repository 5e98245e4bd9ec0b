// Browser sign-in end to end: auth_initiate_login opens the sign-in page, a
// test "browser" follows it and its redirect to the loopback callback, the
// code is exchanged with the fake service and the pair lands in the keyring.
// Then the faults around a pending sign-in: who may complete it, when it
// ends, and that ending it is prompt and quiet.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <latch>
#include <thread>

#include "auth/account_fixture.hpp"
#include "auth/commands.hpp"
#include "auth/deep_link.hpp"
#include "auth/loopback_server.hpp"
#include "auth/token_store.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "common/json.hpp"
#include "support/account_settings_guard.hpp"
#include "support/command_table.hpp"

namespace brivanta::testing {
namespace {

using namespace std::chrono_literals;

commands::Answer run(RecordingApp& app, std::string_view name, std::string_view args = "{}") {
    return run_command(app, name, args);
}

std::optional<auth::StoredTokens> load_stored_tokens_for_test() { return auth::load_stored_tokens(); }

class SignInTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        jwt = make_jwt("ana@example.com", "pro", 4102444800, "dev-from-token");
        service.answer(
            "POST", "/auth/exchange",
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

    int pending_port() { return app.sign_in.pending_port(); }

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
    EXPECT_EQ(
        me.json,
        R"({"email":"ana@example.com","name":"Ana","username":null,"app_name":null,"avatar_url":null,"tier":"pro"})");
    EXPECT_EQ(service.api_requests().back().headers["authorization"], "Bearer " + jwt);

    EXPECT_EQ(run(app, "auth_logout").json, "null");
    EXPECT_EQ(service.api_requests().back().path, "/auth/logout");
    EXPECT_EQ(keyring.store().read("session_jwt").value(), std::nullopt);
    EXPECT_EQ(keyring.store().read("refresh_token").value(), std::nullopt);
    EXPECT_EQ(app.recorded().back().name, "auth://session-cleared");
}

TEST_F(SignInTest, CallbackOfTheAppSchemeCompletesOnlyAPendingSignIn) {
    // Nothing pending: dropped without a request or an event.
    auth::handle_deep_link_url(app.sign_in, "brivanta://auth/callback?code=c&pkce_id=p");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(service.api_requests().empty());
    EXPECT_TRUE(app.recorded().empty());
    EXPECT_EQ(load_stored_tokens_for_test(), std::nullopt);

    initiate();
    int port = pending_port();
    auth::handle_deep_link_url(app.sign_in, "brivanta://auth/callbackX?code=c%2B1&pkce_id=p");
    auto events = app.wait_for_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "auth://session-ready");
    auto requests = service.api_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(json::parse(requests[0].body)->find("code")->as_string(), "c+1");

    // That ended the sign-in: its port is closed, a second URL does nothing.
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/callback?code=x&pkce_id=y").status, 0);
    auth::handle_deep_link_url(app.sign_in, "brivanta://auth/callback?code=again&pkce_id=p");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service.api_requests().size(), 1u);
    EXPECT_EQ(app.recorded().size(), 1u);
}

TEST_F(SignInTest, OtherRequestsGetTheErrorPageAndTheWaitGoesOn) {
    initiate();
    std::string base = "http://127.0.0.1:" + std::to_string(pending_port());
    const std::pair<std::string, int> strays[] = {
        {"/favicon.ico", 404},
        {"/", 404},
        {"/CALLBACK?code=c&pkce_id=p", 404},
        {"/callbackX?code=c&pkce_id=p", 404},
        {"/callback", 400},
        {"/callback?code=c", 400},
        {"/callback?code=&pkce_id=p", 400},
        {"/callback?pkce_id=p&CODE=c", 400},
    };
    for (const auto& [target, status] : strays) {
        FetchResult page = fetch(base + target);
        EXPECT_EQ(page.status, status) << target;
        EXPECT_EQ(page.body, auth::callback_error_page) << target;
        EXPECT_EQ(page.headers["cache-control"], "no-store") << target;
    }
    EXPECT_EQ(fetch(base + "/callback?code=c&pkce_id=p", "POST").status, 405);
    EXPECT_TRUE(service.api_requests().empty());
    EXPECT_TRUE(app.recorded().empty());

    // The real callback still completes the sign-in.
    EXPECT_EQ(fetch(base + "/callback?code=c&pkce_id=p").status, 200);
    EXPECT_EQ(app.wait_for_events(1).at(0).name, "auth://session-ready");
}

TEST_F(SignInTest, FailedExchangeShowsTheErrorPageAndReportsTheText) {
    service.answer("POST", "/auth/exchange", {.status = 400, .body = R"({"error":"invalid_code"})"});
    FetchResult callback = browse(initiate());
    EXPECT_EQ(callback.status, 400);
    EXPECT_EQ(callback.body, auth::callback_error_page);
    auto events = app.wait_for_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "auth://login-error");
    EXPECT_EQ(events[0].payload_json, json::quote(R"(exchange error 400: {"error":"invalid_code"})"));
    EXPECT_EQ(load_stored_tokens_for_test(), std::nullopt);
}

TEST_F(SignInTest, TokenThatCannotTravelInAHeaderIsABadAnswer) {
    const std::string bodies[] = {
        "{\"token\":" + json::quote(jwt + "\r\nX-Injected: 1") + ",\"refresh_token\":\"r\",\"is_new_user\":false}",
        "{\"token\":" + json::quote(jwt) + ",\"refresh_token\":\"r\\u0000tail\",\"is_new_user\":false}",
    };
    size_t seen = 0;
    for (const std::string& body : bodies) {
        service.answer("POST", "/auth/exchange", {.body = body});
        EXPECT_EQ(browse(initiate()).status, 400) << body;
        auto events = app.wait_for_events(++seen);
        ASSERT_EQ(events.size(), seen);
        EXPECT_EQ(events.back().name, "auth://login-error") << body;
        EXPECT_EQ(events.back().payload_json,
                  json::quote("cannot parse exchange response: error decoding response body"));
        EXPECT_EQ(load_stored_tokens_for_test(), std::nullopt) << body;
    }
}

TEST_F(SignInTest, FragmentOfACallbackUrlIsNotPartOfThePkceId) {
    initiate();
    auth::handle_deep_link_url(app.sign_in, "brivanta://auth/callback?code=c&pkce_id=p#section");
    ASSERT_EQ(app.wait_for_events(1).at(0).name, "auth://session-ready");
    auto body = json::parse(service.api_requests().at(0).body).value();
    EXPECT_EQ(body.find("code")->as_string(), "c");
    EXPECT_EQ(body.find("pkce_id")->as_string(), "p");
}

// Rounds of a race: BRIVANTA_RACE_ROUNDS sets a longer run.
int race_rounds(int fallback) {
    const char* text = std::getenv("BRIVANTA_RACE_ROUNDS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Every sign-in that is not cancelled ends in exactly one outcome event,
// whatever order its callbacks come in. Each round ends with a cancel, which
// waits for the sign-in's thread, so that a late second event would be seen.
class SignInRaceTest : public SignInTest {
protected:
    // Runs one sign-in to its end; `race` delivers its callbacks. The events
    // of the round, and the browser's status through `browser_status`.
    std::vector<FakeApp::Event> round(const std::function<void(int port)>& race) {
        const size_t before = app.recorded().size();
        initiate();
        race(pending_port());
        app.wait_for_events(before + 1);
        run(app, "auth_cancel_login");
        auto events = app.recorded();
        return {events.begin() + static_cast<std::ptrdiff_t>(before), events.end()};
    }

    static std::string callback_of(int port) {
        return "http://127.0.0.1:" + std::to_string(port) + "/callback?code=c&pkce_id=p";
    }
};

TEST_F(SignInRaceTest, BrowserCallbackAndAppSchemeCallbackAtOnce) {
    const int rounds = race_rounds(100);
    for (int i = 0; i < rounds; ++i) {
        int browser_status = -1;
        auto events = round([&](int port) {
            std::latch go(2);
            std::thread browser([&] {
                go.arrive_and_wait();
                browser_status = fetch(callback_of(port)).status;
            });
            go.arrive_and_wait();
            auth::handle_deep_link_url(app.sign_in, "brivanta://auth/callback?code=c&pkce_id=p");
            browser.join();
        });
        ASSERT_EQ(events.size(), 1u) << "round " << i;
        EXPECT_EQ(events[0].name, "auth://session-ready") << "round " << i;
        // The browser sees the sign-in's outcome, or finds the port already
        // closed: never a page saying the sign-in is gone while it succeeded.
        EXPECT_TRUE(browser_status == 200 || browser_status == 0) << "round " << i << ": " << browser_status;
    }
}

TEST_F(SignInRaceTest, CallbacksAtTheDeadline) {
    auth::AccountSettings short_wait = auth::account_settings();
    short_wait.login_deadline = 40ms;
    auth::ScopedAccountSettings scoped(short_wait);
    const int rounds = race_rounds(60);
    for (int i = 0; i < rounds; ++i) {
        // Around the deadline, from a little before to a little after it,
        // by either road.
        const auto started = std::chrono::steady_clock::now();
        const auto at = started + short_wait.login_deadline + std::chrono::milliseconds(i % 9 - 4);
        const bool by_browser = i % 2 == 1;
        auto events = round([&](int port) {
            std::this_thread::sleep_until(at);
            if (by_browser)
                (void)fetch(callback_of(port));
            else
                auth::handle_deep_link_url(app.sign_in, "brivanta://auth/callback?code=c&pkce_id=p");
        });
        ASSERT_EQ(events.size(), 1u) << "round " << i;
        EXPECT_TRUE(events[0].name == "auth://session-ready" || events[0].payload_json == "\"login_timeout\"")
            << "round " << i << ": " << events[0].name << " " << events[0].payload_json;
    }
}

TEST_F(SignInTest, UndecodableTokenIsReportedAndTheNewPairStaysStored) {
    service.answer("POST", "/auth/exchange",
                   {.body = R"({"token":"not-a-jwt","refresh_token":"r","is_new_user":true})"});
    FetchResult callback = browse(initiate());
    EXPECT_EQ(callback.status, 400);
    auto events = app.wait_for_events(1);
    EXPECT_EQ(events.at(0).payload_json, json::quote("cannot decode token claims after exchange"));
    EXPECT_EQ(keyring.store().read("session_jwt").value(), "not-a-jwt");
}

TEST_F(SignInTest, ASecondSignInEndsTheFirst) {
    initiate();
    int first = pending_port();
    initiate();
    int second = pending_port();
    EXPECT_NE(first, second);
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(first) + "/callback?code=c&pkce_id=p").status, 0);
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(second) + "/callback?code=c&pkce_id=p").status, 200);
    auto events = app.wait_for_events(1);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(app.recorded().size(), 1u);
    EXPECT_EQ(events[0].name, "auth://session-ready");
}

TEST_F(SignInTest, BrowserThatCannotOpenLeavesNoServerBehind) {
    app.open_error = "no handler for https";
    auto answer = run(app, "auth_initiate_login", R"({"provider":"google"})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, json::quote("cannot open login URL: no handler for https"));
    EXPECT_EQ(pending_port(), 0);
}

TEST_F(SignInTest, CancelIsPromptClosesThePortAndIsQuiet) {
    // A cancel lands in the middle of a long wait: a deadline far away.
    auth::AccountSettings long_wait = auth::account_settings();
    long_wait.login_deadline = std::chrono::minutes(5);
    auth::ScopedAccountSettings scoped(long_wait);
    initiate();
    int port = pending_port();
    std::this_thread::sleep_for(50ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(app, "auth_cancel_login").json, "null");
    auto took = std::chrono::steady_clock::now() - started;
    // Prompt against the five-minute wait: the cancel wakes the server at
    // once; the bound only leaves room for a busy machine under sanitizers.
    EXPECT_LT(took, 60s);
    EXPECT_EQ(pending_port(), 0);
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/callback?code=c&pkce_id=p").status, 0);
    // Cancelling again, with nothing pending, is fine too.
    EXPECT_EQ(run(app, "auth_cancel_login").json, "null");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(app.recorded().empty());
}

TEST_F(SignInTest, NoCallbackBeforeTheDeadlineIsLoginTimeoutButACancelNearItIsSilent) {
    auth::AccountSettings short_wait = auth::account_settings();
    short_wait.login_deadline = 300ms;
    auth::ScopedAccountSettings scoped(short_wait);

    initiate();
    int port = pending_port();
    auto events = app.wait_for_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "auth://login-error");
    EXPECT_EQ(events[0].payload_json, "\"login_timeout\"");
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/callback?code=c&pkce_id=p").status, 0);

    // A cancel shortly before the deadline: no event ever follows. The
    // deadline is counted from inside the initiate, so a cancel that returns
    // within it from a clock read before the initiate surely came first; on a
    // machine so busy that it did not, the race itself is not what is tested.
    auth::AccountSettings longer_wait = short_wait;
    longer_wait.login_deadline = 1000ms;
    auth::ScopedAccountSettings longer(longer_wait);
    const auto began = std::chrono::steady_clock::now();
    initiate();
    std::this_thread::sleep_until(began + 800ms);
    run(app, "auth_cancel_login");
    const bool cancelled_in_time = std::chrono::steady_clock::now() - began < longer_wait.login_deadline;
    std::this_thread::sleep_for(600ms);
    if (cancelled_in_time) EXPECT_EQ(app.recorded().size(), 1u);
}

TEST_F(SignInTest, CancelDuringASlowExchangeGivesItUpWithoutAnEvent) {
    auth::AccountSettings patient = auth::account_settings();
    patient.answer_timeout = 120s;
    auth::ScopedAccountSettings scoped(patient);
    // An answer far later than any busy machine takes for the cancel.
    service.answer("POST", "/auth/exchange", {.body = "{}", .delay = 60s});
    std::string url = initiate();
    std::thread browser([&] { browse(url); });
    EXPECT_TRUE(service.wait_for_api_requests(1, 60s));
    auto started = std::chrono::steady_clock::now();
    run(app, "auth_cancel_login");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    browser.join();
    EXPECT_TRUE(app.recorded().empty());
}

TEST_F(SignInTest, ClosingTheApplicationWhilePendingIsClean) {
    // The application goes away with a sign-in waiting and another one in
    // the middle of its exchange; both threads end before it does.
    auto closing = std::make_unique<RecordingApp>(folder.path());
    auto answer = run(*closing, "auth_initiate_login", R"({"provider":"google"})");
    ASSERT_TRUE(answer.ok);
    closing.reset();

    service.answer("POST", "/auth/exchange", {.body = "{}", .delay = 1000ms});
    closing = std::make_unique<RecordingApp>(folder.path());
    run(*closing, "auth_initiate_login", R"({"provider":"google"})");
    std::string url = closing->opened_urls.at(0);
    std::thread browser([&] { browse(url); });
    while (service.api_requests().empty()) std::this_thread::sleep_for(5ms);
    closing.reset();
    browser.join();
}

TEST_F(SignInTest, NoTokenOrCodeReachesTheErrorOutput) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    service.set_sign_in_result("secret-code-77", "secret-pkce-88");
    browse(initiate());
    app.wait_for_events(1);
    run(app, "auth_get_me");
    run(app, "auth_refresh");
    run(app, "auth_logout");
    std::string output = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
    for (std::string secret :
         {jwt, std::string("refresh-1"), std::string("secret-code-77"), std::string("secret-pkce-88")})
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace brivanta::testing
