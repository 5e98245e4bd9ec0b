// The page channel between the injected script and the command queues: the message
// handler, the answers (whole, as a text delta, or in parts) and the replies
// owed to the page. It is one file because all of it runs on the main thread
// over the same owed-reply table and the same answer context, and each piece
// is only correct together with the others.

#include "platform/page_channel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.hpp"
#include "commands/unexpected_error.hpp"
#include "common/json.hpp"
#include "platform/app_context.hpp"
#include "platform/asset_table.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/injected_script.hpp"
#include "platform/json_pieces.hpp"
#include "platform/page_owned.hpp"
#include "platform/posted_call.hpp"
#include "platform/text_delta.hpp"
#include "platform/writes_waiting.hpp"

namespace brivanta::platform {

namespace {

constexpr const char* handler_name = "brivanta";

// Arguments and answers of at least this many bytes of JSON are large.
constexpr std::size_t large_payload_bytes = 64 * 1024;

// Answers of at least this many bytes come with a plan by which the page
// parses them a piece of about piece_bytes at a time (json_pieces.hpp).
constexpr std::size_t answer_in_pieces_bytes = 512 * 1024;
constexpr std::size_t piece_bytes = 64 * 1024;

// Such an answer crosses in parts of about this size, each a message of its
// own (json_parts).
constexpr std::size_t part_bytes = 512 * 1024;

// The page asks for the parts after the first with calls of this name.
constexpr std::string_view part_call = "__answer_part";

// The injected script is page code (web/src/injected), built
// as a script of its own into the embedded asset table; its comments say how
// calls, large texts and answers in parts cross. This side answers what it
// posts to the message handler "brivanta"; arguments given as a Blob come as
// the body of a request instead (posted_call.hpp). Every call runs on the
// queue the command table gives it (the disk's unless the table names
// another) in the order the page made it: a message call joins that order when
// its message arrives; the script hands a posted call of the disk queue over
// only once every earlier call of that queue has been answered, and the disk
// calls made after it wait until it has been.
constexpr std::string_view injected_script_path = "/injected.js";

std::string property_text(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value.get() || !jsc_value_is_string(value.get())) return {};
    char* text = jsc_value_to_string(value.get());
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::optional<std::size_t> property_count(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value.get() || !jsc_value_is_number(value.get())) return std::nullopt;
    const double number = jsc_value_to_double(value.get());
    if (!(number >= 0 && number <= 9007199254740991.0) ||
        number != static_cast<double>(static_cast<std::uint64_t>(number)))
        return std::nullopt;
    return static_cast<std::size_t>(number);
}

// One call as the message brought it: its arguments whole, or as the
// difference from the last large arguments of the same command.
struct MessageCall {
    std::string name;
    std::string args;
    std::string keep;  // the id the arguments are kept under; empty for small ones
    std::string base;  // the id of the arguments they differ from; empty when whole
    std::size_t front = 0;
    std::size_t back = 0;
    std::string answer_base;  // the id of the large answer the page holds
};

// The large texts this side shares with the page. Every queue uses them,
// each under the lock; a text is kept under an id of its own, so whichever
// order the queues' answers take, the page and this side agree on what an id
// holds or one of them sends the whole text. Each queue keeps its own last
// large answer: the page reads a queue's answers in the order they were made,
// but not in any fixed order against another queue's (a picture downloaded
// from an outside host against a save), so an answer of one queue never
// replaces the base the next answer of another is made against.
struct SharedTexts {
    std::mutex mutex;
    struct Kept {
        std::string id;
        std::shared_ptr<const std::string> text;
    };
    std::map<std::string, Kept, std::less<>> arguments;  // by command name
    std::map<const CommandQueue*, Kept> answers;         // by the queue that answered
    std::uint64_t next_answer = 1;
};

SharedTexts& shared_texts() {
    static SharedTexts texts;
    return texts;
}

// The whole arguments of a call, rebuilt from the difference when they came
// as one; nothing when the page's arguments differ from a text this side no
// longer holds.
std::optional<std::shared_ptr<const std::string>> whole_arguments(MessageCall& call) {
    if (call.keep.empty()) return std::make_shared<const std::string>(std::move(call.args));
    std::lock_guard lock(shared_texts().mutex);
    auto& kept = shared_texts().arguments;
    std::string args;
    if (call.base.empty()) {
        args = std::move(call.args);
    } else {
        auto found = kept.find(call.name);
        if (found == kept.end() || found->second.id != call.base) return std::nullopt;
        auto rebuilt = apply_text_delta(*found->second.text, call.front, call.back, call.args);
        if (!rebuilt) return std::nullopt;
        args = std::move(*rebuilt);
    }
    auto text = std::make_shared<const std::string>(std::move(args));
    kept.insert_or_assign(call.name, SharedTexts::Kept{call.keep, text});
    return text;
}

// The reply to one call, built on the call's queue and turned into a
// script value on the main thread.
struct Reply {
    commands::Answer small;  // json empty when the answer is large
    bool large = false;
    bool arguments_lost = false;
    bool ok = false;
    std::string id;
    std::string base;
    std::size_t front = 0;
    std::size_t back = 0;
    std::shared_ptr<const std::string> text;  // the whole answer
    std::string_view part;                    // what is sent of it
    std::string pieces;                       // the plan to parse it in pieces; empty for one parse
    std::vector<JsonPart> parts;              // where the parts start when it crosses in parts
};

// `keep`: the call's arguments were large, so its answer is kept as the base
// of the next large answer of `queue` (the page keeps it on the same rule).
Reply reply_for(commands::Answer answer, const std::string& page_holds, bool keep, const CommandQueue& queue) {
    Reply reply;
    if (answer.json.size() < large_payload_bytes) {
        reply.small = std::move(answer);
        return reply;
    }
    auto& shared = shared_texts();
    std::lock_guard lock(shared.mutex);
    SharedTexts::Kept& last = shared.answers[&queue];
    reply.large = true;
    reply.ok = answer.ok;
    reply.id = std::to_string(shared.next_answer++);
    reply.text = std::make_shared<const std::string>(std::move(answer.json));
    reply.part = *reply.text;
    if (!page_holds.empty() && page_holds == last.id && last.text) {
        const TextDelta delta = text_delta(*last.text, *reply.text);
        if (delta.middle.size() < reply.text->size() / 2) {
            reply.base = page_holds;
            reply.front = delta.kept_front;
            reply.back = delta.kept_back;
            reply.part = delta.middle;
        }
    }
    // Only an answer nobody keeps (the start-up's load) is parsed in pieces:
    // it keeps the first screen's frames coming, while a save's answer is
    // parsed at once, which costs the save less than pieces with yields.
    if (!keep && reply.text->size() >= answer_in_pieces_bytes) {
        const auto pieces = json_pieces(*reply.text, piece_bytes);
        if (!pieces.empty()) reply.pieces = json_pieces_plan(pieces);
        if (!pieces.empty() && reply.base.empty()) {
            reply.parts = json_parts(pieces, part_bytes);
            if (reply.parts.size() > 1) reply.part = reply.part.substr(0, reply.parts[1].start_byte);
        }
    }
    last = keep ? SharedTexts::Kept{reply.id, reply.text} : SharedTexts::Kept{};
    return reply;
}

// A reply owed to the page's call, held on the main thread only
// (page_owned.hpp). One dropped unanswered refuses the call: its page has gone.
class OwedReply {
public:
    explicit OwedReply(WebKitScriptMessageReply* reply) : m_reply(webkit_script_message_reply_ref(reply)) {}
    OwedReply(OwedReply&& other) noexcept : m_reply(std::exchange(other.m_reply, nullptr)) {}
    OwedReply& operator=(OwedReply&&) = delete;
    ~OwedReply() {
        if (!m_reply) return;
        webkit_script_message_reply_return_error_message(m_reply, "the page that made the call has gone");
        webkit_script_message_reply_unref(m_reply);
    }

