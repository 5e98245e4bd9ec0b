// The account commands against the fake service and a real keyring: their
// argument rejections, and each command in each session state (no pair,
// current, expired, unreadable), checked by its answer, its events, the
// requests the service saw and what stays in the keyring.

#include <gtest/gtest.h>

#include <optional>

#include "auth/account_fixture.hpp"
#include "auth/token_store.hpp"
#include "commands/command.hpp"
#include "commands/dispatcher.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "support/account_settings_guard.hpp"
#include "support/clock_guards.hpp"

namespace brivanta::testing {
namespace {

using namespace std::chrono_literals;

// The account settings in force with a short limit on the time to an answer,
// for a case whose service answers far later than that.
auth::AccountSettings short_answer_time() {
    // Starts from a copy of the settings in force, so base_url still points at the fake service
    // and only the one limit changes.
    auth::AccountSettings settings = auth::account_settings();
    settings.answer_timeout = 500ms;
    return settings;
}

// The moment at which the session tests hold the clock. Token expiry times are given relative to
// it, so no result depends on the real time.
constexpr long long now_seconds = 1'900'000'000;

commands::Answer run(RecordingApp& app, std::string_view name, std::string_view args = "{}") {
    return run_command(app, name, args);
}

// Uses no fixture and so no keyring: each call here has to be turned down over its arguments,
// before any session matters.
TEST(AccountCommands, EveryCommandIsFoundAndRejectsBadArgumentsByName) {
    RecordingApp app;
    const commands::CommandTable commands = account_commands(app);
    for (std::string_view name :
         {"auth_initiate_login", "auth_cancel_login", "auth_get_session", "auth_refresh", "auth_get_me",
          "auth_get_devices", "auth_revoke_device", "auth_logout", "auth_logout_all", "auth_download_avatar"})
        EXPECT_TRUE(commands.find(name)) << name;

    // Covers a missing key, a wrong type, null, and a key in the wrong spelling: `device_id`
    // counts as missing because the argument is named `deviceId`. The message names the argument
    // and the command both times.
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"auth_initiate_login", "{}",
         "invalid args `provider` for command `auth_initiate_login`: command auth_initiate_login missing required key "
         "provider"},
        {"auth_initiate_login", R"({"provider":7})",
         "invalid args `provider` for command `auth_initiate_login`: invalid type: integer `7`, expected a string"},
        {"auth_revoke_device", R"({"deviceId":null})",
         "invalid args `deviceId` for command `auth_revoke_device`: invalid type: null, expected a string"},
        {"auth_revoke_device", R"({"device_id":"x"})",
         "invalid args `deviceId` for command `auth_revoke_device`: command auth_revoke_device missing required key "
         "deviceId"},
        {"auth_download_avatar", R"({"url":["x"]})",
         "invalid args `url` for command `auth_download_avatar`: invalid type: sequence, expected a string"},
    };
    for (const auto& [name, args, rejection] : cases) {
        auto answer = run(app, name, args);
        EXPECT_FALSE(answer.ok) << name << " " << args;
        EXPECT_EQ(answer.json, json::quote(rejection)) << name << " " << args;
    }
    // A rejected auth_initiate_login must not have opened a sign-in page.
    EXPECT_TRUE(app.opened_urls.empty());
}

enum class State { none, current, expired, unreadable };

