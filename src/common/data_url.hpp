#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "common/result.hpp"

// "data:" URLs as the page sends pictures: "data:", a header, the first ",",
// a payload. Two readers use them with different strictness:
//  - the catalog's image store takes a data URL only when every rule holds and
//    otherwise keeps the text as a plain picture address (no error): it calls
//    `split_data_url`, checks `base64` and its own list of media types, then
//    decodes `payload` with base64::decode and keeps the text on failure;
//  - the wallpaper import refuses anything else with the texts below:
//    it calls `parse_image_data_url`.
namespace brivanta {

// The refusal texts of `parse_image_data_url`, in the order its checks run.
namespace data_url_error {
inline constexpr std::string_view not_a_data_url = "image payload must be a data url";
inline constexpr std::string_view no_comma = "invalid image data url payload";
inline constexpr std::string_view not_base64 = "image data url must be base64 encoded";
inline constexpr std::string_view not_an_image_type = "image data url must use an image mime type";
// Followed by the Base64 decoder's own message.
inline constexpr std::string_view cannot_decode_prefix = "cannot decode image data url: ";
}  // namespace data_url_error

struct DataUrl {
    // The text between "data:" and the comma, without a final ";base64",
    // trimmed of Unicode white space and with ASCII letters lower-cased.
    // Parameters ("image/png;charset=x") stay part of it.
    std::string media_type;
    // The header ends with ";base64", matched with its exact case.
    bool base64 = false;
    // Everything after the first comma: a view into the text given to
    // `split_data_url`, which must outlive it.
    std::string_view payload;
};

// Splits `text` (trimmed of Unicode white space first) when it starts with
// "data:" (exact case) and has a comma; nothing otherwise.
std::optional<DataUrl> split_data_url(std::string_view text);

// The wallpaper rule: a Base64 data URL of a media type beginning with
// "image/", decoded strictly. Only the beginning of the type is checked; the
// content decides the format later. An empty payload gives zero bytes.
// Errors: the `data_url_error` texts in the order listed there.
Result<Bytes> parse_image_data_url(std::string_view text);

// Whether `text` is a media type "type/subtype" of token characters, with
// no parameters.
bool is_media_type(std::string_view text);

// "data:<media type>;base64,<payload in Base64>": the data URL a page writes
// for the bytes. Nothing when the media type is not one (is_media_type).
std::optional<std::string> data_url_text(std::string_view media_type, ByteView payload);

}  // namespace brivanta