    void answer(JSCValue* value) {
        webkit_script_message_reply_return_value(m_reply, value);
        webkit_script_message_reply_unref(std::exchange(m_reply, nullptr));
    }

private:
    WebKitScriptMessageReply* m_reply;
};

PageOwned<OwedReply>& owed_replies() {
    static PageOwned<OwedReply> owed;
    return owed;
}

// The script context in which answers become script values. WebKit hands
// the page's messages (and a script's result) over in a shared script context
// of its own, which it keeps while it is used and lets go after ten seconds
// without use. An answer must be built in a context WebKit still holds: a
// context it has let go (a slow command's, after ten quiet seconds) is kept
// alive by this program alone, and its release here, as its last holder,
// tears down a whole script engine, which crashed the window. What hands the
// context over is only a wrapper that lives as long as someone holds it, so a
// context merely watched is gone by the time the answer is ready. This side
// therefore holds the context WebKit last handed it, but only for half of
// WebKit's ten seconds after that: within them WebKit surely holds it too,
// and this side lets it go first. An answer ready later asks the page for a
// trivial script's value, which comes in WebKit's current context. Main
// thread only.
struct AnswerContext {
    GObjectPtr<JSCContext> held;
    gint64 handed_at = 0;  // monotonic microseconds
    guint let_go_source = 0;
    // Answers waiting for a context, in the order they came: the page reads
    // answers in the order they arrive, so none overtakes these.
    std::deque<std::pair<std::uint64_t, Reply>> waiting;
    bool asked = false;
};

constexpr gint64 context_held_us = 5 * G_USEC_PER_SEC;

AnswerContext& answer_context() {
    static AnswerContext* context = new AnswerContext;
    return *context;
}

void let_context_go() {
    auto& state = answer_context();
    state.held = {};
    if (state.let_go_source) g_source_remove(std::exchange(state.let_go_source, 0));
}

// Lets the context go once its time is up. Ahead of WebKit's own release,
// which runs at a low priority, when both are due at once.
gboolean on_context_time_up(gpointer) {
    auto& state = answer_context();
    state.let_go_source = 0;
    const gint64 left = state.handed_at + context_held_us - g_get_monotonic_time();
    if (left <= 0) {
        state.held = {};
        return G_SOURCE_REMOVE;
    }
    state.let_go_source =
        g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(left / 1000 + 1), on_context_time_up, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// WebKit has just handed over `context`, its current one.
void remember_context(JSCContext* context) {
    auto& state = answer_context();
    if (state.held.get() != context) state.held = GObjectPtr<JSCContext>::retain(context);
    state.handed_at = g_get_monotonic_time();
    if (!state.let_go_source)
        state.let_go_source = g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(context_held_us / 1000),
                                                 on_context_time_up, nullptr, nullptr);
}

// WebKit's current context while this side may still hold it; nothing after.
JSCContext* held_context() {
    auto& state = answer_context();
    if (state.held.get() && g_get_monotonic_time() - state.handed_at >= context_held_us) let_context_go();
    return state.held.get();
}

void set_property(JSCValue* object, const char* name, JSCValue* value) {
    jsc_value_object_set_property(object, name, value);
    g_object_unref(value);
}

GObjectPtr<JSCValue> script_value(JSCContext* context, const Reply& reply) {
    if (!reply.large) {
        const char* kind = reply.arguments_lost ? "2" : reply.small.ok ? "1" : "0";
        const std::string envelope = kind + reply.small.json;
        return GObjectPtr<JSCValue>(jsc_value_new_string(context, envelope.c_str()));
    }
    GObjectPtr<JSCValue> object(jsc_value_new_object(context, nullptr, nullptr));
    GBytes* part = g_bytes_new_static(reply.part.data(), reply.part.size());
    set_property(object.get(), "text", jsc_value_new_string_from_bytes(context, part));
    g_bytes_unref(part);
    set_property(object.get(), "ok", jsc_value_new_boolean(context, reply.ok));
    set_property(object.get(), "id", jsc_value_new_string(context, reply.id.c_str()));
    if (!reply.pieces.empty())
        set_property(object.get(), "pieces", jsc_value_new_string(context, reply.pieces.c_str()));
    if (reply.parts.size() > 1)
        set_property(object.get(), "parts", jsc_value_new_string(context, json_parts_plan(reply.parts).c_str()));
    if (!reply.base.empty()) {
        set_property(object.get(), "base", jsc_value_new_string(context, reply.base.c_str()));
        set_property(object.get(), "front", jsc_value_new_number(context, static_cast<double>(reply.front)));
        set_property(object.get(), "back", jsc_value_new_number(context, static_cast<double>(reply.back)));
    }
    return object;
}

// The answers that cross in parts, until the page has taken every part; used
// on the main thread only. A page that goes away before taking them all
// leaves them to be dropped as newer ones come.
struct PartedAnswer {
    std::string id;
    std::shared_ptr<const std::string> text;
    std::vector<JsonPart> parts;
    std::size_t left;  // parts not yet taken, the first one aside
};

std::deque<PartedAnswer>& parted_answers() {
    static std::deque<PartedAnswer> answers;
    return answers;
}

constexpr std::size_t parted_answers_kept = 4;

// Answers the page's call for part `part` of answer `id`.
void answer_part(JSCValue* message, WebKitScriptMessageReply* reply) {
    const std::string id = property_text(message, "id");
    const auto part = property_count(message, "part");
    auto& answers = parted_answers();
    auto found = std::ranges::find(answers, id, &PartedAnswer::id);
    if (found == answers.end() || !part || *part == 0 || *part >= found->parts.size()) {
        webkit_script_message_reply_return_error_message(reply, "the answer was lost on its way to the page");
        return;
    }
    const std::size_t start = found->parts[*part].start_byte;
    const std::size_t end = *part + 1 < found->parts.size() ? found->parts[*part + 1].start_byte : found->text->size();
    GBytes* bytes = g_bytes_new_static(found->text->data() + start, end - start);
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(jsc_value_get_context(message), bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value.get());
    if (--found->left == 0) answers.erase(found);
}

// Main thread, at once: the page says whether writes wait.
void answer_writes_waiting(DesktopApp& app, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto read = read_writes_waiting(property_text(message, "args"));
    const std::string envelope = read ? "1null" : "0" + json::quote(read.error().message());
    if (read) app.set_writes_waiting(read->waiting, read->reason);
    GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), envelope.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// Main thread: the answer to the call kept under `id`, unless its page has
// gone, in `context`.
void answer_in(JSCContext* context, std::uint64_t id, const Reply& answer) {
    auto owed = owed_replies().take(id);
    if (!owed) return;
    if (answer.parts.size() > 1) {
        auto& answers = parted_answers();
        if (answers.size() == parted_answers_kept) answers.pop_front();
        answers.push_back({answer.id, answer.text, answer.parts, answer.parts.size() - 1});
    }
    GObjectPtr<JSCValue> value = commands::answer_or_reject(
        "the answer's script value", [&] { return script_value(context, answer); },
        [&](std::string text) {
            Reply rejected;
            rejected.small = commands::Answer{false, json::quote(text)};
            return script_value(context, rejected);
        });
    owed->answer(value.get());
}

// Answers what waits for a context, in the context WebKit just gave.
void on_context_given(GObject* view, GAsyncResult* result, gpointer) {
    auto& state = answer_context();
    state.asked = false;
    g_autoptr(GError) error = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    auto waiting = std::move(state.waiting);
    state.waiting.clear();
    if (!value.get()) {
        // The page cannot run a script: it is going, and so are its calls.
        for (auto& [id, answer] : waiting) owed_replies().take(id);
        return;
    }
    JSCContext* context = jsc_value_get_context(value.get());
    remember_context(context);
    for (auto& [id, answer] : waiting) answer_in(context, id, answer);
}

// Main thread: sends the answer to the call kept under `id`.
void send_reply(WebKitWebView* view, std::uint64_t id, Reply answer) {
    auto& state = answer_context();
    JSCContext* context = held_context();
    if (context && state.waiting.empty()) {
        answer_in(context, id, answer);
        return;
    }
    if (!view) {
        owed_replies().take(id);
        return;
    }
    state.waiting.emplace_back(id, std::move(answer));
    if (state.asked) return;
    state.asked = true;
    webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, on_context_given, nullptr);
}

