#include "platform/posted_call.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/unexpected_error.hpp"
#include "common/data_url.hpp"
#include "common/images/whole_picture.hpp"
#include "common/json.hpp"
#include "common/percent_encoding.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/page_channel.hpp"
#include "platform/page_owned.hpp"

namespace brivanta::platform {
namespace {

// The body is handed to WebKit as it stands: the bytes are the string's own,
// released with it once WebKit has read them.
void respond_body(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
                  const char* content_type, const char* outcome = nullptr) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (outcome) soup_message_headers_append(headers, outcome_header, outcome);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void respond_text(WebKitURISchemeRequest* request, int status, const char* reason, std::string text) {
    respond_body(request, status, reason, std::move(text), "text/plain; charset=utf-8");
}

void respond_answer(WebKitURISchemeRequest* request, commands::Answer answer) {
    respond_body(request, 200, "OK", std::move(answer.json), "application/json; charset=utf-8",
                 answer.ok ? "resolved" : "rejected");
}

// The argument a body of picture bytes stands for (data_url_key_header).
struct PictureArgument {
    std::string key;
    std::string media_type;
    // The page declared more bytes than a picture may have (or sent them):
    // the body is not read, and the command refuses the picture.
    bool too_large = false;
};

// One posted call while its body is read; it holds the request.
struct PostedCall {
    GObjectPtr<WebKitURISchemeRequest> request;
    DesktopApp* app = nullptr;
    std::string name;
    std::optional<PictureArgument> picture;
    GObjectPtr<GOutputStream> body;
};

// A posted call's request while its command runs, held on the main thread
// only (page_owned.hpp). One dropped unanswered fails the request: its page
// has gone.
class OwedRequest {
public:
    explicit OwedRequest(GObjectPtr<WebKitURISchemeRequest> request) : m_request(std::move(request)) {}
    OwedRequest(OwedRequest&&) noexcept = default;
    OwedRequest& operator=(OwedRequest&&) = delete;
    ~OwedRequest() {
        if (!m_request.get()) return;
        g_autoptr(GError) error =
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the page that made the call has gone");
        webkit_uri_scheme_request_finish_error(m_request.get(), error);
    }

    void answer(commands::Answer answer) {
        GObjectPtr<WebKitURISchemeRequest> request = std::move(m_request);
        respond_answer(request.get(), std::move(answer));
    }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
};

PageOwned<OwedRequest>& owed_requests() {
    static PageOwned<OwedRequest> owed;
    return owed;
}

// The arguments' bytes, taken over from the stream that gathered them.
struct Body {
    std::unique_ptr<char, decltype(&g_free)> data{nullptr, g_free};
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

// The call goes to its queue like any other, with its body: the arguments'
// JSON, or the bytes of a picture that stand for one argument.
void hand_over(std::unique_ptr<PostedCall> call, std::shared_ptr<Body> body) {
    DesktopApp& app = *call->app;
    const std::uint64_t id = owed_requests().keep(OwedRequest(std::move(call->request)));
    // The queue the command table gives the call, as for a message call.
    CommandQueue& queue = app.queue_for(call->name);
    queue.post([&app, id, name = std::move(call->name), picture = std::move(call->picture), body] {
        // Whatever building the answer throws, the call is answered: a request
        // left unanswered holds every later disk call of the page.
        commands::Answer answer = commands::answer_or_reject(
            "the answer to " + name,
            [&] {
                commands::Answer routed;
                if (picture) {
                    const commands::AttachedPicture attached{picture->key, picture->media_type, as_bytes(body->view()),
                                                             picture->too_large};
                    routed = route_call(app.commands(), name, "{}", app, app, &attached);
                } else {
                    routed = route_call(app.commands(), name, body->view(), app, app);
                }
                throw_if_reply_fault(name);
                return routed;
            },
            [&](std::string text) { return commands::rejection(app.commands(), name, text); });
        app.main_context().post([id, answer = std::move(answer)]() mutable {
            if (auto owed = owed_requests().take(id)) owed->answer(std::move(answer));
        });
    });
}

// A picture's body grows up to the largest picture and no further: a larger
// one fails the write (G_IO_ERROR_NO_SPACE) instead of being kept whole. The
// stream grows to powers of two, and the limit is one, so every picture up to
// the limit fits.
static_assert(std::has_single_bit(images::max_picture_bytes));
gpointer grow_picture_body(gpointer data, gsize size) {
    return size > images::max_picture_bytes ? nullptr : g_realloc(data, size);
}

// The whole body has been read (GIO's worker threads did the reading).
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PostedCall> call(static_cast<PostedCall*>(data));
    g_autoptr(GError) error = nullptr;
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error) < 0) {
        if (!call->picture || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE)) {
            respond_text(call->request.get(), 400, "Bad Request",
                         std::string("cannot read the call: ") + error->message);
            return;
        }
        call->picture->too_large = true;
        call->body = {};
        hand_over(std::move(call), std::make_shared<Body>());
        return;
    }
    auto* memory = G_MEMORY_OUTPUT_STREAM(call->body.get());
    auto body = std::make_shared<Body>();
    body->size = g_memory_output_stream_get_data_size(memory);
    body->data.reset(static_cast<char*>(g_memory_output_stream_steal_data(memory)));
    call->body = {};
    hand_over(std::move(call), std::move(body));
}