// Runs commands against a keyring put into a known state. SetUp gives the service answers for the
// good case, enter() stores the token pair, and the helpers read back what the service, the event
// log and the keyring saw. A test replaces an answer by registering another for the same method
// and path.
class SessionStateTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp only returns from that function, so without
        // this check the setup would go on without a keyring or database.
        if (IsSkipped() || HasFatalFailure()) return;
        // Expires an hour after the fixed time, unlike any token enter() stores, so a refreshed
        // session can be told from the old one by its `exp`.
        fresh = make_jwt("ana@example.com", "pro", now_seconds + 3600, "dev-1");
        service.answer("POST", "/auth/refresh",
                       {.body = "{\"token\":" + json::quote(fresh) + ",\"refresh_token\":\"refresh-2\"}"});
        // The user comes as an array whose places carry the meaning: email, name, username,
        // app_name, avatar_url, tier. The auth_get_me rows below expect it as an object with these
        // keys.
        service.answer("GET", "/auth/me", {.body = R"({"user":["ana@example.com",null,"ana",null,null,"pro"]})"});
        service.answer("POST", "/auth/logout", {.status = 204});
    }

    // Stores the pair for a state and remembers its JWT in `stored`. For State::none it returns
    // without touching the keyring or `stored`, so a pair left from before has to be cleared by
    // the caller.
    void enter(State state) {
        std::string jwt;
        switch (state) {
        case State::none: return;
        // One second of life left is still current, while the next case, with `exp` equal to the
        // present second, already counts as expired. The two pin the boundary exactly.
        case State::current: jwt = make_jwt("ana@example.com", "pro", now_seconds + 1, "dev-1"); break;
        case State::expired: jwt = make_jwt("ana@example.com", "pro", now_seconds, "dev-1"); break;
        case State::unreadable: jwt = "only.two"; break;
        }
        stored = jwt;
        // On failure this ASSERT leaves only enter(); the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(auth::save_stored_tokens(jwt, "refresh-1"));
    }

    // Email, tier and device id are the ones given to make_jwt above, so `exp` alone tells the
    // sessions apart.
    std::string session_json(long long exp) {
        return R"({"email":"ana@example.com","tier":"pro","exp":)" + std::to_string(exp) + R"(,"device_id":"dev-1"})";
    }

    // Lists every API request since the test began, not just those after the last enter().
    std::string paths() {
        std::string out;
        for (const auto& request : service.api_requests()) out += request.method + " " + request.path + ";";
        return out;
    }

    // Grows over the whole test as well, so a later check has to count in the events of earlier
    // steps.
    std::string events() {
        std::string out;
        for (const auto& event : app.recorded()) out += event.name + ";";
        return out;
    }

    // Reads through the token store, so a test sees what is really kept and not what a command
    // claims.
    std::optional<std::string> stored_jwt() {
        auto tokens = auth::load_stored_tokens();
        return tokens ? std::optional(tokens->jwt) : std::nullopt;
    }

    clock::ScopedFixedClock fixed{std::chrono::system_clock::time_point(std::chrono::seconds(now_seconds))};
    std::string fresh;
    // The JWT of the last enter() that wrote one; comparing it with stored_jwt() shows that a
    // command left the pair alone.
    std::string stored;
};

// One command run in one state, with everything that must be seen afterwards: the answer, the
// requests, the events and the token left in the keyring.
struct Row {
    State state;
    std::string_view command;
    bool ok;
    std::string expected;       // answer JSON; "{session}" / "{fresh}" stand for the sessions
    std::string_view requests;  // "METHOD /path;" each
    std::string_view events;
    std::string_view keeps;  // "old", "new" or "none"
};

