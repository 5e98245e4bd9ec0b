/*
 * Answers the page's requests under the two custom schemes, "app" and "asset". An "app" request is
 * either a posted call, handed to answer_posted_call, or an embedded asset that is decompressed
 * and sent from memory. An "asset" request opens a file under the per-user root and streams it
 * from its descriptor, whole or as the byte range asked for. Both handlers end in respond_stream,
 * apart from posted calls. register_schemes ties the handlers to a web context and hands them
 * pointers to the application objects, which must live as long as the handlers can be called.
 */
#include "platform/schemes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "app/user_root.hpp"
#include "platform/content_type.hpp"
#include "platform/local_file.hpp"
#include "platform/posted_call.hpp"

namespace brivanta::platform {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A stream of `length` bytes of a file from `offset` on, read with pread on
// the descriptor it owns. WebKit reads it asynchronously (GIO runs the reads
// on its worker threads), so a large file never sits in memory whole and
// never holds the main thread.
struct FileRangeStream {
    // Must stay the first member: GObject treats a pointer to the instance and a pointer to its
    // parent as the same address, and the casts below rely on it.
    GInputStream parent;
    int fd;
    goffset offset;
    goffset remaining;
};
struct FileRangeStreamClass {
    GInputStreamClass parent_class;
};

// Generates file_range_stream_get_type and file_range_stream_parent_class, and calls the
// class_init and init functions below by their exact names.
G_DEFINE_TYPE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM)

gssize file_range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    auto* self = reinterpret_cast<FileRangeStream*>(stream);
    // Keeps the read inside the range even if the file goes on: with 100 bytes remaining and a
    // buffer of 4096, at most 100 are read.
    count = static_cast<gsize>(std::min<goffset>(static_cast<goffset>(count), self->remaining));
    if (count == 0) return 0;
    for (;;) {
        const ssize_t n = ::pread(self->fd, buffer, count, self->offset);
        // A signal interrupted the call before anything was read, so the same read is tried again
        // and not reported as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno), "%s", g_strerror(errno));
            return -1;
        }
        self->offset += n;
        self->remaining = n == 0 ? 0 : self->remaining - n;  // a file that shrank ends here
        return n;
    }
}

gboolean file_range_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = reinterpret_cast<FileRangeStream*>(stream);
    if (self->fd >= 0) ::close(self->fd);
    // Marks the descriptor as given up, so that finalize does not close the number a second time,
    // when it may already belong to another file.
    self->fd = -1;
    return TRUE;
}

// Closes the descriptor if the stream is dropped without having been closed. The parent's finalize
// comes last because it tears down the base part of the object.
void file_range_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<FileRangeStream*>(object);
    if (self->fd >= 0) ::close(self->fd);
    G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = file_range_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = file_range_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = file_range_stream_close;
}

// GObject hands over zeroed memory, and 0 is a valid descriptor. With -1, a stream that never got
// a file closes nothing.
void file_range_stream_init(FileRangeStream* self) { self->fd = -1; }

// Takes the descriptor over from `fd`; from here on the stream closes it. The caller owns the
// returned reference and has to drop it.
GInputStream* file_range_stream_new(UniqueFd fd, std::uint64_t offset, std::uint64_t length) {
    auto* self = static_cast<FileRangeStream*>(g_object_new(file_range_stream_get_type(), nullptr));
    self->fd = fd.release();
    self->offset = static_cast<goffset>(offset);
    self->remaining = static_cast<goffset>(length);
    return G_INPUT_STREAM(self);
}