// A fault tests inject (under --automation only): the answer to the nth call
// of this command throws while its reply is built, after its command ran, as
// a reply too large for the memory left would. Set before the page loads.
struct ReplyFault {
    std::string command;
    std::atomic<int> calls_before = -1;  // the calls of `command` answered before the faulty one
};

ReplyFault& reply_fault() {
    static ReplyFault fault;
    return fault;
}

// On the queue the call joins: the answer to one call, as plain data.
Reply answer_call(DesktopApp& app, MessageCall& call, const CommandQueue& queue) {
    auto args = whole_arguments(call);
    if (!args) {
        Reply lost;
        lost.small = commands::Answer{false, json::quote("the call's arguments were lost on their way")};
        lost.arguments_lost = true;
        return lost;
    }
    std::optional<commands::Answer> answer;
    if (&queue == &app.disk_queue()) answer = app.take_ahead_answer(call.name, **args);
    if (!answer) answer = route_call(app.commands(), call.name, **args, app, app);
    throw_if_reply_fault(call.name);
    return reply_for(std::move(*answer), call.answer_base, !call.keep.empty(), queue);
}

// The same, whatever its building throws: such a call gets its command's
// usual rejection. Its command may have run (a save stored), which the page
// cannot know from the rejection: a save says who it is, so that sending it
// again never applies it twice.
Reply answer_call_or_reject(DesktopApp& app, MessageCall& call, const CommandQueue& queue) {
    return commands::answer_or_reject(
        "the answer to " + call.name, [&] { return answer_call(app, call, queue); },
        [&](std::string text) {
            Reply rejected;
            rejected.small = commands::rejection(app.commands(), call.name, text);
            return rejected;
        });
}

