#include "auth/commands.hpp"

#include <chrono>

#include "auth/account_client.hpp"
#include "auth/avatar.hpp"
#include "auth/device_id.hpp"
#include "auth/http_request.hpp"
#include "auth/loopback_server.hpp"
#include "auth/token_store.hpp"
#include "catalog_db/open.hpp"
#include "commands/command.hpp"
#include "commands/events.hpp"
#include "common/clock.hpp"
#include "common/percent_encoding.hpp"

namespace brivanta::auth {

namespace {

using commands::CommandCall;
using commands::Reply;

constexpr std::string_view no_session = "no_session";

Reply reply_session(const AuthSession& session) { return serialize_auth_session_result(session); }

std::int64_t now_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

// Renews the stored pair: the new pair is stored and its session answered.
// Fails with the refresh text unchanged, or a local failure's text.
Result<AuthSession> refresh_stored_session(App& app, const AccountSettings& settings, const StoredTokens& tokens) {
    std::string device_id;
    {
        catalog_db::CatalogConnection connection = TRY(catalog_db::open_migrated_catalog_db(app));
        device_id = TRY(get_or_create_device_id(connection));
    }
    RefreshResponse refreshed = TRY(request_token_refresh(settings, tokens.refresh_token, device_id));
    TRY(save_stored_tokens(refreshed.token, refreshed.refresh_token));
    auto claims = decode_jwt_claims(refreshed.token);
    if (!claims) return fail("cannot decode refreshed token claims");
    return session_from_claims(*claims);
}

// The refresh step's own failures, told apart from the local ones around
// it: only these may end the session.
bool is_refresh_failure(const Error& error) {
    switch (error.kind()) {
    case ErrorKind::account_request_failed:
    case ErrorKind::account_refused:
    case ErrorKind::account_unauthorized:
    case ErrorKind::account_revoked:
    case ErrorKind::account_bad_answer: return true;
    default: return false;
    }
}

Reply auth_get_session_command(CommandCall& call) {
    auto tokens = load_stored_tokens();
    if (!tokens) return commands::reply_null();
    auto claims = decode_jwt_claims(tokens->jwt);
    if (!claims) {
        clear_stored_tokens();
        return commands::reply_null();
    }
    if (claims->exp > now_unix_seconds()) return reply_session(session_from_claims(*claims));

    auto renewed = refresh_stored_session(call.app(), account_settings(), *tokens);
    if (renewed) return reply_session(*renewed);
    const Error& error = renewed.error();
    if (!is_refresh_failure(error)) return fail(error);
    // Only an answer that says the tokens are dead ends the session; offline
    // or a failing service keeps it, and the page sees it as expired.
    if (is_dead_session_failure(error)) {
        clear_stored_tokens();
        return commands::reply_null();
    }
    return reply_session(session_from_claims(*claims));
}

// An answer of the service that ends the session (account_client.hpp)
// clears the stored pair and tells the page; any other failure keeps both.
void end_session_on_dead_answer(CommandCall& call, const Error& error) {
    if (!is_dead_session_failure(error)) return;
    clear_stored_tokens();
    (void)commands::emit_event_unit(call.app(), "auth://session-expired");
}

Reply auth_refresh_command(CommandCall& call) {
    auto tokens = load_stored_tokens();
    if (!tokens) return fail(std::string(no_session));
    auto renewed = refresh_stored_session(call.app(), account_settings(), *tokens);
    if (!renewed) {
        end_session_on_dead_answer(call, renewed.error());
        return std::unexpected(renewed.error());
    }
    return reply_session(*renewed);
}

Reply auth_get_me_command(CommandCall& call) {
    auto tokens = load_stored_tokens();
    if (!tokens) return fail(std::string(no_session));
    auto profile = request_me(account_settings(), tokens->jwt);
    if (!profile) {
        end_session_on_dead_answer(call, profile.error());
        return std::unexpected(profile.error());
    }
    return serialize_user_profile_result(*profile);
}

Reply auth_get_devices_command(CommandCall&) {
    auto tokens = load_stored_tokens();
    if (!tokens) return fail(std::string(no_session));
    auto devices = TRY(request_devices(account_settings(), tokens->jwt));
    return serialize_device_entry_list_result(devices);
}

Reply auth_revoke_device_command(CommandCall& call) {
    std::string device_id = TRY(call.text("deviceId"));
    auto tokens = load_stored_tokens();
    if (!tokens) return fail(std::string(no_session));
    TRY(request_revoke_device(account_settings(), tokens->jwt, device_id));
    auto claims = decode_jwt_claims(tokens->jwt);
    if (claims && claims->device_id == device_id) {
        clear_stored_tokens();
        (void)commands::emit_event_unit(call.app(), "auth://session-cleared");
    }
    return commands::reply_null();
}

Reply sign_out(CommandCall& call, void (*request)(const AccountSettings&, std::string_view)) {
    if (auto tokens = load_stored_tokens()) request(account_settings(), tokens->jwt);
    clear_stored_tokens();
    (void)commands::emit_event_unit(call.app(), "auth://session-cleared");
    return commands::reply_null();
}

Reply auth_logout_command(CommandCall& call) { return sign_out(call, request_logout); }

Reply auth_logout_all_command(CommandCall& call) { return sign_out(call, request_logout_all); }

Reply auth_initiate_login_command(CommandCall& call, CallbackServerSlot& slot) {
    std::string provider = TRY(call.text("provider"));
    // One sign-in at a time: a new one ends the one before.
    slot.stop();

    AccountSettings settings = account_settings();
    std::shared_ptr<CallbackServer> server = TRY(start_callback_server(call.app(), settings));
    std::string redirect = "http://127.0.0.1:" + std::to_string(server->port()) + "/callback";
    std::string login_url = settings.base_url + "/auth/native/oauth/" + percent::encode_component(provider) +
                            "?redirect_uri=" + percent::encode_component(redirect);
    slot.hold(std::move(server));
    if (auto opened = call.app().open_url(login_url); !opened) {
        slot.stop();
        return fail(std::move(opened).error().prefixed("cannot open login URL: "));
    }
    return commands::reply_null();
}

Reply auth_cancel_login_command(CallbackServerSlot& slot) {
    slot.stop();
    return commands::reply_null();
}

Reply auth_download_avatar_command(CommandCall& call) {
    std::string url = TRY(call.text("url"));
    std::string data_url = TRY(download_avatar(call.app(), account_settings(), url));
    return commands::reply_text(data_url);
}

}  // namespace

void register_auth_commands(commands::CommandTable& table, CallbackServerSlot& slot) {
    // Every account command runs on the account queue: most of them wait for
    // the account service, and the others (starting and cancelling a sign-in)
    // stay in order with them. Those that store or clear the kept session
    // write. The profile picture comes from whatever host the profile names,
    // which may be slow: it has a queue of its own, so that it never holds the
    // account's own commands.
    using commands::Access;
    using commands::Queue;
    using commands::Rejection;
    table.add(
        "auth_initiate_login", [&slot](CommandCall& call) { return auth_initiate_login_command(call, slot); },
        Rejection::plain, Access::reads, Queue::account);
    table.add(
        "auth_cancel_login", [&slot](CommandCall&) { return auth_cancel_login_command(slot); }, Rejection::plain,
        Access::reads, Queue::account);
    table.add("auth_get_session", auth_get_session_command, Rejection::plain, Access::writes, Queue::account);
    table.add("auth_refresh", auth_refresh_command, Rejection::plain, Access::writes, Queue::account);
    table.add("auth_get_me", auth_get_me_command, Rejection::plain, Access::reads, Queue::account);
    table.add("auth_get_devices", auth_get_devices_command, Rejection::plain, Access::reads, Queue::account);
    table.add("auth_revoke_device", auth_revoke_device_command, Rejection::plain, Access::writes, Queue::account);
    table.add("auth_logout", auth_logout_command, Rejection::plain, Access::writes, Queue::account);
    table.add("auth_logout_all", auth_logout_all_command, Rejection::plain, Access::writes, Queue::account);
    table.add("auth_download_avatar", auth_download_avatar_command, Rejection::plain, Access::reads,
              Queue::outside_host);
}

}  // namespace brivanta::auth