// Finishes the request. `size` is announced as the length of the body, so it has to match what the
// stream delivers. The caller keeps its own reference to the stream and drops it afterwards, as
// the response holds another.
void respond_stream(WebKitURISchemeRequest* request, int status, const char* reason, GInputStream* stream,
                    std::uint64_t size, std::string_view content_type, const Headers& headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Sends a body held in memory. The bytes are copied into a buffer that GBytes owns, because WebKit
// may read the stream after this function has returned and `body` is gone. An empty body works
// too: the copy is then null with size 0.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
             std::string_view content_type, const Headers& headers) {
    gsize size = body.size();
    GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    respond_stream(request, status, reason, stream, size, content_type, headers);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The allow-origin header lets the page's script read the refusal and its reason even though the
// request crossed from one scheme to another.
void respond_refusal(WebKitURISchemeRequest* request, int status, const std::string& reason) {
    const char* phrase = status == 403 ? "Forbidden" : status == 400 ? "Bad Request" : "Not Found";
    respond(request, status, phrase, reason, "text/plain", {{"Access-Control-Allow-Origin", "*"}});
}

bool is_html(std::string_view content_type) { return content_type == "text/html"; }

// Handler data for the "app" scheme. Both pointers are borrowed; deleting this struct leaves what
// they point to alone.
struct AppSchemeData {
    const ApplicationContext* context;
    DesktopApp* app;
};

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    const auto& scheme = *static_cast<const AppSchemeData*>(data);
    const ApplicationContext& context = *scheme.context;
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // The slash belongs to the test: without it, a longer host that merely begins with the
    // application's origin would match as well.
    if (!uri.starts_with(std::string(app_origin) + "/")) {
        respond_refusal(request, 404, "unknown host");
        return;
    }
    // Comes before the asset lookup, which would otherwise treat the command's name as the path of
    // a file. The posted call's handler takes over answering the request.
    if (std::string_view(webkit_uri_scheme_request_get_path(request)).starts_with(posted_call_path)) {
        answer_posted_call(request, *scheme.app);
        return;
    }
    const EmbeddedAsset* asset = lookup_page_asset(context.assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        respond_refusal(request, 404, "asset not found");
        return;
    }
    auto bytes = decompress_asset(*asset);
    if (!bytes) {
        respond(request, 500, "Internal Server Error", bytes.error().message(), "text/plain", {});
        return;
    }
    std::string_view type = content_type_for(asset->path);
    Headers headers;
    // Tested on the bare type, before the charset is added below, since is_html compares the whole
    // text. The policy goes with HTML alone because it governs the document that loads the other
    // assets.
    if (is_html(type)) headers.emplace_back("Content-Security-Policy", page_content_security_policy);
    std::string full_type(type);
    if (type.starts_with("text/")) full_type += "; charset=utf-8";
    respond(request, 200, "OK", std::move(*bytes), full_type, headers);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& app = *static_cast<const App*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with("asset://localhost/")) {
        respond_refusal(request, 404, "unknown host");
        return;
    }
    // The scope is the per-user root as it resolves now: a root that moves
    // with APPDATA moves the scope with it.
    auto root = resolve_user_root(app, "no per-user folder");
    if (!root) {
        respond_refusal(request, 403, root.error().message());
        return;
    }
    // A failure brings its own status and reason, which are passed on to the page as they are.
    auto file = open_local_file(webkit_uri_scheme_request_get_path(request), *root);
    if (!file) {
        respond_refusal(request, file.error().status, file.error().reason);
        return;
    }
    // One size serves the range calculation and the Content-Range header, so the two agree even if
    // the file grows meanwhile.
    const std::uint64_t size = file->size;
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    // A request without a Range header is passed on as an absent value, so that one parser decides
    // between the whole file, a part and a refusal.
    RangeRequest range =
        parse_range_header(range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);

    std::string_view type = content_type_for(file->path.string());
    Headers headers{{"Accept-Ranges", "bytes"},
                    {"Access-Control-Allow-Origin", "*"},
                    {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length"}};
    // An SVG file can carry script; it is shown as a picture only, never
    // run, even when opened on its own.
    if (type == "image/svg+xml")
        headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                                                        "script-src 'none'; sandbox");
    if (range.kind == RangeRequest::Kind::Unsatisfiable) {
        headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        respond(request, 416, "Range Not Satisfiable", "", "text/plain", headers);
        return;
    }
    // The descriptor moves into the stream here, so `file` can no longer be read from. The
    // whole-file answer uses the range's start and length too, not just the partial one.
    GInputStream* stream = file_range_stream_new(std::move(file->fd), range.range.start, range.range.length);
    if (range.kind == RangeRequest::Kind::Partial) {
        // The last position is inclusive, hence the minus one: start 200 and length 300 in a file
        // of 1000 bytes give "bytes 200-499/1000".
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.start) + "-" +
                                                  std::to_string(range.range.start + range.range.length - 1) + "/" +
                                                  std::to_string(size));
        respond_stream(request, 206, "Partial Content", stream, range.range.length, type, headers);
    } else {
        respond_stream(request, 200, "OK", stream, range.range.length, type, headers);
    }
    // Drops this function's reference; the response holds its own while WebKit is still reading.
    g_object_unref(stream);
}

}  // namespace

// Has to run before the page is loaded in this context, as its address uses the "app" scheme.
// `app_context` and `app` are kept by address, not copied.
void register_schemes(WebKitWebContext* context, const ApplicationContext& app_context, DesktopApp& app) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "asset"}) {
        // Secure, so that the page is a secure context (crypto.randomUUID,
        // web storage); CORS-enabled, so that the page may fetch local files.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    // The context owns the AppSchemeData and frees it through the given function.
    webkit_web_context_register_uri_scheme(context, "app", serve_app, new AppSchemeData{&app_context, &app},
                                           [](gpointer data) { delete static_cast<AppSchemeData*>(data); });
    // The cast to App* matters: serve_asset turns the untyped pointer back into an App, and the
    // address of a base can differ from that of the whole DesktopApp. Nothing is freed, since the
    // application is only borrowed.
    webkit_web_context_register_uri_scheme(context, "asset", serve_asset, static_cast<App*>(&app), nullptr);
}

}  // namespace brivanta::platform
