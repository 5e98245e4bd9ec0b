#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.hpp"
#include "common/images/image.hpp"
#include "common/result.hpp"

// Decoding pictures from memory. The format comes from the content (its
// leading magic bytes), never from a declared type or a file name.
namespace brivanta::images {

enum class ImageFormat { png, jpeg, gif, webp, bmp };

std::string_view format_name(ImageFormat format);  // "png", "jpeg", ...

// The format whose signature starts `bytes`, or nothing.
std::optional<ImageFormat> detect_format(ByteView bytes);

// Pictures above these bounds are refused from their header, before any
// pixel memory is allocated: a small file can declare an enormous picture.
inline constexpr std::uint64_t max_pixels = 100'000'000;
inline constexpr std::uint32_t max_side = 32768;

// Fails with "image is too large: {w} x {h} pixels (the limit is 100000000
// pixels and 32768 on each side)" above the bounds.
Status check_pixel_bound(Size size);

// Memory is bounded too, per picture: the decoded pixels and one working copy
// of them (a conversion, a crop) must fit in this budget. A picture within the
// pixel bound can still exceed it (10000 x 10000 RGBA needs 763 MiB).
inline constexpr std::uint64_t max_decode_bytes = 512ull << 20;

// Fails with "image is too large: {w} x {h} pixels need {n} MiB to decode
// (the limit is 512 MiB)" when the picture and its copy exceed the budget.
Status check_memory_budget(Size size, std::uint32_t channels);

struct ImageInfo {
    ImageFormat format = ImageFormat::png;
    Size size;  // for GIF the declared logical screen; decoding keeps only what the first frame reaches
};

// Reads only the header: format and size, with the pixel bound checked.
Result<ImageInfo> probe_image(ByteView bytes);

struct DecodeOptions {
    // The size the caller will resample the picture to, when known. A JPEG
    // may then be decoded at 1/2, 1/4 or 1/8 scale (the DCT does the
    // reduction almost for free) as long as the decoded picture still
    // covers this size in both directions; the Lanczos3 pass that follows
    // resamples the rest of the way. Zero means full size.
    Size reduce_toward;
};

// Decodes PNG, JPEG, GIF (first frame, on its logical screen as far as the
// frame reaches), WebP (first frame) and BMP into RGB or RGBA. RGBA comes from files that declare
// transparency (an alpha channel, a transparent palette entry or colour key,
// a bitmap alpha mask) and from every GIF; an RGB result is always opaque,
// an RGBA one may still be (see has_translucent_pixel). Grey becomes RGB,
// 16-bit samples are reduced to 8. No orientation tag or colour profile is
// applied.
// Errors: "unsupported image format", the pixel bound's text, or the
// format's name followed by the codec's message ("png: ...", "jpeg: ...").
Result<Image> decode_image(ByteView bytes, DecodeOptions options = {});

}  // namespace brivanta::images