// Everything owed to a page goes with it: its replies, its posted calls and
// the parts of its answers it has not taken. The answer context is let go too;
// the next page's first message hands it over again.
void forget_page_calls() {
    answer_context().waiting.clear();
    let_context_go();
    owed_replies().drop_all();
    forget_posted_calls();
    parted_answers().clear();
}

void on_page_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) forget_page_calls();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) { forget_page_calls(); }

void on_view_destroyed(WebKitWebView*, gpointer) { forget_page_calls(); }

// Known only to the injected script, which runs in the application page's top
// frame alone: a child frame can post to the message handler too, but it
// cannot name this token.
std::string& channel_token() {
    static std::string token;
    return token;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& app = *static_cast<DesktopApp*>(data);
    // Only the application's own page may call: the window never shows any
    // other, but a message is checked all the same.
    if (!shows_application_page(app.view())) {
        webkit_script_message_reply_return_error_message(reply, "calls are accepted from the application page only");
        return TRUE;
    }
    if (!jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return TRUE;
    }
    if (property_text(message, "token") != channel_token()) {
        webkit_script_message_reply_return_error_message(reply, "calls are accepted from the application page only");
        return TRUE;
    }
    if (property_text(message, "name") == part_call) {
        answer_part(message, reply);
        return TRUE;
    }
    if (property_text(message, "name") == writes_waiting_call) {
        answer_writes_waiting(app, message, reply);
        return TRUE;
    }

    MessageCall call;
    call.name = property_text(message, "name");
    call.args = property_text(message, "args");
    call.keep = property_text(message, "keep");
    call.base = property_text(message, "base");
    call.answer_base = property_text(message, "answerBase");
    if (!call.base.empty()) {
        auto front = property_count(message, "front");
        auto back = property_count(message, "back");
        if (!front || !back || call.keep.empty()) {
            webkit_script_message_reply_return_error_message(reply, "malformed call");
            return TRUE;
        }
        call.front = *front;
        call.back = *back;
    }

    watch_page(app.view());
    remember_context(jsc_value_get_context(message));
    const std::uint64_t id = owed_replies().keep(OwedReply(reply));
    // The command table says which queue a call joins: an account call never
    // waits behind the disk, nor a save behind the network.
    CommandQueue& queue = app.queue_for(call.name);
    queue.post([&app, call = std::move(call), id, &queue]() mutable {
        Reply answer = answer_call_or_reject(app, call, queue);
        app.main_context().post([&app, id, answer = std::move(answer)] { send_reply(app.view(), id, answer); });
    });
    return TRUE;
}

}  // namespace

