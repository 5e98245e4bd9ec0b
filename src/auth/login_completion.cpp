/*
 * Turns the callback URL of a browser sign-in into a stored token pair and a session. The query is
 * split and decoded first, so a URL lacking either value fails before the lock, the database or
 * the network is touched. The exchange needs the device id from the catalog database, and its
 * tokens are saved before the session is built from the token's claims. A step that fails ends the
 * run with its own error.
 */
#include "auth/login_completion.hpp"

#include <mutex>

#include "auth/account_client.hpp"
#include "auth/device_id.hpp"
#include "auth/device_info.hpp"
#include "auth/token_store.hpp"
#include "catalog_db/open.hpp"
#include "common/percent_encoding.hpp"
#include "common/text.hpp"

namespace brivanta::auth {

// Working on decoded characters rather than bytes keeps the skip after a bad "%" from ending
// inside a multi-byte character. "a+b%21" gives "a b!", while "%4G1" gives "%1": the "%" stays,
// "4G" is skipped and "1" is copied.
std::string form_urlencoded_decode(std::string_view input) {
    std::u32string characters = text::decode_utf8(input);
    std::string out;
    out.reserve(input.size());
    size_t i = 0;
    while (i < characters.size()) {
        char32_t c = characters[i];
        if (c == '+') {
            out.push_back(' ');
            ++i;
        } else if (c == '%') {
            size_t left = characters.size() - i - 1;
            if (left >= 2 && percent::hex_value(characters[i + 1]) >= 0 && percent::hex_value(characters[i + 2]) >= 0) {
                // Two digits give 0 to 255, written as one character: "%E9" is 14 * 16 + 9 = 233,
                // U+00E9, which takes two bytes in the output.
                text::append_utf8(out, static_cast<char32_t>(percent::hex_value(characters[i + 1]) * 16 +
                                                             percent::hex_value(characters[i + 2])));
            } else {
                out.push_back('%');
            }
            i += 1 + std::min<size_t>(left, 2);
        } else {
            text::append_utf8(out, c);
            ++i;
        }
    }
    return out;
}

CallbackQuery parse_callback_query(std::string_view url) {
    CallbackQuery query;
    // A fragment is no part of the query: "#" and what follows it would
    // otherwise end up inside the last value.
    url = url.substr(0, url.find('#'));
    size_t question = url.find('?');
    if (question == std::string_view::npos) return query;
    std::string_view rest = url.substr(question + 1);
    while (true) {
        size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        if (size_t eq = piece.find('='); eq != std::string_view::npos) {
            std::string_view key = piece.substr(0, eq);
            if (key == "code")
                query.code = form_urlencoded_decode(piece.substr(eq + 1));
            else if (key == "pkce_id")
                query.pkce_id = form_urlencoded_decode(piece.substr(eq + 1));
        }
        // The exit must come before the next line: npos + 1 wraps to 0, and the same text would be
        // split for ever.
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return query;
}

bool has_both_keys(const CallbackQuery& query) {
    return query.code && !query.code->empty() && query.pkce_id && !query.pkce_id->empty();
}

Result<AuthSession> complete_login_from_callback(App& app, const AccountSettings& settings, std::string_view url,
                                                 const std::atomic<bool>* cancel) {
    CallbackQuery query = parse_callback_query(url);
    if (!query.pkce_id || query.pkce_id->empty()) return fail("missing pkce_id in callback URL");
    if (!query.code || query.code->empty()) return fail("missing code in callback URL");

    // Two completions never interleave their exchange and their save.
    static std::mutex completion_mutex;
    // Held until the return, so a second callback waits here until the first has saved its tokens
    // or failed.
    std::lock_guard lock(completion_mutex);

    std::string device_id;
    {
        // The inner block ends the connection's life before the exchange, so it is not held during
        // the network wait.
        catalog_db::CatalogConnection connection = TRY(catalog_db::open_migrated_catalog_db(app));
        device_id = TRY(get_or_create_device_id(connection));
    }
    DeviceInfo device = collect_device_info(device_id, app.version());
    ExchangeResponse exchanged = TRY(request_code_exchange(settings, *query.code, *query.pkce_id, device, cancel));
    TRY(save_stored_tokens(exchanged.token, exchanged.refresh_token));
    auto claims = decode_jwt_claims(exchanged.token);
    if (!claims) return fail("cannot decode token claims after exchange");
    return session_from_claims(*claims);
}

}  // namespace brivanta::auth
