// The account-service client against the fake service: every row of its
// error table, the revoked-family rule, and the safe forms (no redirect
// followed, bodies capped, quoted bodies capped, https only).

#include "auth/account_client.hpp"

#include <gtest/gtest.h>

#include "auth/account_fixture.hpp"
#include "auth/http_request.hpp"
#include "common/file_io.hpp"
#include "common/json.hpp"
#include "common/percent_encoding.hpp"
#include "support/child_process.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

namespace brivanta::testing {
namespace {

using namespace std::chrono_literals;
using Answer = FakeAccountService::Answer;

// Gives each test a fresh fake service and settings that point at it. The helpers reduce a result
// to one string, so a test can compare success and failure alike. They read settings at the time
// of the call, which lets a test change the address or the timeout between two requests.
class AccountClientTest : public ::testing::Test {
public:
    FakeAccountService service;
    auth::AccountSettings settings = fake_settings(service);
    auth::DeviceInfo device{"dev", "host", "linux", "Debian 12", "0.1.0", "x86_64"};

    // Each request's failure text, or "ok".
    std::string exchange() {
        auto r = auth::request_code_exchange(settings, "c", "p", device);
        return r ? "ok" : r.error().message();
    }
    std::string refresh() {
        auto r = auth::request_token_refresh(settings, "rt", "dev");
        return r ? "ok" : r.error().message();
    }
    std::string me() {
        auto r = auth::request_me(settings, "jwt");
        return r ? "ok" : r.error().message();
    }
    std::string devices() {
        auto r = auth::request_devices(settings, "jwt");
        return r ? "ok" : r.error().message();
    }
    // The device id "dev" becomes the last part of the request path, so answers for this call are
    // set on /auth/devices/dev.
    std::string revoke() {
        auto r = auth::request_revoke_device(settings, "jwt", "dev");
        return r ? "ok" : r.error().message();
    }
};

// Runs the same failures through every endpoint, as the error texts differ only in the endpoint's
// name and its parse prefix. The order inside the loop matters where a case changes the shared
// settings.
TEST_F(AccountClientTest, ErrorTable) {
    // name starts the texts for failed requests and statuses, parse those for unreadable
    // successful answers. An empty parse marks the endpoint whose successful body is ignored.
    struct Endpoint {
        std::string method, path, name, parse;
        std::string (AccountClientTest::*call)();
    };
    const Endpoint endpoints[] = {
        {"POST", "/auth/exchange", "exchange", "cannot parse exchange response: ", &AccountClientTest::exchange},
        {"POST", "/auth/refresh", "refresh", "cannot parse refresh response: ", &AccountClientTest::refresh},
        {"GET", "/auth/me", "get_me", "cannot parse get_me response: ", &AccountClientTest::me},
        {"GET", "/auth/devices", "get_devices", "cannot parse devices response: ", &AccountClientTest::devices},
        {"DELETE", "/auth/devices/dev", "revoke_device", "", &AccountClientTest::revoke},
    };
    for (const Endpoint& e : endpoints) {
        SCOPED_TRACE(e.name);
        // Each use sends a new request, so it meets the answer set last.
        auto call = [&] { return (this->*e.call)(); };
        // A failing status quotes the status number and the body as sent.
        service.answer(e.method, e.path, {.status = 401, .body = " {\"error\":\"bad\"}\n"});
        // The two spaces after the colon are intended: one belongs to the text and one to the
        // body, which is quoted untrimmed along with its line break.
        EXPECT_EQ(call(), e.name + " error 401:  {\"error\":\"bad\"}\n");
        // 300 is the first status past the successful range; 299 is checked as a success further
        // down.
        for (int status : {300, 404, 500}) {
            service.answer(e.method, e.path, {.status = status, .body = "b"});
            EXPECT_EQ(call(), e.name + " error " + std::to_string(status) + ": b");
        }
        // A failing answer whose body breaks off quotes nothing.
        service.answer(e.method, e.path, {.status = 503, .body = "partial body", .break_off = true});
        // The status arrived before the connection broke, so it is still reported, and the partial
        // text is dropped.
        EXPECT_EQ(call(), e.name + " error 503: ");
        // A long body is quoted in part.
        service.answer(e.method, e.path, {.status = 500, .oversize = 5000});
        std::string long_text = call();
        // The limit lies well below the 5000 bytes sent but leaves room for the words in front, so
        // the test does not fix the exact cap. The ellipsis shows that text was cut.
        EXPECT_LT(long_text.size(), 1200u);
        EXPECT_TRUE(long_text.ends_with("xx…"));
        // No answer in time.
        settings.answer_timeout = 500ms;
        // The answer comes ten times later than the 500 ms allowed, so the deadline is sure to end
        // the request first.
        service.answer(e.method, e.path, {.status = 200, .delay = 5s});
        EXPECT_EQ(call(), e.name + " request failed: error sending request for url (" + service.base_url() + e.path +
                              "): operation timed out");
        // Put back before the next cases, which expect an answer and could otherwise time out on a
        // slow machine.
        settings.answer_timeout = fake_settings(service).answer_timeout;
        if (e.parse.empty()) {
            // revoke_device does not read a successful body.
            for (int status : {200, 204, 299}) {
                service.answer(e.method, e.path, {.status = status, .body = "not json"});
                EXPECT_EQ(call(), "ok");
            }
            // The cases below all concern reading a successful body, which this endpoint does not
            // do.
            continue;
        }
        // In turn: text that is no JSON, no body at all, two values where one is expected, and an
        // array without the needed fields. A successful status does not excuse any of them.
        for (Answer answer : {Answer{.status = 200, .body = "not json"}, Answer{.status = 204},
                              Answer{.status = 200, .body = "{} {}"}, Answer{.status = 299, .body = "[]"}}) {
            service.answer(e.method, e.path, answer);
            EXPECT_EQ(call(), e.parse + "error decoding response body");
        }
        // Unlike the broken 503 above, a broken successful answer is reported as a failure of the
        // transfer, even though the text "{}" is itself valid JSON.
        service.answer(e.method, e.path, {.status = 200, .body = "{}", .break_off = true});
        EXPECT_TRUE(call().starts_with(e.parse + "request or response body error: ")) << call();
        // Too long, whether the body says so up front or only runs on.
        for (bool unknown_length : {false, true}) {
            // One byte over the limit of 1048576. With an unknown length the client can notice it
            // only by counting while it reads.
            service.answer(e.method, e.path,
                           {.status = 200, .oversize = (1 << 20) + 1, .unknown_length = unknown_length});
            EXPECT_EQ(call(), e.parse + "error decoding response body: the body is larger than 1048576 bytes")
                << unknown_length;
        }
    }

    // Nothing listens.
    settings.base_url = "http://127.0.0.1:1";
    // Only the start of the text is compared, as the reason for a refused connection is worded by
    // the system. This comes last because settings keeps the dead address.
    EXPECT_TRUE(me().starts_with("get_me request failed: error sending request for url (http://127.0.0.1:1/auth/me)"));
    EXPECT_TRUE(exchange().starts_with("exchange request failed: error sending request for url"));
}

// The three answers also show what the reader accepts: a record given as an array in field order,
// an unknown key and a trailing line break, and a user object nested one level down.
TEST_F(AccountClientTest, SuccessReadsTheRecordAndTheRequestsHaveTheirForm) {
    service.answer("POST", "/auth/exchange", {.body = R"(["t","r",true])"});
    service.answer("POST", "/auth/refresh", {.body = "{\"token\":\"t2\",\"refresh_token\":\"r2\",\"x\":[1]}\n"});
    service.answer("GET", "/auth/me", {.body = R"({"user":{"email":"e","tier":"free"}})"});
    // The quote in the code checks that request bodies are escaped as JSON; it must arrive as \"
    // in the body below.
    auto exchanged = auth::request_code_exchange(settings, "c\"1", "p", device);
    ASSERT_TRUE(exchanged) << exchanged.error();
    EXPECT_EQ(exchanged->token, "t");
    EXPECT_TRUE(exchanged->is_new_user);
    auto refreshed = auth::request_token_refresh(settings, "rt", "dev");
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(refreshed->refresh_token, "r2");
    EXPECT_EQ(auth::request_me(settings, "jwt")->tier, "free");

    auto requests = service.requests();
    // Has to stop the test on a mismatch, since the lines below index the requests in the order
    // they were sent.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body,
              R"({"code":"c\"1","pkce_id":"p","device":{"device_id":"dev","device_name":"host",)"
              R"("platform":"linux","os_version":"Debian 12","app_version":"0.1.0","arch":"x86_64"}})");
    EXPECT_EQ(requests[1].body, R"({"refresh_token":"rt","device_id":"dev"})");
    EXPECT_EQ(requests[2].headers["authorization"], "Bearer jwt");
    // An exchange has no token to send yet, and a GET without a body names no content type.
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
    EXPECT_FALSE(requests[2].headers.contains("content-type"));
}

// The bare text appears only when a refresh fails and its body holds the exact lower-case code.
// The other cases change one condition each: the letter case, a successful status, and another
// endpoint.
TEST_F(AccountClientTest, RevokedFamilyRuleHoldsOnlyForAFailingRefresh) {
    service.answer("POST", "/auth/refresh", {.status = 401, .body = R"({"error":"token_family_revoked"})"});
    EXPECT_EQ(refresh(), "token_family_revoked");
    service.answer("POST", "/auth/refresh", {.status = 401, .body = "TOKEN_FAMILY_REVOKED"});
    EXPECT_EQ(refresh(), "refresh error 401: TOKEN_FAMILY_REVOKED");
    service.answer("POST", "/auth/refresh", {.status = 200, .body = R"({"error":"token_family_revoked"})"});
    EXPECT_EQ(refresh(), "cannot parse refresh response: error decoding response body");
    service.answer("POST", "/auth/exchange", {.status = 400, .body = "token_family_revoked"});
    EXPECT_EQ(exchange(), "exchange error 400: token_family_revoked");
}

TEST_F(AccountClientTest, ARedirectIsAnAnswerAndNeverFollowedWithTheToken) {
    FakeAccountService elsewhere;
    // The target would answer with a valid record, so a followed redirect would show up as "ok"
    // instead of the 307 text.
    elsewhere.answer("GET", "/auth/me", {.body = R"({"user":{"email":"e","tier":"t"}})"});
    service.answer("GET", "/auth/me",
                   {.status = 307, .body = "moved", .headers = {{"Location", elsewhere.base_url() + "/auth/me"}}});
    EXPECT_EQ(me(), "get_me error 307: moved");
    // No request at all reached the target, so the bearer token did not go there either.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AccountClientTest, OnlyHttpsOrTheLoopbackAddressServesAsTheService) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://account.brivanta.invalid", true},
        {"https://accounts.example.com:8443", true},
        {"http://127.0.0.1:5000", true},
        {"http://localhost:5000", true},
        {"http://[::1]:5000", true},
        {"http://accounts.example.com", false},
        {"http://127.0.0.2:5000", false},
        {"https://accounts.example.com/", false},
        {"https://accounts.example.com/api", false},
        {"https://user@accounts.example.com", false},
        {"https://accounts.example.com?x", false},
        {"ftp://accounts.example.com", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(auth::is_allowed_base_url(url), allowed) << url;
    settings.base_url = "http://accounts.example.com";
    // The request applies the same rule itself, so an address that got into the settings another
    // way still fails before anything is sent.
    EXPECT_EQ(me(), "get_me request failed: builder error: the account service must be reached over https");
    EXPECT_FALSE(auth::use_test_account_service("http://example.com"));
}

// The table of answers that end a session, row by row as the page reads it
// too (tests/fixtures/account/session_end.json): each answer is sent by the
// fake service, and the rejection text and the decision must be the row's.
TEST_F(AccountClientTest, SessionEndTableSharedWithThePage) {
    const auto text = files::read_file(std::filesystem::path(BRIVANTA_FIXTURES) / "account/session_end.json");
    ASSERT_TRUE(text) << text.error();
    const auto table = json::parse(*text);
    // Stops here if the fixture is unreadable, as the loop dereferences its parts without
    // checking.
    ASSERT_TRUE(table && table->find("rows")) << "unreadable fixture";
    std::size_t checked = 0;
    for (const json::Value& row : table->find("rows")->as_array()) {
        const std::string request = row.find("request")->as_string();
        const json::Value& answer = *row.find("answer");
        const bool ends = row.find("ends")->as_bool();
        SCOPED_TRACE(request + " " + json::write_compact(answer));
        // A copy for each row, so a refused address or a short timeout does not carry over to the
        // next one.
        auth::AccountSettings used = settings;
        const std::string path = request == "refresh" ? "/auth/refresh" : "/auth/me";
        const std::string method = request == "refresh" ? "POST" : "GET";
        if (answer.is_string() && answer.as_string() == "refused") {
            used.base_url = "http://127.0.0.1:1";
        } else if (answer.is_string()) {
            // The only other plain word a row may use; an unknown one stops the test rather than
            // passing as a timeout.
            ASSERT_EQ(answer.as_string(), "timeout");
            used.answer_timeout = 300ms;
            service.answer(method, path, {.status = 200, .delay = 5s});
        } else {
            service.answer(method, path,
                           {.status = static_cast<int>(answer.find("status")->as_int()),
                            .body = answer.find("body")->as_string()});
        }
        // The error is read without testing the result first, so each row must describe an answer
        // that makes the request fail.
        Error error = request == "refresh" ? auth::request_token_refresh(used, "rt", "dev").error()
                                           : auth::request_me(used, "jwt").error();
        // A row gives either the whole text or, where the ending can vary, only its start.
        if (const json::Value* whole = row.find("rejection"))
            EXPECT_EQ(error.message(), whole->as_string());
        else
            EXPECT_TRUE(error.message().starts_with(row.find("rejectionStartsWith")->as_string())) << error;
        EXPECT_EQ(auth::is_dead_session_failure(error), ends) << error;
        ++checked;
    }
    // Keeps an emptied or shortened fixture from passing with nothing checked.
    EXPECT_GE(checked, 10u);
}

// The window's close cancels all network work at once: a request waiting for
// a stalled service ends as cancelled rather than at its deadline or with the
// service's late answer, and every later one fails before it is sent. The
// cancel holds for the whole process, so the test runs in a child of its own,
// started by exec.
TEST_F(AccountClientTest, ClosingCancelsEveryRequestInFlightAndLater) {
    // The parent only starts this same test again as the "cancel" part and judges how it ended. It
    // returns before the cancel, so later tests in its process can still send requests.
    if (child_part() != "cancel") {
        const ChildEnd end = run_in_child("cancel", 240s);
        EXPECT_TRUE(end.passed()) << end;
        return;
    }
    // Both far beyond the wait for the cancel to take hold, however busy the
    // machine: only the cancel can end the request in time.
    service.answer("GET", "/auth/me", {.status = 200, .delay = 600s});
    settings.answer_timeout = 600s;
    // Atomic because the closer thread sets it while this thread is blocked in its request.
    std::atomic<bool> seen{false};
    std::thread closer([&] {
        // Once the request has reached the service.
        seen = service.wait_for_api_requests(1, 120s);
        auth::cancel_all_http_requests();
    });
    // Blocks until the closer cancels it, which is why the cancel has to come from another thread.
    auto in_flight = auth::request_me(settings, "jwt");
    closer.join();
    auto later = auth::request_me(settings, "jwt");
    // Checked only after the join: leaving the test with a thread still joinable would terminate
    // the process.
    ASSERT_TRUE(seen) << "the request never reached the service";
    const std::string cancelled =
        "get_me request failed: error sending request for url (" + service.base_url() + "/auth/me): cancelled";
    ASSERT_FALSE(in_flight);
    EXPECT_EQ(in_flight.error(), cancelled);
    // A cancelled request says nothing about the session, so closing the window must not end it.
    EXPECT_FALSE(auth::is_dead_session_failure(in_flight.error()));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), cancelled);
    // The one request is the one in flight; the later call failed without reaching the service.
    EXPECT_EQ(service.api_requests().size(), 1u) << "a request was sent after the cancel";
}

