/*
 * Takes "data:" URLs apart and builds them. split_data_url only separates the parts and judges
 * neither media type nor payload; parse_image_data_url adds the checks for pictures and decodes
 * the Base64. data_url_text goes the other way and accepts only a bare type/subtype.
 */
#include "common/data_url.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"

namespace brivanta {
namespace {

constexpr std::string_view scheme = "data:";
constexpr std::string_view base64_marker = ";base64";

// A token of a media type: letters, digits and the symbols a token allows.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit && std::string_view("!#$&^_.+-").find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::optional<DataUrl> split_data_url(std::string_view text) {
    // Also drops white space after the payload, so a final line break does not reach the strict
    // decoder.
    text = text::trim_unicode_space(text);
    if (!text.starts_with(scheme)) return std::nullopt;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view header = text.substr(scheme.size(), comma - scheme.size());
    DataUrl url;
    // Only the end counts: "image/png;charset=x;base64" leaves "image/png;charset=x" as the media
    // type.
    url.base64 = header.ends_with(base64_marker);
    if (url.base64) header.remove_suffix(base64_marker.size());
    url.media_type = text::ascii_lower(text::trim_unicode_space(header));
    url.payload = text.substr(comma + 1);
    return url;
}

Result<Bytes> parse_image_data_url(std::string_view text) {
    const std::string_view trimmed = text::trim_unicode_space(text);
    // Tested before splitting, so that an empty result from split_data_url can only mean a missing
    // comma.
    if (!trimmed.starts_with(scheme)) return fail(std::string(data_url_error::not_a_data_url));
    const auto url = split_data_url(trimmed);
    if (!url) return fail(std::string(data_url_error::no_comma));
    if (!url->base64) return fail(std::string(data_url_error::not_base64));
    if (!url->media_type.starts_with("image/")) return fail(std::string(data_url_error::not_an_image_type));
    return TRY_WITH(base64::decode(url->payload), data_url_error::cannot_decode_prefix);
}

bool is_media_type(std::string_view text) {
    // Splitting at the first slash is enough: "a/b/c" leaves "b/c", which is_token refuses because
    // of its slash.
    const std::size_t slash = text.find('/');
    return slash != std::string_view::npos && is_token(text.substr(0, slash)) && is_token(text.substr(slash + 1));
}

std::optional<std::string> data_url_text(std::string_view media_type, ByteView payload) {
    // Keeps commas and semicolons out of the header, so split_data_url finds the payload where it
    // was put.
    if (!is_media_type(media_type)) return std::nullopt;
    std::string out(scheme);
    out.append(media_type).append(base64_marker).append(",");
    out.append(base64::encode(payload));
    return out;
}

}  // namespace brivanta