bool shows_application_page(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string_view(uri).starts_with(std::string(app_origin) + "/");
}

bool is_channel_token(std::string_view token) { return !channel_token().empty() && token == channel_token(); }

void throw_if_reply_fault(std::string_view command) {
    auto& fault = reply_fault();
    if (command == fault.command && fault.calls_before.fetch_sub(1) == 0)
        throw std::runtime_error("the reply could not be built (a fault injected for tests)");
}

void watch_page(WebKitWebView* view) {
    static WebKitWebView* watched = nullptr;
    if (!view || view == watched) return;
    watched = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_page_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), nullptr);
}

void install_page_channel(WebKitUserContentManager* manager, DesktopApp& app, PageChannelOptions options) {
    std::vector<std::pair<std::string, std::string>> call_queues;
    for (const auto& entry : app.commands().entries())
        if (entry.queue != commands::Queue::disk)
            call_queues.emplace_back(entry.name, commands::queue_name(entry.queue));
    const EmbeddedAsset* asset = find_asset(embedded_assets(), injected_script_path);
    Result<std::string> script_template =
        asset ? decompress_asset(*asset) : Result<std::string>(fail("the page's bridge script is not built in"));
    auto made = script_template ? make_injected_script(*script_template, {.link_click_rule = options.link_click_rule,
                                                                          .large_payload_bytes = large_payload_bytes,
                                                                          .part_call = part_call,
                                                                          .call_queues = call_queues,
                                                                          .write_calls = app.commands().disk_writes()})
                                : Result<InjectedScript>(std::unexpected(script_template.error()));
    if (!made) {
        // Without its injected script the page cannot call, and without a token that
        // cannot be guessed any frame could: the program does not start
        // rather than run so.
        std::fprintf(stderr, "brivanta cannot start: %s\n", made.error().message().c_str());
        std::exit(EXIT_FAILURE);
    }
    channel_token() = std::move(made->token);
    // BRIVANTA_TEST_REPLY_FAULT: "{command}" or "{command}:{n}", the nth call
    // of the command (the first by default).
    if (const char* fault = options.automation ? std::getenv("BRIVANTA_TEST_REPLY_FAULT") : nullptr) {
        const std::string_view text = fault;
        const std::size_t colon = text.find(':');
        const int nth = colon == std::string_view::npos ? 1 : std::atoi(fault + colon + 1);
        if (nth >= 1) {
            reply_fault().command = std::string(text.substr(0, colon));
            reply_fault().calls_before = nth - 1;
        }
    }

    const char* allow_list[] = {"app://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(made->source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    g_signal_connect(manager, "script-message-with-reply-received::brivanta", G_CALLBACK(on_message), &app);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);
}

}  // namespace brivanta::platform
