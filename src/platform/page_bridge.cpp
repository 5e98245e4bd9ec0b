/*
 * Gives the page an object for calling native commands and carries each call there and back. The
 * injected script posts a name, the arguments as JSON text and a token; the handler checks them on
 * the main thread and passes plain strings to the command thread. The command's answer becomes a
 * one-string envelope, which returns to the main context to settle the page's promise.
 * Installation must come before the page loads, since the token is written into the script's text.
 */
#include "platform/page_bridge.hpp"

#include <memory>
#include <string>

#include "bridge/command.hpp"
#include "common/secret_token.hpp"
#include "platform/app_context.hpp"
#include "platform/gobject_ptr.hpp"

namespace brivanta::platform {

namespace {

// The script looks up this same name under messageHandlers, and the signal connected at
// installation carries it as its detail. If the three differ, the script finds no handler and
// defines no bridge, or its messages reach nobody.
constexpr const char* handler_name = "brivanta";

// Replies travel as one string: "1" + JSON for a result, "0" + JSON for a
// rejection, so that the page rejects with the error value unchanged.
constexpr const char* bridge_script = R"JS((() => {
  if (window.top !== window || location.protocol !== 'app:' || location.host !== 'localhost') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.brivanta;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);

  // Arguments given as a Blob (the JSON text of the arguments) travel as the
  // body of a request, so that the page's thread never serialises large
  // payloads. The Blob is read into a buffer first: a Blob body does not reach
  // a custom scheme's handler.
  const invokePosted = (name, blob) =>
    blob.arrayBuffer().then((body) => fetch(`app://localhost/__call/${encodeURIComponent(String(name))}`, {
      method: 'POST',
      headers: { 'X-Brivanta-Token': __BRIDGE_TOKEN__ },
      body,
    })).then(async (response) => {
      const reply = await response.text();
      if (!response.ok) throw reply;
      const value = JSON.parse(reply.slice(1));
      if (reply[0] === '1') return value;
      throw value;
    });

  const invoke = (name, args = {}) => {
    if (args instanceof Blob) return invokePosted(name, args);
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post({ name: String(name), args: text === undefined ? '{}' : text, token: __BRIDGE_TOKEN__ }).then((reply) => {
      const value = JSON.parse(reply.slice(1));
      if (reply[0] === '1') return value;
      throw value;
    });
  };

  const callbacks = new Map();
  let nextCallback = 1;
  const transformCallback = (fn, once = false) => {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  };
  const unregisterCallback = (id) => { callbacks.delete(id); };
  const callback = (id, payload) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  };
  const convertFileSrc = (path, protocol = 'asset') => `${protocol}://localhost/${encodeURIComponent(path)}`;

  const bridge = { invoke, transformCallback, unregisterCallback, convertFileSrc };
  Object.defineProperty(bridge, '__callback', { value: callback });
  Object.freeze(bridge);
  Object.defineProperty(window, '__brivanta__', { value: bridge, enumerable: true });
  Object.defineProperty(window, '__BRIVANTA_DESKTOP__', { value: true, enumerable: true });

  if (!__LINK_CLICK_RULE__) return;
  // A primary click without Alt or Meta on a link that opens a new window, or
  // any such click with Ctrl or Shift, goes to the system's default handler
  // when the link is http, https, mailto or tel.
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    const target = link.getAttribute('target');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.getAttribute('href'), document.baseURI);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  }, true);
})();)JS";

// A missing property and one that is not a string both read as empty text: a name given as the
// number 5 yields "", not "5". The string from JavaScriptCore is a copy that has to be freed with
// g_free.
std::string property_text(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value.get() || !jsc_value_is_string(value.get())) return {};
    char* text = jsc_value_to_string(value.get());
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// A reply owed to the page; created and answered on the main thread, filled
// on the command thread.
struct PendingReply {
    // WebKit lends the reply and the context for the length of the signal handler only. Both are
    // retained because the answer comes after the handler has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply(webkit_script_message_reply_ref(reply)), context(GObjectPtr<JSCContext>::retain(context)) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    // Written by the command thread before the hand-over and read on the main context after it, so
    // it needs no lock of its own. A result {"a":2} is held as 1{"a":2}.
    std::string envelope;
};

