/*
 * Sends each call from the page to its handler and turns the outcome into a JSON answer. A plain
 * name goes to the command table; a name with the "plugin:" prefix is split into a facility and an
 * operation, which one of the helpers carries out through Facilities. A helper returns nullopt for
 * an operation it does not know, and route_call turns that into a refusal. Failures in arguments
 * or in the work itself come back as rejections that carry their own message.
 */
#include "platform/call_router.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/json.hpp"
#include "common/url.hpp"

namespace brivanta::platform {

namespace {

using commands::Answer;

// The text must already be JSON, since it is passed on unquoted; the reject forms below quote
// their plain text themselves.
Answer resolve(std::string json) { return Answer{true, std::move(json)}; }
Answer reject(std::string_view text) { return Answer{false, json::quote(text)}; }
Answer reject(const Error& error) { return reject(error.message()); }

Answer from_status(const Status& status) { return status ? resolve("null") : reject(status.error()); }

// An error from reading the value is passed on as it is; only an absent value becomes the "missing
// required key" error.
Result<std::int64_t> required_integer(const commands::CommandCall& call, std::string_view key) {
    auto value = TRY(call.optional_integer(key));
    if (!value)
        return fail(call.invalid_args(key, "command " + std::string(call.name()) + " missing required key " +
                                               std::string(key)));
    return *value;
}

// listen answers with the id that the facility returns, as a bare JSON number; unlisten takes such
// a number back as "eventId", together with the event's name.
std::optional<Answer> event_operation(std::string_view op, const commands::CommandCall& call, Facilities& facilities) {
    if (op == "listen") {
        auto event = call.text("event");
        if (!event) return reject(event.error());
        auto handler = required_integer(call, "handler");
        if (!handler) return reject(handler.error());
        return resolve(std::to_string(facilities.listen(*event, *handler)));
    }
    if (op == "unlisten") {
        auto event = call.text("event");
        if (!event) return reject(event.error());
        auto event_id = required_integer(call, "eventId");
        if (!event_id) return reject(event_id.error());
        facilities.unlisten(*event, *event_id);
        return resolve("null");
    }
    return std::nullopt;
}

std::optional<Answer> notification_operation(std::string_view op, const json::Value& args,
                                             const commands::CommandCall& call, Facilities& facilities) {
    if (op == "is_permission_granted") {
        auto granted = facilities.notification_permission_granted();
        // Three answers are possible: true, false, or null when the facility reports no decision
        // either way.
        return resolve(granted ? (*granted ? "true" : "false") : "null");
    }
    if (op == "request_permission")
        return resolve(facilities.request_notification_permission() ? "\"granted\"" : "\"denied\"");
    if (op == "notify") {
        const json::Value* options = args.find("options");
        if (!options || !options->is_object())
            return reject(call.invalid_args("options", "expected an object with a title"));
        const json::Value* title = options->find("title");
        const json::Value* body = options->find("body");
        if (!title || !title->is_string()) return reject(call.invalid_args("options", "missing text `title`"));
        // Only the title is required. A body that is absent or not text is shown as empty instead
        // of failing the call.
        std::string_view body_text = body && body->is_string() ? std::string_view(body->as_string()) : "";
        return from_status(facilities.notify(title->as_string(), body_text));
    }
    return std::nullopt;
}

std::optional<Answer> opener_operation(std::string_view op, const commands::CommandCall& call, Facilities& facilities) {
    if (op != "open_url") return std::nullopt;
    auto url = call.text("url");
    if (!url) return reject(url.error());
    // The optional `with` (a program to open the URL with) is not honoured:
    // the system's default handler is the only one the page may use.
    // What is launched is exactly the URL that was checked, as the parser
    // serialises it, never the raw text.
    auto checked = openable_url(*url);
    // The refusal quotes the text as the page sent it, because there is no serialised form to
    // show.
    if (!checked) return reject("Not allowed to open url " + *url);
    return from_status(facilities.open_url(*checked));
}

}  // namespace

std::optional<std::string> openable_url(std::string_view text) {
    // Strict: blanks around the text, backslashes, a missing host and the
    // like make it fail rather than be read some lenient way.
    auto uri = url::parse_rfc3986_strict(text);
    if (!uri) return std::nullopt;
    bool allowed = false;
    if (uri->scheme == "http" || uri->scheme == "https")
        allowed = uri->host && !uri->host->empty();
    else if (uri->scheme == "mailto" || uri->scheme == "tel")
        allowed = !uri->host && !uri->path.empty();
    if (!allowed) return std::nullopt;
    return std::move(uri->href);
}

bool is_openable_url(std::string_view url) { return openable_url(url).has_value(); }

// The attached picture reaches only commands of the table; the plugin operations do not receive
// it.
Answer route_call(const commands::CommandTable& table, std::string_view name, std::string_view args_json, App& app,
                  Facilities& facilities, const commands::AttachedPicture* picture) {
    constexpr std::string_view plugin_prefix = "plugin:";
    if (!name.starts_with(plugin_prefix)) {
        // No answer here means that the table did not handle the name, which is different from a
        // command that ran and was rejected.
        if (auto answer = commands::dispatch_command(table, name, args_json, app, picture)) return std::move(*answer);
        return reject("Command " + std::string(name) + " not found");
    }

    std::string_view rest = name.substr(plugin_prefix.size());
    // For "plugin:opener|open_url" the rest is "opener|open_url" and the bar is at 6, which gives
    // "opener" and "open_url". Only the first bar splits, so a second one stays in the operation
    // and matches none.
    auto bar = rest.find('|');
    std::string not_allowed = "Command " + std::string(name) + " not allowed by ACL";
    if (bar == std::string_view::npos) return reject(not_allowed);
    std::string_view facility = rest.substr(0, bar);
    std::string_view op = rest.substr(bar + 1);

    commands::CommandCall call(op, args_json, app);

    std::optional<Answer> answer;
    if (facility == "event")
        answer = event_operation(op, call, facilities);
    else if (facility == "notification")
        answer = notification_operation(op, call.args(), call, facilities);
    else if (facility == "opener")
        answer = opener_operation(op, call, facilities);
    // An unknown facility and an unknown operation both leave the answer empty and get the same
    // refusal as a name without a bar.
    return answer ? std::move(*answer) : reject(not_allowed);
}

}  // namespace brivanta::platform