TEST_F(SessionStateTest, EachCommandInEachState) {
    // Some rows are easy to misjudge. An unreadable JWT makes auth_get_session drop the pair
    // without a request, yet auth_refresh still succeeds, as it needs only the refresh token. An
    // expired JWT is sent for auth_get_me as it is, with no refresh first. Logging out without a
    // pair sends nothing but still emits the event.
    const Row rows[] = {
        {State::none, "auth_get_session", true, "null", "", "", "none"},
        {State::current, "auth_get_session", true, "{session}", "", "", "old"},
        {State::expired, "auth_get_session", true, "{fresh}", "POST /auth/refresh;", "", "new"},
        {State::unreadable, "auth_get_session", true, "null", "", "", "none"},

        {State::none, "auth_refresh", false, "\"no_session\"", "", "", "none"},
        {State::current, "auth_refresh", true, "{fresh}", "POST /auth/refresh;", "", "new"},
        {State::expired, "auth_refresh", true, "{fresh}", "POST /auth/refresh;", "", "new"},
        {State::unreadable, "auth_refresh", true, "{fresh}", "POST /auth/refresh;", "", "new"},

        {State::none, "auth_get_me", false, "\"no_session\"", "", "", "none"},
        {State::current, "auth_get_me", true,
         R"({"email":"ana@example.com","name":null,"username":"ana","app_name":null,"avatar_url":null,"tier":"pro"})",
         "GET /auth/me;", "", "old"},
        {State::expired, "auth_get_me", true,
         R"({"email":"ana@example.com","name":null,"username":"ana","app_name":null,"avatar_url":null,"tier":"pro"})",
         "GET /auth/me;", "", "old"},

        {State::none, "auth_logout", true, "null", "", "auth://session-cleared;", "none"},
        {State::current, "auth_logout", true, "null", "POST /auth/logout;", "auth://session-cleared;", "none"},
        {State::unreadable, "auth_logout", true, "null", "POST /auth/logout;", "auth://session-cleared;", "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " in state " + std::to_string(static_cast<int>(row.state)));
        // Needed before each row, because enter(State::none) would otherwise leave the previous
        // row's tokens in place.
        auth::clear_stored_tokens();
        enter(row.state);
        // The service and the app keep their logs across rows, so these counts mark where this
        // row's requests and events begin.
        size_t seen_requests = service.api_requests().size();
        size_t seen_events = app.recorded().size();

        auto answer = run(app, row.command);
        std::string expected = row.expected;
        // The placeholders are filled in here: `{session}` is the stored token with one second
        // left, `{fresh}` the one the service hands out on a refresh.
        if (expected == "{session}") expected = session_json(now_seconds + 1);
        if (expected == "{fresh}") expected = session_json(now_seconds + 3600);
        EXPECT_EQ(answer.ok, row.ok);
        EXPECT_EQ(answer.json, expected);

        std::string requests;
        auto all = service.api_requests();
        for (size_t i = seen_requests; i < all.size(); ++i) requests += all[i].method + " " + all[i].path + ";";
        EXPECT_EQ(requests, row.requests);
        std::string emitted;
        auto recorded = app.recorded();
        for (size_t i = seen_events; i < recorded.size(); ++i) emitted += recorded[i].name + ";";
        EXPECT_EQ(emitted, row.events);

        std::optional<std::string> jwt = stored_jwt();
        // A value of `keeps` other than these three would pass with nothing checked, so a new one
        // needs a branch here.
        if (row.keeps == "old") {
            EXPECT_EQ(jwt, stored);
        } else if (row.keeps == "new") {
            EXPECT_EQ(jwt, fresh);
        } else if (row.keeps == "none") {
            EXPECT_EQ(jwt, std::nullopt);
        }
    }
}

// An expired session makes auth_get_session refresh by itself, which gives the single request
// whose body is examined.
TEST_F(SessionStateTest, RefreshBodyCarriesTheStoredTokenAndTheInstallationsId) {
    enter(State::expired);
    run(app, "auth_get_session");
    auto requests = service.api_requests();
    ASSERT_EQ(requests.size(), 1u);
    auto body = json::parse(requests[0].body).value();
    EXPECT_EQ(body.find("refresh_token")->as_string(), "refresh-1");
    std::string device_id = body.find("device_id")->as_string();
    EXPECT_EQ(device_id.size(), 36u);
    // The same id the next time.
    enter(State::expired);
    // The first refresh replaced the stored pair with a fresh one. Had the expired pair not been
    // stored again, this call would be answered without a request and back() would return the old
    // one.
    run(app, "auth_get_session");
    EXPECT_EQ(json::parse(service.api_requests().back().body)->find("device_id")->as_string(), device_id);
}

TEST_F(SessionStateTest, AnExpiredSessionSurvivesAnUnreachableOrFailingServiceButNotADeadAnswer) {
    struct Case {
        FakeAccountService::Answer answer;
        bool kept;
    };
    // What decides is whether the service clearly rejected the tokens. A server error, an
    // unreadable body, a late answer or a broken connection says nothing about them, so the pair
    // stays; 401, 403 or a 400 that names a revoked family ends the session.
    const Case cases[] = {
        {{.status = 500, .body = "oops"}, true},
        {{.status = 503}, true},
        {{.status = 200, .body = "not json"}, true},
        // No answer within the request's time limit (set short below).
        {{.status = 200, .delay = 5s}, true},
        {{.status = 200, .break_off = true}, true},
        {{.status = 401, .body = R"({"error":"expired"})"}, false},
        {{.status = 403}, false},
        {{.status = 400, .body = R"({"error":"token_family_revoked"})"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        // Lives for one round of the loop, so the short limit of 500 ms applies only to the case
        // delayed by 5 s. Under the fixture's 30 s that answer would arrive in time.
        std::optional<auth::ScopedAccountSettings> quick;
        if (c.answer.delay.count() > 0) quick.emplace(short_answer_time());
        service.answer("POST", "/auth/refresh", c.answer);
        // Stored anew for each case, since a case that ends the session leaves the keyring empty
        // for the next.
        enter(State::expired);
        auto answer = run(app, "auth_get_session");
        EXPECT_TRUE(answer.ok);
        // A kept session is handed out with its old `exp`, already reached, rather than as an
        // error. A dead one gives null, and the command succeeds either way.
        EXPECT_EQ(answer.json, c.kept ? session_json(now_seconds) : "null");
        EXPECT_EQ(stored_jwt().has_value(), c.kept);
    }
    // Holds for the dead answers too: here the null tells the caller, whereas a failed
    // auth_refresh emits an event.
    EXPECT_TRUE(app.recorded().empty());

    // The service cannot be reached at all.
    auth::AccountSettings offline = auth::account_settings();
    // Nothing is expected to listen on this port, so the connection itself fails and no HTTP
    // status ever comes back.
    offline.base_url = "http://127.0.0.1:1";
    auth::ScopedAccountSettings scoped(offline);
    enter(State::expired);
    EXPECT_EQ(run(app, "auth_get_session").json, session_json(now_seconds));
    EXPECT_EQ(stored_jwt(), stored);
    // With the same service out of reach, auth_get_session falls back on the old session, but an
    // explicit refresh has to report the failure. Neither touches the stored pair.
    auto refresh = run(app, "auth_refresh");
    EXPECT_FALSE(refresh.ok);
    EXPECT_TRUE(
        json::parse(refresh.json)
            ->as_string()
            .starts_with("refresh request failed: error sending request for url (http://127.0.0.1:1/auth/refresh)"))
        << refresh.json;
    EXPECT_EQ(stored_jwt(), stored);
}

TEST_F(SessionStateTest, RevokedFamilyOnRefreshEndsTheSessionWithAnEvent) {
    service.answer("POST", "/auth/refresh", {.status = 401, .body = R"({"error":"token_family_revoked"})"});
    enter(State::current);
    auto answer = run(app, "auth_refresh");
    EXPECT_FALSE(answer.ok);
    // A revoked family is reported as the bare code, without the "refresh error" prefix and status
    // that other failures carry, as the second half shows.
    EXPECT_EQ(answer.json, "\"token_family_revoked\"");
    EXPECT_EQ(events(), "auth://session-expired;");
    EXPECT_EQ(stored_jwt(), std::nullopt);
    // The pair is gone, so this is the answer for no session, and it adds no second event.
    EXPECT_EQ(run(app, "auth_get_session").json, "null");

    // A failing refresh that does not say the tokens are dead keeps the pair
    // and says nothing.
    service.answer("POST", "/auth/refresh", {.status = 500, .body = R"({"error":"TOKEN_FAMILY_REVOKED"})"});
    enter(State::current);
    answer = run(app, "auth_refresh");
    EXPECT_EQ(answer.json, json::quote(R"(refresh error 500: {"error":"TOKEN_FAMILY_REVOKED"})"));
    EXPECT_EQ(stored_jwt(), stored);
    // Still the one event from the first half, because events() covers the whole test.
    EXPECT_EQ(events(), "auth://session-expired;");
}

// Every answer of the table that ends a session (session_end.json) clears the
// stored pair and tells the page, from the refresh and from the profile alike:
// no dead tokens stay stored while the page retries for ever.
TEST_F(SessionStateTest, ADeadAnswerToARefreshOrAProfileLoadEndsTheSession) {
    // Both commands are tried with and without an error text. A 401 or 403 is enough by itself,
    // even with an empty body, whereas the 400 here comes with an error code.
    const std::tuple<std::string, std::string, int, std::string> dead[] = {
        {"auth_refresh", "/auth/refresh", 401, R"({"error":"unauthorized"})"},
        {"auth_refresh", "/auth/refresh", 403, ""},
        {"auth_refresh", "/auth/refresh", 400, R"({"error":"invalid_grant"})"},
        {"auth_get_me", "/auth/me", 401, ""},
        {"auth_get_me", "/auth/me", 403, R"({"error":"forbidden"})"},
    };
    for (const auto& [command, path, status, body] : dead) {
        SCOPED_TRACE(command + " " + std::to_string(status));
        service.answer(path == "/auth/me" ? "GET" : "POST", path, {.status = status, .body = body});
        // Each round needs its own pair, since the one before has cleared the keyring.
        enter(State::current);
        const std::size_t before = app.recorded().size();
        EXPECT_FALSE(run(app, command).ok);
        EXPECT_EQ(stored_jwt(), std::nullopt);
        // An ASSERT, because back() on the next line needs a recorded event. Comparing with the
        // count from before also rules out a second event for the same answer.
        ASSERT_EQ(app.recorded().size(), before + 1);
        EXPECT_EQ(app.recorded().back().name, "auth://session-expired");
    }
    // A failing service keeps the session.
    service.answer("GET", "/auth/me", {.status = 503, .body = "busy"});
    enter(State::current);
    EXPECT_EQ(run(app, "auth_get_me").json, json::quote("get_me error 503: busy"));
    EXPECT_EQ(stored_jwt(), stored);
}

// Whether a device is the user's own is decided by the `dev-1` in the stored JWT.
TEST_F(SessionStateTest, RevokingTheOwnDeviceEndsTheSessionAndOthersDoNot) {
    service.answer("DELETE", "/auth/devices/dev-1", {.status = 204});
    // Differs from the session's device id only in case. It must count as another device, so ids
    // are compared exactly.
    service.answer("DELETE", "/auth/devices/DEV-1", {.status = 204});
    // The slash, question mark and hash of "a/b?c#d" have to arrive percent-encoded, or they would
    // split the path or start a query or fragment. Any body that comes with the success status is
    // ignored.
    service.answer("DELETE", "/auth/devices/a%2Fb%3Fc%23d", {.status = 200, .body = "whatever"});
    enter(State::current);
    EXPECT_EQ(run(app, "auth_revoke_device", R"({"deviceId":"a/b?c#d"})").json, "null");
    EXPECT_EQ(run(app, "auth_revoke_device", R"({"deviceId":"DEV-1"})").json, "null");
    EXPECT_EQ(stored_jwt(), stored);
    EXPECT_EQ(events(), "");
    // Even for the own device the session ends only once the service has confirmed the revocation,
    // so a 404 leaves the pair stored.
    service.answer("DELETE", "/auth/devices/dev-1", {.status = 404, .body = "gone"});
    EXPECT_EQ(run(app, "auth_revoke_device", R"({"deviceId":"dev-1"})").json,
              json::quote("revoke_device error 404: gone"));
    EXPECT_EQ(stored_jwt(), stored);
    service.answer("DELETE", "/auth/devices/dev-1", {.status = 204});
    EXPECT_EQ(run(app, "auth_revoke_device", R"({"deviceId":"dev-1"})").json, "null");
    EXPECT_EQ(stored_jwt(), std::nullopt);
    EXPECT_EQ(events(), "auth://session-cleared;");
    EXPECT_EQ(paths(), "DELETE /auth/devices/a%2Fb%3Fc%23d;DELETE /auth/devices/DEV-1;DELETE /auth/devices/dev-1;"
                       "DELETE /auth/devices/dev-1;");
}

TEST_F(SessionStateTest, DevicesAreHandedOnInOrderWithEveryMember) {
    // A device may come as an object or as an array in the order of the expected keys. The first
    // one lacks most members, which become null, and its unknown `x` is dropped.
    service.answer("GET", "/auth/devices",
                   {.body = R"({"devices":[{"device_id":"a","is_current":true,"x":{}},)"
                            R"(["b","Desk","linux","Debian 12","0.1.0","x86_64",null,"2026-01-01",false,null]]})"});
    enter(State::current);
    auto answer = run(app, "auth_get_devices");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(
        answer.json,
        R"([{"device_id":"a","device_name":null,"platform":null,"os_version":null,"app_version":null,"arch":null,)"
        R"("last_seen_at":null,"created_at":null,"is_current":true,"is_revoked":null},)"
        R"({"device_id":"b","device_name":"Desk","platform":"linux","os_version":"Debian 12","app_version":"0.1.0",)"
        R"("arch":"x86_64","last_seen_at":null,"created_at":"2026-01-01","is_current":false,"is_revoked":null}])");
    service.answer("GET", "/auth/devices", {.body = R"({"devices":[]})"});
    EXPECT_EQ(run(app, "auth_get_devices").json, "[]");
    // The id is the one member shown here that may not be null: a single such entry fails the
    // whole list instead of being left out.
    service.answer("GET", "/auth/devices", {.body = R"({"devices":[{"device_id":null}]})"});
    EXPECT_EQ(run(app, "auth_get_devices").json,
              json::quote("cannot parse devices response: error decoding response body"));
}

TEST_F(SessionStateTest, LogoutClearsEvenWhenTheServiceFails) {
    // The user must be logged out on this machine whatever the service does, so a server error and
    // an answer that comes too late both have to give null and an empty keyring.
    for (FakeAccountService::Answer answer :
         {FakeAccountService::Answer{.status = 500}, FakeAccountService::Answer{.status = 200, .delay = 5s}}) {
        std::optional<auth::ScopedAccountSettings> quick;
        if (answer.delay.count() > 0) quick.emplace(short_answer_time());
        service.answer("POST", "/auth/logout/all", answer);
        enter(State::current);
        EXPECT_EQ(run(app, "auth_logout_all").json, "null");
        EXPECT_EQ(stored_jwt(), std::nullopt);
    }
    EXPECT_EQ(events(), "auth://session-cleared;auth://session-cleared;");
    // The token is read before the keyring is cleared, otherwise the request could not carry it.
    // Both rounds build theirs from the same claims, so comparing with the last `stored` fits each
    // request.
    for (const auto& request : service.api_requests())
        EXPECT_EQ(request.headers.at("authorization"), "Bearer " + stored);
}

TEST_F(SessionStateTest, ATokenThatCouldBreakAHeaderIsNeverSent) {
    // A line break that would start a second header, a space, and a byte outside ASCII. Each is
    // stored directly, as enter() only writes its fixed states.
    for (std::string token : {std::string("abc\r\nX-Injected: 1"), std::string("abc def"), std::string("ab\xc3\xa9")}) {
        SCOPED_TRACE(token);
        ASSERT_TRUE(auth::save_stored_tokens(token, "refresh-1"));
        auto answer = run(app, "auth_get_me");
        EXPECT_EQ(answer.json,
                  json::quote("get_me request failed: builder error: the session token is not a valid header value"));
        // Logging out would send the same header, so it is run as well; the check after the loop
        // covers both commands.
        run(app, "auth_logout");
    }
    EXPECT_TRUE(service.api_requests().empty());
}

}  // namespace
}  // namespace brivanta::testing
