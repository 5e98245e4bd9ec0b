/*
 * Chooses a codec by the leading bytes and hands the data to it. Probing and decoding take the
 * same path: detect the format, switch to that codec's function, and put the format's name before
 * any error it returns. Neither checks a size itself; the JPEG, GIF and BMP codecs call the two
 * bound checks once they know the dimensions, so a new codec has to do the same.
 */
#include "common/images/decode.hpp"

#include <cstring>

#include "common/images/decoders.hpp"

namespace brivanta::images {
namespace {

bool starts_with(ByteView bytes, std::string_view magic, std::size_t offset = 0) {
    // The length is compared first, so memcmp never reads past the end of short or empty input.
    return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

}  // namespace

Error detail::with_format(ImageFormat format, Error error) {
    // The bound's own text is clear on its own; codec messages get the format.
    if (error.kind() == ErrorKind::image_too_large) return error;
    return std::move(error).prefixed(std::string(format_name(format)) + ": ");
}

std::string_view format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpeg";
    case ImageFormat::gif: return "gif";
    case ImageFormat::webp: return "webp";
    case ImageFormat::bmp: return "bmp";
    }
    return "image";
}

std::optional<ImageFormat> detect_format(ByteView bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
    if (starts_with(bytes, "\xff\xd8\xff")) return ImageFormat::jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::gif;
    // RIFF is a container shared with other media such as WAV; bytes 4 to 7 hold a length, so the
    // type is looked for at offset 8.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return ImageFormat::webp;
    if (starts_with(bytes, "BM")) return ImageFormat::bmp;
    return std::nullopt;
}

Status check_pixel_bound(Size size) {
    // Both limits matter: 32768 x 3051 is 99,975,168 pixels and passes, while 32768 x 3052 is
    // 100,007,936 and fails. A side of zero passes, so codecs must handle empty pictures.
    if (size.width > max_side || size.height > max_side || std::uint64_t{size.width} * size.height > max_pixels) {
        return fail(ErrorKind::image_too_large, "image is too large: " + std::to_string(size.width) + " x " +
                                                    std::to_string(size.height) + " pixels (the limit is " +
                                                    std::to_string(max_pixels) + " pixels and " +
                                                    std::to_string(max_side) + " on each side)");
    }
    return {};
}

Status check_memory_budget(Size size, std::uint32_t channels) {
    // The factor 2 counts the working copy. 10000 x 10000 RGB comes to 600,000,000 bytes, reported
    // as 573 MiB because the division rounds up; a picture just over the budget is thus never said
    // to need 512.
    const std::uint64_t bytes = std::uint64_t{size.width} * size.height * channels * 2;
    if (bytes > max_decode_bytes) {
        return fail(ErrorKind::image_too_large,
                    "image is too large: " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                        " pixels need " + std::to_string((bytes + (1u << 20) - 1) >> 20) +
                        " MiB to decode (the limit is " + std::to_string(max_decode_bytes >> 20) + " MiB)");
    }
    return {};
}

Result<ImageInfo> probe_image(ByteView bytes) {
    const auto format = detect_format(bytes);
    if (!format) return fail("unsupported image format");
    // A placeholder failure, overwritten by the switch, which has a case for each format
    // detect_format can return.
    Result<Size> size = fail("");
    switch (*format) {
    case ImageFormat::png: size = detail::probe_png(bytes); break;
    case ImageFormat::jpeg: size = detail::probe_jpeg(bytes); break;
    case ImageFormat::gif: size = detail::probe_gif(bytes); break;
    case ImageFormat::webp: size = detail::probe_webp(bytes); break;
    case ImageFormat::bmp: size = detail::probe_bmp(bytes); break;
    }
    if (!size) return fail(detail::with_format(*format, std::move(size).error()));
    return ImageInfo{*format, *size};
}

Result<Image> decode_image(ByteView bytes, DecodeOptions options) {
    const auto format = detect_format(bytes);
    if (!format) return fail("unsupported image format");
    Result<Image> image = fail("");
    switch (*format) {
    case ImageFormat::png: image = detail::decode_png(bytes); break;
    // Only JPEG uses the hint; other formats come back at full size, so the caller must still
    // resample.
    case ImageFormat::jpeg: image = detail::decode_jpeg(bytes, options.reduce_toward); break;
    case ImageFormat::gif: image = detail::decode_gif(bytes); break;
    case ImageFormat::webp: image = detail::decode_webp(bytes); break;
    case ImageFormat::bmp: image = detail::decode_bmp(bytes); break;
    }
    if (!image) return fail(detail::with_format(*format, std::move(image).error()));
    return image;
}

}  // namespace brivanta::images
