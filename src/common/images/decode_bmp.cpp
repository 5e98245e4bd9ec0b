#include <algorithm>
#include <bit>
#include <cstring>

#include "common/images/decoders.hpp"

// Windows and OS/2 bitmaps: 1, 4 and 8-bit palettes, 16, 24 and 32-bit
// direct colour, uncompressed, run-length encoded (8 and 4-bit) or with
// bit-field masks, rows bottom-up or top-down. Bitmaps that embed a JPEG or
// PNG stream are refused.
namespace brivanta::images::detail {
namespace {

constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_rle8 = 1;
constexpr std::uint32_t bi_rle4 = 2;
constexpr std::uint32_t bi_bitfields = 3;
constexpr std::uint32_t bi_alphabitfields = 6;

std::uint32_t u16_at(ByteView b, std::size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8); }
std::uint32_t u32_at(ByteView b, std::size_t at) { return u16_at(b, at) | (u16_at(b, at + 2) << 16); }

struct Header {
    std::uint32_t pixel_offset = 0;
    std::uint32_t header_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    std::uint32_t bit_count = 0;
    std::uint32_t compression = bi_rgb;
    std::uint32_t colours_used = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    std::size_t palette_offset = 0;
    std::size_t palette_entry_size = 4;
};

Result<Header> read_header(ByteView bytes) {
    if (bytes.size() < 26) return fail("truncated header");
    Header h;
    h.pixel_offset = u32_at(bytes, 10);
    h.header_size = u32_at(bytes, 14);
    const std::size_t info = 14;
    if (h.header_size == 12) {
        // OS/2 1.x core header: 16-bit sizes, 3-byte palette entries.
        h.width = u16_at(bytes, info + 4);
        h.height = u16_at(bytes, info + 6);
        h.bit_count = u16_at(bytes, info + 10);
        h.palette_entry_size = 3;
    } else if (h.header_size == 40 || h.header_size == 52 || h.header_size == 56 || h.header_size == 64 ||
               h.header_size == 108 || h.header_size == 124) {
        if (bytes.size() < info + h.header_size) return fail("truncated header");
        const auto width = static_cast<std::int32_t>(u32_at(bytes, info + 4));
        const auto height = static_cast<std::int32_t>(u32_at(bytes, info + 8));
        if (width < 0) return fail("negative width");
        h.width = static_cast<std::uint32_t>(width);
        h.top_down = height < 0;
        h.height = static_cast<std::uint32_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
        h.bit_count = u16_at(bytes, info + 14);
        h.compression = u32_at(bytes, info + 16);
        h.colours_used = u32_at(bytes, info + 32);
        // OS/2 2.x numbers its compressions differently and has no masks.
        if (h.header_size == 64 && h.compression != bi_rgb) return fail("unsupported OS/2 compression");
    } else {
        return fail("unsupported header size " + std::to_string(h.header_size));
    }
    h.palette_offset = info + h.header_size;

    if (h.compression == bi_bitfields || h.compression == bi_alphabitfields) {
        if (h.bit_count != 16 && h.bit_count != 32) return fail("bit fields need 16 or 32 bits per pixel");
        const std::size_t mask_count = h.compression == bi_alphabitfields || h.header_size >= 56 ? 4 : 3;
        // A 40-byte header is followed by the masks; larger headers hold them.
        const std::size_t at = h.header_size == 40 ? h.palette_offset : info + 40;
        if (bytes.size() < at + mask_count * 4) return fail("truncated bit fields");
        for (std::size_t i = 0; i < mask_count; ++i) h.masks[i] = u32_at(bytes, at + i * 4);
        if (h.header_size == 40) h.palette_offset += mask_count * 4;
    } else if (h.compression == bi_rgb) {
        if (h.bit_count == 16) {
            h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f;
        } else if (h.bit_count == 32) {
            // Uncompressed 32-bit pixels carry an unused fourth byte.
            h.masks[0] = 0x00ff0000, h.masks[1] = 0x0000ff00, h.masks[2] = 0x000000ff;
        } else if (h.bit_count != 1 && h.bit_count != 4 && h.bit_count != 8 && h.bit_count != 24) {
            return fail("unsupported bit count " + std::to_string(h.bit_count));
        }
    } else if ((h.compression == bi_rle8 && h.bit_count == 8) || (h.compression == bi_rle4 && h.bit_count == 4)) {
        if (h.top_down) return fail("run-length bitmaps cannot be stored top-down");
    } else {
        return fail("unsupported compression " + std::to_string(h.compression));
    }
    return h;
}

// Expands RLE8 or RLE4 data into one palette index per pixel, rows from the
// bottom up as stored. Pixels the data skips keep index 0.
Result<std::vector<std::uint8_t>> expand_run_lengths(ByteView data, const Header& h) {
    std::vector<std::uint8_t> indices(std::size_t{h.width} * h.height, 0);
    const bool four = h.compression == bi_rle4;
    std::uint64_t x = 0, y = 0;
    const auto put = [&](std::uint8_t index) {
        if (x < h.width && y < h.height) indices[y * h.width + x] = index;
        ++x;
    };
    std::size_t at = 0;
    while (at + 1 < data.size() && y < h.height) {
        const std::uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {  // a run: one index, or two alternating nibbles
            for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {  // end of line
            x = 0, ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and up
            if (at + 1 >= data.size()) return fail("truncated run-length data");
            x += data[at], y += data[at + 1];
            at += 2;
        } else {  // `value` literal indices, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > data.size()) return fail("truncated run-length data");
            for (unsigned i = 0; i < value; ++i) put(four ? (i % 2 ? data[at + i / 2] & 15 : data[at + i / 2] >> 4) : data[at + i]);
            at += (bytes + 1) / 2 * 2;
        }
    }
    return indices;
}

// Extracts one channel through its mask and scales it to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (!max) return 0;
        const std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    }
};

}  // namespace

