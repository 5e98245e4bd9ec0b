#include "platform/posted_call.hpp"

#include <memory>
#include <string>

#include "platform/gobject_ptr.hpp"
#include "platform/page_bridge.hpp"

namespace brivanta::platform {
namespace {

void respond_text(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& body) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// One posted call between its arrival and its answer; it holds the request.
struct PostedCall {
    GObjectPtr<WebKitURISchemeRequest> request;
    DesktopApp* app = nullptr;
    std::string name;
    GObjectPtr<GOutputStream> body;
    std::string envelope;
};

void finish_on_main_thread(std::unique_ptr<PostedCall> call) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto& call = *static_cast<PostedCall*>(data);
            respond_text(call.request.get(), 200, "OK", call.envelope);
            return G_SOURCE_REMOVE;
        },
        call.release(), [](gpointer data) { delete static_cast<PostedCall*>(data); });
}

// The whole body has been read (on the main context, by GIO's worker
// threads): the call goes to the command thread like any other.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PostedCall> call(static_cast<PostedCall*>(data));
    GError* error = nullptr;
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error) < 0) {
        respond_text(call->request.get(), 400, "Bad Request", std::string("cannot read the call: ") + error->message);
        g_error_free(error);
        return;
    }
    auto* memory = G_MEMORY_OUTPUT_STREAM(call->body.get());
    std::string args(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                     g_memory_output_stream_get_data_size(memory));
    call->body = {};
    DesktopApp& app = *call->app;
    app.command_thread().post([call = std::shared_ptr<PostedCall>(std::move(call)), args = std::move(args)]() mutable {
        DesktopApp& app = *call->app;
        bridge::Answer answer = route_call(app.commands(), call->name, args, app, app);
        auto owned = std::make_unique<PostedCall>();
        owned->request = std::move(call->request);
        owned->envelope = (answer.ok ? "1" : "0") + answer.json;
        finish_on_main_thread(std::move(owned));
    });
}

}  // namespace

void answer_posted_call(WebKitURISchemeRequest* request, DesktopApp& app) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        respond_text(request, 405, "Method Not Allowed", "calls are posted");
        return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* token = headers ? soup_message_headers_get_one(headers, "X-Brivanta-Token") : nullptr;
    if (!token || !is_bridge_token(token)) {
        respond_text(request, 403, "Forbidden", "calls are accepted from the application page only");
        return;
    }
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    const std::string encoded(path.substr(std::string_view(posted_call_path).size()));
    char* name = g_uri_unescape_string(encoded.c_str(), nullptr);
    if (!name) {
        respond_text(request, 400, "Bad Request", "malformed call");
        return;
    }
    auto call = std::make_unique<PostedCall>();
    call->request = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    call->app = &app;
    call->name = name;
    g_free(name);
    call->body = GObjectPtr<GOutputStream>(g_memory_output_stream_new_resizable());
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) body = g_memory_input_stream_new();
    GOutputStream* out = call->body.get();
    g_output_stream_splice_async(out, body,
                                 static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                       G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                 G_PRIORITY_DEFAULT, nullptr, on_body_read, call.release());
    g_object_unref(body);
}

}  // namespace brivanta::platform
