#include "common/images/decoders.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// Windows and OS/2 bitmaps through stb_image: 1, 4 and 8-bit palettes, 16,
// 24 and 32-bit direct colour, uncompressed or with bit-field masks, rows
// bottom-up or top-down. Run-length encoded bitmaps are refused: they are
// rare, and a few bytes of runs can declare a picture of any size.
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace brivanta::images::detail {
namespace {

constexpr std::uint32_t bi_rle8 = 1;
constexpr std::uint32_t bi_rle4 = 2;

std::uint32_t u32_at(ByteView b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

// The compression field of a Windows header, or 0 for the OS/2 core header.
std::uint32_t compression(ByteView bytes) {
    if (bytes.size() < 34 || u32_at(bytes, 14) == 12) return 0;
    return u32_at(bytes, 30);
}

std::uint32_t u16_at(ByteView b, std::size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8); }

// The library reads bytes past the end of the file as zeros, so a few bytes
// of header can declare a picture of millions of black pixels. As with a cut
// JPEG, the rows must be there for at least half of the declared height (a
// file cut short after that keeps its size, its last rows black).
Status check_rows_present(ByteView bytes, Size size) {
    if (bytes.size() < 30) return {};
    const std::uint32_t header = u32_at(bytes, 14);
    const std::uint32_t bits_per_pixel = header == 12 ? u16_at(bytes, 24) : u16_at(bytes, 28);
    const std::uint64_t stride = (std::uint64_t{size.width} * bits_per_pixel + 31) / 32 * 4;
    if (stride == 0) return {};
    // The rows start at the header's offset; one that points into the
    // headers is read as pointing just past them.
    const std::uint64_t start = std::max<std::uint64_t>(u32_at(bytes, 10), std::uint64_t{14} + header);
    const std::uint64_t present = bytes.size() > start ? bytes.size() - start : 0;
    if (present * 2 < stride * size.height)
        return fail("the data ends at row " + std::to_string(present / stride) + " of " + std::to_string(size.height));
    return {};
}

struct ImageInfo {
    Size size;
    int channels = 3;
};

Result<ImageInfo> read_info(ByteView bytes) {
    if (const std::uint32_t kind = compression(bytes); kind == bi_rle8 || kind == bi_rle4)
        return fail("unsupported compression " + std::to_string(kind));
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels)) {
        const char* reason = stbi_failure_reason();
        return fail(reason ? reason : "cannot read the header");
    }
    // The header gives a top-down bitmap a negative height.
    ImageInfo info{{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height))},
                   channels == 4 ? 4 : 3};
    TRY(check_pixel_bound(info.size));
    return info;
}

}  // namespace

Result<Size> probe_bmp(ByteView bytes) {
    if (bytes.size() > 0x7fffffff) return fail("the file is too large");
    return TRY(read_info(bytes)).size;
}

Result<Image> decode_bmp(ByteView bytes) {
    if (bytes.size() > 0x7fffffff) return fail("the file is too large");
    const ImageInfo info = TRY(read_info(bytes));
    TRY(check_memory_budget(info.size, info.channels));
    TRY(check_rows_present(bytes, info.size));
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, info.channels),
        stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        return fail(reason ? reason : "cannot decode the picture");
    }
    // A header may declare a side of zero; such a file holds no picture.
    if (width <= 0 || height <= 0) return fail("bmp: the picture has no pixels");
    Image image = make_image({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)},
                             static_cast<std::uint32_t>(info.channels));
    std::memcpy(image.pixels.data(), pixels.get(), image.pixels.size());
    return image;
}

}  // namespace brivanta::images::detail
