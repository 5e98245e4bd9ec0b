#include <libdeflate.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/images/encode.hpp"

// PNG files are written here rather than through libpng so that the deflate
// stream can come from libdeflate, which at the same level 9 compresses about
// twice as fast as zlib and slightly smaller; the chunk layout is simple.
namespace brivanta::images {
namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_chunk(Bytes& out, const char (&type)[5], ByteView data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the chunk type and its data.
    put_u32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Applies PNG filter `Type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) to one
// row and counts how often each residual byte occurs. One instantiation per
// filter keeps the inner loop free of branches.
template <int Type>
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t length, std::size_t bpp,
                std::uint8_t* out, std::uint32_t (&counts)[256]) {
    for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        int predicted = 0;
        if constexpr (Type == 1) predicted = left;
        if constexpr (Type == 2) predicted = above[i];
        if constexpr (Type == 3) predicted = (left + above[i]) / 2;
        if constexpr (Type == 4) predicted = paeth(left, above[i], i >= bpp ? above[i - bpp] : 0);
        const auto residual = static_cast<std::uint8_t>(row[i] - predicted);
        out[i] = residual;
        ++counts[residual];
    }
}

using RowFilter = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*,
                           std::uint32_t (&)[256]);
constexpr RowFilter row_filters[5] = {filter_row<0>, filter_row<1>, filter_row<2>, filter_row<3>, filter_row<4>};

// n * log2(n) for every count a row can hold, so that a row's cost is a sum of
// table entries.
std::vector<double> count_log_table(std::size_t length) {
    std::vector<double> table(length + 1, 0.0);
    for (std::size_t n = 2; n <= length; ++n) table[n] = static_cast<double>(n) * std::log2(static_cast<double>(n));
    return table;
}

// The bits an order-0 coder needs for a row of `length` bytes with these
// counts, less the constant length * log2(length): the lower, the fewer
// distinct residuals and the more often each repeats, which is what deflate
// codes short. The usual sum of residuals read as signed bytes misjudges rows
// of flat colour bands (a drawn figure on a transparent background), where
// Up leaves a few repeated values that are large but cheap to code.
double row_cost(const std::uint32_t (&counts)[256], const std::vector<double>& count_log) {
    double cost = 0;
    for (std::uint32_t count : counts) cost -= count_log[count];
    return cost;
}

}  // namespace

Result<Bytes> encode_png(const Image& image, PngCompression compression) {
    if (image.width == 0 || image.height == 0) return fail("cannot encode an empty picture");
    if (image.channels != 3 && image.channels != 4) return fail("unsupported channel count");
    const std::size_t stride = image.stride();
    const std::size_t bpp = image.channels;

    // Every row is stored after the filter whose residuals cost the fewest
    // bits (row_cost): the adaptive per-row choice.
    Bytes filtered((stride + 1) * image.height);
    const std::vector<std::uint8_t> zero_row(stride, 0);
    const std::vector<double> count_log = count_log_table(stride);
    std::array<std::vector<std::uint8_t>, 5> candidates;
    for (auto& candidate : candidates) candidate.resize(stride);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        const std::uint8_t* above = y > 0 ? image.row(y - 1) : zero_row.data();
        int best = 0;
        double best_cost = 0;
        for (int type = 0; type < 5; ++type) {
            std::uint32_t counts[256] = {};
            row_filters[type](row, above, stride, bpp, candidates[type].data(), counts);
            const double cost = row_cost(counts, count_log);
            if (type == 0 || cost < best_cost) best = type, best_cost = cost;
        }
        std::uint8_t* out = filtered.data() + y * (stride + 1);
        out[0] = static_cast<std::uint8_t>(best);
        std::memcpy(out + 1, candidates[best].data(), stride);
    }

    // Level 9 as the highest setting of the usual 1..9 scale; level 1 for
    // files that only pass through.
    const int level = compression == PngCompression::fast ? 1 : 9;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor) return fail("cannot create the deflate compressor");
    Bytes compressed(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    const std::size_t compressed_size = libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(),
                                                                 compressed.data(), compressed.size());
    if (compressed_size == 0) return fail("deflate compression failed");
    compressed.resize(compressed_size);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.reserve(compressed_size + 64);
    Bytes header;
    put_u32(header, image.width);
    put_u32(header, image.height);
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(image.channels == 4 ? 6 : 2), 0, 0, 0});
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", compressed);
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace brivanta::images