TEST(HttpHelpers, EncodingAndCaps) {
    EXPECT_EQ(percent::encode_component("http://127.0.0.1:54321/callback"),
              "http%3A%2F%2F127.0.0.1%3A54321%2Fcallback");
    // "é" is encoded as its two UTF-8 bytes, C3 and A9, while "~" is unreserved and stays.
    EXPECT_EQ(percent::encode_component("a b/c?d#é~"), "a%20b%2Fc%3Fd%23%C3%A9~");
    EXPECT_TRUE(auth::is_header_token("eyJ.abc-_=+/"));
    // Refused are the empty text, spaces and control characters, and bytes beyond ASCII. A line
    // break in a token would end the header line and begin another.
    for (std::string_view bad : {"", "a b", "a\r\nb", "a\tb", "\x7f", "\xc3\xa9"})
        EXPECT_FALSE(auth::is_header_token(bad)) << bad;
    // Text within the cap comes back unchanged, without an ellipsis. In the next case "aé" has
    // three bytes, so a cap of 2 falls inside "é" and only "a" is kept.
    EXPECT_EQ(auth::cap_quoted_text("short", 10), "short");
    // Cut on a character boundary: "é" is two bytes.
    EXPECT_EQ(auth::cap_quoted_text("aé", 2), "a…");
}

}  // namespace
}  // namespace brivanta::testing
