/*
 * Fetches a picture over HTTP, checks the answer's status, then its body, then its leading bytes,
 * and only then touches the disk. The detected format decides only whether the picture is
 * accepted; the media type in the data URL and the file extension both come from the Content-Type
 * header. A failure at any step, the file write included, fails the whole call.
 */
#include "auth/avatar.hpp"

#include "app/user_root.hpp"
#include "auth/http_request.hpp"
#include "common/base64.hpp"
#include "common/file_io.hpp"
#include "common/images/decode.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"

namespace brivanta::auth {

std::string avatar_media_type(const std::optional<std::string>& content_type) {
    if (!content_type) return "image/jpeg";
    for (unsigned char c : *content_type)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return "image/jpeg";
    std::string_view value = *content_type;
    // Without a ";" find gives npos and substr keeps the whole value; "image/png; q=1" becomes
    // "image/png".
    value = value.substr(0, value.find(';'));
    return std::string(text::trim_unicode_space(value));
}

std::string_view avatar_extension(std::string_view media_type) {
    if (media_type == "image/webp") return "webp";
    if (media_type == "image/png") return "png";
    if (media_type == "image/gif") return "gif";
    return "jpg";
}

Result<std::string> download_avatar(const App& app, const AccountSettings& settings, std::string_view url) {
    HttpRequest request;
    request.url = std::string(url);
    request.answer_timeout = settings.avatar_answer_timeout;
    request.body_timeout = settings.avatar_body_timeout;
    request.max_body = max_avatar_bytes;
    request.protocols = "http,https";
    request.max_redirects = 5;
    HttpResponse response = TRY_WITH(perform_http_request(request), "avatar download failed: ");
    if (response.status < 200 || response.status > 299)
        return fail("avatar download error " + std::to_string(response.status));
    // The request counts as a success once the final headers are in, so a body that broke off,
    // timed out or passed max_body shows up only here.
    if (response.body_error) return fail("cannot read avatar bytes: " + *response.body_error);

    const std::string& bytes = response.body;
    auto format = images::detect_format(as_bytes(bytes));
    if (!format || *format == images::ImageFormat::bmp)
        return fail("avatar is not a picture: only PNG, JPEG, GIF and WebP are accepted");

    std::string media_type = avatar_media_type(response.content_type);
    std::filesystem::path root =
        TRY(resolve_user_root(app, "cannot resolve app config dir: no per-user folder is known"));
    std::filesystem::path folder = root / "avatars";
    TRY_WITH(files::create_directories(folder), "cannot create avatars dir: ");
    // Named by content: the same bytes under the same media type land on the same path.
    std::filesystem::path file =
        folder / (sha256_hex(as_bytes(bytes)) + "." + std::string(avatar_extension(media_type)));
    TRY_WITH(files::write_file(file, bytes), "cannot write avatar: ");
    return "data:" + media_type + ";base64," + base64::encode(as_bytes(bytes));
}

}  // namespace brivanta::auth
