#include "platform/schemes.hpp"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/user_root.hpp"
#include "platform/content_type.hpp"
#include "platform/local_file.hpp"

namespace brivanta::platform {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
             std::string_view content_type, const Headers& headers) {
    gsize size = body.size();
    GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(soup_headers, "Content-Type", type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void respond_refusal(WebKitURISchemeRequest* request, int status, const std::string& reason) {
    const char* phrase = status == 403 ? "Forbidden" : status == 400 ? "Bad Request" : "Not Found";
    respond(request, status, phrase, reason, "text/plain", {{"Access-Control-Allow-Origin", "*"}});
}

bool is_html(std::string_view content_type) {
    return content_type == "text/html";
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const ApplicationContext*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(std::string(app_origin) + "/")) {
        respond_refusal(request, 404, "unknown host");
        return;
    }
    const EmbeddedAsset* asset = lookup_page_asset(context.assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        respond_refusal(request, 404, "asset not found");
        return;
    }
    auto bytes = decompress_asset(*asset);
    if (!bytes) {
        respond(request, 500, "Internal Server Error", bytes.error(), "text/plain", {});
        return;
    }
    std::string_view type = content_type_for(asset->path);
    Headers headers;
    if (is_html(type)) headers.emplace_back("Content-Security-Policy", page_content_security_policy);
    std::string full_type(type);
    if (type.starts_with("text/")) full_type += "; charset=utf-8";
    respond(request, 200, "OK", std::move(*bytes), full_type, headers);
}

Result<std::string> read_slice(const std::filesystem::path& path, std::uint64_t start, std::uint64_t length) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("cannot open file");
    file.seekg(static_cast<std::streamoff>(start));
    std::string bytes(length, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    if (static_cast<std::uint64_t>(file.gcount()) != length) return fail("cannot read file");
    return bytes;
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
        respond_refusal(request, 403, root.error());
        return;
    }
    auto file = resolve_local_file(webkit_uri_scheme_request_get_path(request), *root);
    if (!file) {
        respond_refusal(request, file.error().status, file.error().reason);
        return;
    }

    std::error_code error;
    std::uint64_t size = std::filesystem::file_size(*file, error);
    if (error) {
        respond_refusal(request, 404, "no such file");
        return;
    }
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    RangeRequest range = parse_range_header(range_header ? std::optional<std::string_view>(range_header) : std::nullopt,
                                            size);

    std::string_view type = content_type_for(file->string());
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
    auto bytes = read_slice(*file, range.range.start, range.range.length);
    if (!bytes) {
        respond_refusal(request, 404, bytes.error());
        return;
    }
    if (range.kind == RangeRequest::Kind::Partial) {
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.start) + "-" +
                                                  std::to_string(range.range.start + range.range.length - 1) + "/" +
                                                  std::to_string(size));
        respond(request, 206, "Partial Content", std::move(*bytes), type, headers);
        return;
    }
    respond(request, 200, "OK", std::move(*bytes), type, headers);
}

}  // namespace

void register_schemes(WebKitWebContext* context, const ApplicationContext& app_context, const App& app) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "asset"}) {
        // Secure, so that the page is a secure context (crypto.randomUUID,
        // web storage); CORS-enabled, so that the page may fetch local files.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, "app", serve_app, const_cast<ApplicationContext*>(&app_context),
                                           nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", serve_asset, const_cast<App*>(&app), nullptr);
}

}  // namespace brivanta::platform
