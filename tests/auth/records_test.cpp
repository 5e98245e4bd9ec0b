// The account records: session-token claims, the profile, the service's
// response bodies and the request bodies, and the callback query.

#include <gtest/gtest.h>

#include <tuple>

#include "auth/account_messages.hpp"
#include "auth/device_info.hpp"
#include "auth/login_completion.hpp"
#include "auth/session_records.hpp"
#include "common/base64.hpp"

namespace brivanta::auth {
namespace {

// Only the middle part carries data; "h" and "s" are filler that the decoder has to accept.
std::string token_with(std::string_view payload_json) { return "h." + base64::encode_url(payload_json) + ".s"; }

// The valid payload that the cases below wrap in different ways or vary by one detail.
constexpr std::string_view claims = R"({"sub":"s","email":"e","tier":"t","exp":5,"device_id":"d"})";

// The token may have space around it and parts after the third, but the middle part must be
// unpadded URL-safe Base64. Its payload is an object, where unknown keys are ignored, or an array
// of exactly five values. A repeated key, a null or a missing claim refuses the whole token.
TEST(JwtClaims, DecodesOnlyWellFormedTokens) {
    // `claims` is 58 bytes, one more than a multiple of three, so its standard encoding ends in
    // "==" and is refused. For `exp` only an integer that fits 64 signed bits will do: 5.0 and "5"
    // fail, and so does 9223372036854775808, one above the maximum.
    const std::pair<std::string, bool> cases[] = {
        {token_with(claims), true},
        {"  " + token_with(claims) + "\n", true},
        {"\xc2\xa0" + token_with(claims) + "\xe3\x80\x80", true},  // no-break and ideographic spaces
        {token_with(claims) + ".extra.parts", true},
        {"h." + base64::encode_url(claims), false},  // one "."
        {"h." + base64::encode_url(claims) + "=.s", false},
        {"h." + base64::encode(claims) + ".s", false},  // standard alphabet with padding
        {"..", false},
        {token_with(R"({"sub":"s","email":"e","tier":"t","exp":5,"device_id":"d","iat":1,"x":{"y":[]}})"), true},
        {token_with(R"(["s","e","t",-5,"d"])"), true},
        {token_with(R"(["s","e","t",5])"), false},
        {token_with(R"(["s","e","t",5,"d",null])"), false},
        {token_with(R"({"sub":"s","email":"e","tier":"t","exp":5})"), false},
        {token_with(R"({"sub":"s","email":"e","tier":"t","exp":5.0,"device_id":"d"})"), false},
        {token_with(R"({"sub":"s","email":"e","tier":"t","exp":"5","device_id":"d"})"), false},
        {token_with(R"({"sub":"s","email":"e","tier":"t","exp":9223372036854775808,"device_id":"d"})"), false},
        {token_with(R"({"sub":"s","sub":"s","email":"e","tier":"t","exp":5,"device_id":"d"})"), false},
        {token_with(R"({"sub":null,"email":"e","tier":"t","exp":5,"device_id":"d"})"), false},
        {token_with(std::string(claims) + "\n"), true},
        {token_with(std::string(claims) + "x"), false},
        {token_with("\"claims\""), false},
    };
    for (const auto& [token, decodes] : cases) EXPECT_EQ(decode_jwt_claims(token).has_value(), decodes) << token;

    // Array values are taken by position: sub, email, tier, exp, device_id. A negative expiry
    // still decodes, since decoding does not judge whether the token has expired.
    auto decoded = decode_jwt_claims(token_with(R"(["s","e","t",-5,"d"])"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->exp, -5);
    // The session leaves `sub` out, and the whole text is compared, so key order counts.
    EXPECT_EQ(serialize_auth_session_result(session_from_claims(*decoded)),
              R"({"email":"e","tier":"t","exp":-5,"device_id":"d"})");
}

TEST(UserProfile, ReadsStrictlyAndWritesEveryKey) {
    // Only email and tier are required. The other fields may be absent or null in an object, but
    // an array must hold all six places, and a repeated key is refused even when its first value
    // was null.
    const std::pair<std::string_view, bool> cases[] = {
        {R"({"email":"e","tier":"t"})", true},
        {R"(["e",null,"u",null,null,"t"])", true},
        {R"(["e",null,"u",null,"t"])", false},
        {R"({"email":"e","name":1,"tier":"t"})", false},
        {R"({"email":"e","name":null,"name":"n","tier":"t"})", false},
        {R"({"email":"e"})", false},
        {R"({"email":"e","tier":null})", false},
        {"[]", false},
        {"\"e\"", false},
    };
    // Every body here is valid JSON, so a refusal comes from the profile reader and not from the
    // parser.
    for (const auto& [body, reads] : cases)
        EXPECT_EQ(deserialize_user_profile(json::parse(body).value()).has_value(), reads) << body;
    auto profile = deserialize_user_profile(json::parse(R"({"tier":"t","email":"e","avatar_url":"a"})").value());
    // Keys come out in a fixed order whatever the input order, with null for those that were
    // absent.
    EXPECT_EQ(serialize_user_profile_result(*profile),
              R"({"email":"e","name":null,"username":null,"app_name":null,"avatar_url":"a","tier":"t"})");
}

TEST(ServiceResponses, ReadersTakeTheObjectOrTheExactArray) {
    const std::pair<std::string_view, bool> exchange[] = {
        {R"({"token":"t","refresh_token":"r","is_new_user":false,"extra":{"a":[1,{}]}})", true},
        {R"({"token":"t","refresh_token":"r"})", false},
        {R"({"token":"t","refresh_token":"r","is_new_user":"true"})", false},
        {R"({"Token":"t","refresh_token":"r","is_new_user":true})", false},
        {R"(["t","r",true])", true},
        {R"(["t","r"])", false},
        {"{\"token\":\"t\",\"refresh_token\":\"r\",\"is_new_user\":true}\n", true},
        {R"({"token":"t","refresh_token":"r","is_new_user":true} {})", false},
        {"", false},
        // A token that could not travel in a header or be stored whole.
        {R"({"token":"t\r\nX-Evil: 1","refresh_token":"r","is_new_user":true})", false},
        {R"({"token":"t","refresh_token":"r\u0000rest","is_new_user":true})", false},
        {R"({"token":"t\n","refresh_token":"r","is_new_user":true})", false},
        {R"({"token":"t\u007f","refresh_token":"r","is_new_user":true})", false},
        {R"({"token":"t.é+/=_-~","refresh_token":"r","is_new_user":true})", true},
    };
    for (const auto& [body, reads] : exchange) EXPECT_EQ(json_parse_exchange_response(body).has_value(), reads) << body;

    // The control character rule covers the refresh token here as well, and a repeated key is
    // refused even with the same value.
    const std::pair<std::string_view, bool> refresh[] = {
        {R"({"token":"t","token":"t","refresh_token":"r"})", false},
        {R"(["t"])", false},
        {R"(["t","r","x"])", false},
        {R"(["t","r"])", true},
        {R"(["t","r\r"])", false},
    };
    for (const auto& [body, reads] : refresh) EXPECT_EQ(json_parse_refresh_response(body).has_value(), reads) << body;

    // The profile sits inside a wrapper, so the array form is one element holding the profile.
    const std::pair<std::string_view, bool> other[] = {
        {R"({"user":null})", false},
        {R"([{"email":"e","tier":"t"}])", true},
    };
    for (const auto& [body, reads] : other) EXPECT_EQ(json_parse_me_response(body).has_value(), reads) << body;

    // An empty list is valid, but a null or absent one is not. A device in array form needs every
    // place filled, with null where there is no value: one null fewer is refused.
    const std::pair<std::string_view, bool> devices[] = {
        {R"({"devices":[]})", true},
        {R"({"devices":null})", false},
        {R"({})", false},
        {R"({"devices":[{"device_id":"a","device_name":null,"device_name":"x"}]})", false},
        {R"({"devices":[["a",null,null,null,null,null,null,null,null,null]]})", true},
        {R"({"devices":[["a",null,null,null,null,null,null,null,null]]})", false},
        {R"({"devices":[{"device_id":"a","is_current":"true"}]})", false},
    };
    for (const auto& [body, reads] : devices) EXPECT_EQ(json_parse_devices_response(body).has_value(), reads) << body;
}

// Name and system version depend on the machine that runs the test, so they are only required not
// to be empty.
TEST(DeviceInfo, DescribesThisLinuxInstallation) {
    DeviceInfo info = collect_device_info("id-1", "0.1.0");
    EXPECT_EQ(info.device_id, "id-1");
    EXPECT_EQ(info.app_version, "0.1.0");
    EXPECT_EQ(info.platform, "linux");
    EXPECT_FALSE(info.device_name.empty());
    EXPECT_FALSE(info.os_version.empty());
#if defined(__x86_64__)
    EXPECT_EQ(info.arch, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(info.arch, "aarch64");
#endif
    // PRETTY_NAME wins over NAME, and the bracketed code name at its end is dropped.
    EXPECT_EQ(os_release_name("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                              "VERSION_ID=\"12\"\n"),
              "Debian GNU/Linux 12");
    // Without PRETTY_NAME the plain NAME is used, quoted or not; with neither, the result is
    // empty.
    EXPECT_EQ(os_release_name("NAME=Arch\n"), "Arch");
    EXPECT_EQ(os_release_name("ID=x\n"), "");

    EXPECT_EQ(first_characters(std::string(150, 'a'), 100), std::string(100, 'a'));
    std::string accented;
    for (int i = 0; i < 120; ++i) accented += "é";
    // The limit counts characters, not bytes: 100 of the 120 two-byte letters remain, which makes
    // 200 bytes.
    EXPECT_EQ(first_characters(accented, 100).size(), 200u);
    // A byte that is not valid UTF-8 turns into U+FFFD, three bytes long.
    EXPECT_EQ(first_characters("a\xff", 100), "a\xef\xbf\xbd");
}

TEST(CallbackQuery, KeysAndValues) {
    // The last value of a repeated key wins, but a later "pkce_id" without "=" does not replace
    // the earlier one. A pair splits at its first "=", so "x%3Dy=z" gives "x=y=z", and "CODE" is a
    // different key.
    auto query = parse_callback_query("brivanta://auth/callback?code=a&code=%2B+b&pkce_id=x%3Dy=z&pkce_id&CODE=q");
    EXPECT_EQ(query.code, "+ b");
    EXPECT_EQ(query.pkce_id, "x=y=z");
    // An empty value counts as missing.
    EXPECT_FALSE(has_both_keys(parse_callback_query("x?code=&pkce_id=p")));
    EXPECT_FALSE(has_both_keys(parse_callback_query("x")));
    EXPECT_TRUE(has_both_keys(parse_callback_query("x?pkce_id=p&code=c")));

    // A fragment ends the query: it is never part of a value.
    const std::tuple<std::string_view, std::optional<std::string>, std::optional<std::string>> fragments[] = {
        {"brivanta://auth/callback?code=c&pkce_id=p#frag", "c", "p"},
        {"brivanta://auth/callback?pkce_id=p&code=c#a?code=d&pkce_id=e", "c", "p"},
        {"brivanta://auth/callback?code=c#&pkce_id=p", "c", std::nullopt},
        {"brivanta://auth/callback#?code=c&pkce_id=p", std::nullopt, std::nullopt},
        {"brivanta://auth/callback?code=c&pkce_id=p%23q", "c", "p#q"},
    };
    // The cut at "#" comes before the search for "?" and before decoding. A "#" ahead of the "?"
    // therefore hides the whole query, while "%23" survives as a "#" inside the value.
    for (const auto& [url, code, pkce_id] : fragments) {
        auto parsed = parse_callback_query(url);
        EXPECT_EQ(parsed.code, code) << url;
        EXPECT_EQ(parsed.pkce_id, pkce_id) << url;
    }

    // Each escape stands for one character, not one UTF-8 byte: "%e9" is "é", while "%C3%A9" gives
    // two characters. A malformed escape becomes "%" and swallows up to two characters after it,
    // so in "%%41" the first "%" takes "%4" with it and "%1" is left.
    const std::pair<std::string_view, std::string_view> decodes[] = {
        {"a+b", "a b"}, {"%41%62", "Ab"}, {"%2B", "+"},   {"%e9", "é"}, {"%C3%A9", "Ã©"}, {"100%", "100%"},
        {"%4", "%"},    {"%zz1", "%1"},   {"%%41", "%1"}, {"", ""},     {"é+", "é "},
    };
    for (const auto& [in, out] : decodes) EXPECT_EQ(form_urlencoded_decode(in), out) << in;
}

}  // namespace
}  // namespace brivanta::auth
