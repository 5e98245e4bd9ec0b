#pragma once

// The check every picture passes before the program stores it, whichever road
// it came by: the same one the page makes when a file is chosen. The kind comes
// from the content, never from a declared type, and the picture's own
// structure must reach its end: a download that stopped half way is refused,
// although a tolerant decoder would show it with its missing rows grey.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "common/result.hpp"

namespace brivanta::images {

// The largest picture the program takes in: the page refuses a larger
// wallpaper file before reading it, and a card's picture is either a cut of
// at most 1440 pixels a side or a file as large as a wallpaper's.
inline constexpr std::size_t max_picture_bytes = std::size_t{32} << 20;
// The longest Base64 text of such a picture: a longer payload is refused
// before it is decoded.
inline constexpr std::size_t max_picture_base64 = (max_picture_bytes + 2) / 3 * 4;

// The refusals, in the page's own words.
namespace picture_refusal {
inline constexpr std::string_view not_a_picture =
    "This file is not a picture. Choose a PNG, JPEG, GIF, WebP or BMP file.";
inline constexpr std::string_view incomplete =
    "This picture is cut short: the file is incomplete. Choose the whole file.";
// "This picture is larger than 32 MB. Choose a smaller file."
std::string too_large();
}  // namespace picture_refusal

// The kinds of picture the program stores. The first five its codecs decode;
// AVIF and SVG are stored as received.
enum class PictureKind { png, jpeg, gif, webp, bmp, avif, svg };

// "image/png", "image/jpeg", ..., "image/svg+xml".
std::string_view picture_mime_type(PictureKind kind);
// "png", "jpg", "gif", "webp", "bmp", "avif", "svg".
std::string_view picture_extension(PictureKind kind);
// Whether the codecs can decode it (and so check that its data is a picture).
bool picture_decodes(PictureKind kind);

// The kind of `bytes` when they are a picture whose structure reaches its
// end: the PNG's IEND chunk, the JPEG's end-of-image marker after its first
// scan, the GIF's blocks up to its trailer, the WebP's and the BMP's declared
// length, the AVIF's boxes, the SVG's closed root element. Data after the end
// (some cameras append a video) is allowed. Nothing is decoded here.
// Errors: picture_refusal::too_large above max_picture_bytes,
// not_a_picture for empty bytes or a content of no known kind, incomplete
// for a picture cut short.
Result<PictureKind> check_whole_picture(ByteView bytes);

}  // namespace brivanta::images