// The picture's size as the page declared it (picture_size_header), when it
// says one.
std::optional<std::uint64_t> declared_picture_size(SoupMessageHeaders* headers) {
    const char* text = soup_message_headers_get_one(headers, picture_size_header);
    if (!text) return std::nullopt;
    std::uint64_t size = 0;
    const std::string_view digits(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return size;
}

void start_posted_call(WebKitURISchemeRequest* request, DesktopApp& app, std::string_view encoded_name) {
    // A name is a C string to the command table's callers: a NUL in it is
    // as malformed as a broken escape.
    std::optional<std::string> name = percent::decode_strict(encoded_name);
    if (!name || name->find('\0') != std::string::npos) {
        respond_text(request, 400, "Bad Request", "malformed call");
        return;
    }
    auto call = std::make_unique<PostedCall>();
    call->request = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    call->app = &app;
    call->name = std::move(*name);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    std::size_t room = 0;
    if (const char* key = headers ? soup_message_headers_get_one(headers, data_url_key_header) : nullptr) {
        const char* media_type = soup_message_headers_get_one(headers, media_type_header);
        call->picture = PictureArgument{key, media_type ? media_type : ""};
        if (!is_media_type(call->picture->media_type)) {
            respond_answer(request,
                           {false, json::quote("malformed call: not a media type: " + call->picture->media_type)});
            return;
        }
        // A picture declared too large is refused before a byte of it is
        // read; one declared within the limit gets its room at once.
        const std::optional<std::uint64_t> declared = declared_picture_size(headers);
        call->picture->too_large = declared && *declared > images::max_picture_bytes;
        if (call->picture->too_large) {
            hand_over(std::move(call), std::make_shared<Body>());
            return;
        }
        room = declared ? static_cast<std::size_t>(*declared) : 0;
    }
    call->body = GObjectPtr<GOutputStream>(
        call->picture ? g_memory_output_stream_new(room ? g_malloc(room) : nullptr, room, grow_picture_body, g_free)
                      : g_memory_output_stream_new_resizable());
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) body = g_memory_input_stream_new();
    GOutputStream* out = call->body.get();
    g_output_stream_splice_async(out, body,
                                 static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                       G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                 G_PRIORITY_DEFAULT, nullptr, on_body_read, call.release());
    g_object_unref(body);
}

}  // namespace

void forget_posted_calls() { owed_requests().drop_all(); }

void answer_posted_call(WebKitURISchemeRequest* request, DesktopApp& app) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* token = headers ? soup_message_headers_get_one(headers, token_header) : nullptr;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (!token || !is_channel_token(token) || !view || view != app.view() || !shows_application_page(view)) {
        respond_text(request, 403, "Forbidden", "calls are accepted from the application page only");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        respond_text(request, 405, "Method Not Allowed", "calls are posted");
        return;
    }
    watch_page(view);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    start_posted_call(request, app, path.substr(posted_call_path.size()));
}

}  // namespace brivanta::platform