void send_on_main_thread(std::shared_ptr<PendingReply> pending) {
    // While the main loop runs, its thread owns the default context, so this queues the work
    // there. The callback takes a plain pointer, so the shared_ptr itself is put on the heap; the
    // destroy notify deletes it once the reply has been sent.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& pending = **static_cast<std::shared_ptr<PendingReply>*>(data);
            GObjectPtr<JSCValue> value(jsc_value_new_string(pending.context.get(), pending.envelope.c_str()));
            webkit_script_message_reply_return_value(pending.reply, value.get());
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PendingReply>(std::move(pending)),
        [](gpointer data) { delete static_cast<std::shared_ptr<PendingReply>*>(data); });
}

// Known only to the bridge script, which runs in the application page's top
// frame alone: a child frame can post to the message handler too, but it
// cannot name this token.
std::string& bridge_token() {
    static std::string token;
    return token;
}

// TRUE tells WebKit that the reply is taken care of, now or later. Each refusal therefore sends an
// error first, as the page's promise would otherwise stay pending.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& app = *static_cast<DesktopApp*>(data);
    // Only the application's own page may call: the window never shows any
    // other, but a message is checked all the same.
    const char* uri = app.view() ? webkit_web_view_get_uri(app.view()) : nullptr;
    if (!uri || !std::string_view(uri).starts_with(std::string(app_origin) + "/")) {
        webkit_script_message_reply_return_error_message(reply, "calls are accepted from the application page only");
        return TRUE;
    }
    if (!jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return TRUE;
    }
    // A token that is missing or not a string is compared as empty text, which does not match the
    // one set at installation.
    if (property_text(message, "token") != bridge_token()) {
        webkit_script_message_reply_return_error_message(reply, "calls are accepted from the application page only");
        return TRUE;
    }

    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    // The strings are copied out of the message here because script values belong to the main
    // thread. The job also holds the application by reference, so the application must outlive
    // every job still queued on the command thread.
    app.command_thread().post(
        [&app, name = property_text(message, "name"), args = property_text(message, "args"), pending]() mutable {
            bridge::Answer answer = route_call(app.commands(), name, args, app, app);
            pending->envelope = (answer.ok ? "1" : "0") + answer.json;
            // Moved, not copied, so that this job keeps no share in the reply and its release is
            // left to the main context.
            send_on_main_thread(std::move(pending));
        });
    return TRUE;
}

}  // namespace

// Before installation the stored token is empty, and without the first test an empty argument
// would match it. The script sends this token in the X-Brivanta-Token header of calls whose
// arguments travel as a request body.
bool is_bridge_token(std::string_view token) { return !bridge_token().empty() && token == bridge_token(); }

void install_page_bridge(WebKitUserContentManager* manager, DesktopApp& app, BridgeOptions options) {
    std::string source = bridge_script;
    const std::string marker = "__LINK_CLICK_RULE__";
    // The marker must occur in the script, because replace throws when find has returned npos.
    // With the rule off, the test becomes "if (!false) return;" and the click listener is not
    // added.
    source.replace(source.find(marker), marker.size(), options.link_click_rule ? "true" : "false");
    bridge_token() =
        random_secret_token().value_or(std::to_string(g_random_int()) + std::to_string(g_get_monotonic_time()));
    const std::string token_marker = "__BRIDGE_TOKEN__";
    // The script names the token twice, for the header and for the message, so both places are
    // filled. The value is put between single quotes, so it must contain no quote or backslash,
    // and the search ends only because the token does not contain the marker.
    for (std::size_t at = source.find(token_marker); at != std::string::npos; at = source.find(token_marker, at))
        source.replace(at, token_marker.size(), "'" + bridge_token() + "'");

    // The list ends with a null pointer, as WebKit expects. Injection at document start puts the
    // bridge in place before the page's own scripts run.
    const char* allow_list[] = {"app://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    // Connected before the handler is registered, so that no message can arrive without a
    // listener.
    g_signal_connect(manager, "script-message-with-reply-received::brivanta", G_CALLBACK(on_message), &app);
    // The null world name selects the default script world, the one the script above is injected
    // into; in another world it would not find the handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);
}

}  // namespace brivanta::platform