Result<Size> probe_bmp(ByteView bytes) {
    const Header h = TRY(read_header(bytes));
    const Size size{h.width, h.height};
    TRY(check_pixel_bound(size));
    return size;
}

Result<Image> decode_bmp(ByteView bytes) {
    const Header h = TRY(read_header(bytes));
    const Size size{h.width, h.height};
    TRY(check_pixel_bound(size));

    const bool run_lengths = h.compression == bi_rle8 || h.compression == bi_rle4;
    const std::uint64_t row_bytes = (std::uint64_t{h.width} * h.bit_count + 31) / 32 * 4;
    if (h.pixel_offset > bytes.size() || (!run_lengths && row_bytes * h.height > bytes.size() - h.pixel_offset)) {
        return fail("truncated pixel data");
    }

    std::vector<std::uint8_t> palette;  // RGB triples
    if (h.bit_count <= 8) {
        const std::uint32_t most = 1u << h.bit_count;
        const std::uint32_t count = h.colours_used && h.colours_used < most ? h.colours_used : most;
        const std::size_t available = h.pixel_offset > h.palette_offset ? (h.pixel_offset - h.palette_offset) / h.palette_entry_size : 0;
        const std::size_t entries = std::min<std::size_t>(count, available);
        if (entries == 0) return fail("missing colour table");
        palette.resize(std::size_t{most} * 3, 0);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* entry = bytes.data() + h.palette_offset + i * h.palette_entry_size;
            palette[i * 3] = entry[2];
            palette[i * 3 + 1] = entry[1];
            palette[i * 3 + 2] = entry[0];
        }
    }

    if (run_lengths) {
        const std::vector<std::uint8_t> indices = TRY(expand_run_lengths(bytes.subspan(h.pixel_offset), h));
        Image image = make_image(size, 3);
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* in = indices.data() + std::size_t{h.height - 1 - y} * h.width;
            std::uint8_t* out = image.row(y);
            for (std::uint32_t x = 0; x < h.width; ++x) std::memcpy(out + x * 3, &palette[in[x] * 3], 3);
        }
        return image;
    }

    const bool alpha = (h.bit_count == 16 || h.bit_count == 32) && h.masks[3] != 0;
    Image image = make_image(size, alpha ? 4 : 3);
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), opacity(h.masks[3]);
    for (std::uint32_t y = 0; y < h.height; ++y) {
        const std::uint8_t* in = bytes.data() + h.pixel_offset + row_bytes * (h.top_down ? y : h.height - 1 - y);
        std::uint8_t* out = image.row(y);
        for (std::uint32_t x = 0; x < h.width; ++x, out += image.channels) {
            switch (h.bit_count) {
                case 1:
                case 4:
                case 8: {
                    const std::uint32_t per_byte = 8 / h.bit_count;
                    const std::uint32_t shift = 8 - h.bit_count * (x % per_byte + 1);
                    const std::uint32_t index = (in[x / per_byte] >> shift) & ((1u << h.bit_count) - 1);
                    std::memcpy(out, &palette[index * 3], 3);
                    break;
                }
                case 24:
                    out[0] = in[x * 3 + 2], out[1] = in[x * 3 + 1], out[2] = in[x * 3];
                    break;
                default: {
                    const std::uint32_t pixel = h.bit_count == 16 ? u16_at({in, row_bytes}, x * 2) : u32_at({in, row_bytes}, x * 4);
                    out[0] = red(pixel), out[1] = green(pixel), out[2] = blue(pixel);
                    if (alpha) out[3] = opacity(pixel);
                }
            }
        }
    }
    return image;
}

}  // namespace brivanta::images::detail
