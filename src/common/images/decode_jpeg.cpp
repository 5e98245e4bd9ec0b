#include <algorithm>
#include <memory>

#include "common/images/codec_errors.hpp"
#include "common/images/decoders.hpp"

namespace brivanta::images::detail {
namespace {

// The libjpeg state lives on the heap behind one pointer set before setjmp,
// so that nothing after a longjmp depends on a local variable.
struct JpegReadState {
    jpeg_decompress_struct cinfo{};
    JpegErrorSink errors;
    bool created = false;
    Image image;
    std::vector<std::uint8_t> cmyk_row;

    ~JpegReadState() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// The largest DCT reduction 1/d (d = 1, 2, 4, 8) after which the picture
// still covers `target` in both directions. The reduced inverse DCT is a
// proper downscale of its own and costs almost nothing; the Lanczos3 pass
// that follows resamples the rest of the way.
unsigned dct_denominator(Size full, Size target) {
    if (target.width == 0 || target.height == 0) return 1;
    unsigned best = 1;
    for (unsigned d : {2u, 4u, 8u}) {
        const std::uint64_t width = (std::uint64_t{full.width} + d - 1) / d;
        const std::uint64_t height = (std::uint64_t{full.height} + d - 1) / d;
        if (width >= target.width && height >= target.height) best = d;
    }
    return best;
}

// Reads the header, checks the pixel bound and, unless only the size is
// wanted, the pixels (at the DCT reduction chosen for `reduce_toward`).
Result<Image> read_jpeg(ByteView bytes, Size reduce_toward, bool header_only) {
    auto state = std::make_unique<JpegReadState>();
    attach_error_sink(reinterpret_cast<j_common_ptr>(&state->cinfo), state->errors);
    if (setjmp(state->errors.jump)) return fail(state->errors.message);
    jpeg_create_decompress(&state->cinfo);
    state->created = true;
    jpeg_mem_src(&state->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&state->cinfo, TRUE);
    jpeg_decompress_struct& cinfo = state->cinfo;
    const Size full{cinfo.image_width, cinfo.image_height};
    TRY(check_pixel_bound(full));
    if (header_only) return Image{full.width, full.height, 3, {}};

    // CMYK cannot be converted to RGB by the library; it is read as CMYK and
    // converted below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = dct_denominator(full, reduce_toward);
    jpeg_calc_output_dimensions(&cinfo);
    TRY(check_memory_budget({cinfo.output_width, cinfo.output_height}, cmyk ? 4 : 3));
    // Progressive files keep every coefficient in the library's own buffers.
    cinfo.mem->max_memory_to_use = static_cast<long>(max_decode_bytes);
    jpeg_start_decompress(&cinfo);
    // Whatever ended during start-up belongs to the whole picture (the later
    // scans of a progressive file); only an end while rows are read leaves
    // rows without data.
    const bool ended_before_rows = state->errors.data_ended;

    // Rows are allocated as they are decoded: a file whose data ends early
    // costs only the rows it really holds.
    Image& image = state->image;
    image = Image{cinfo.output_width, cinfo.output_height, 3, {}};
    image.pixels.reserve(std::size_t{image.height} * image.stride());
    if (cmyk) state->cmyk_row.resize(std::size_t{cinfo.output_width} * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (state->errors.data_ended && !ended_before_rows) {
            // A truncated file keeps its declared size with the missing rows
            // grey, as long as the data covered half of it; less than that is
            // more made-up picture than real one (and a few hundred bytes can
            // declare 80 million pixels).
            if (std::uint64_t{cinfo.output_scanline} * 2 < cinfo.output_height)
                return fail("the data ends at row " + std::to_string(cinfo.output_scanline) + " of " +
                            std::to_string(cinfo.output_height));
            image.pixels.resize(std::size_t{image.height} * image.stride(), 128);
            jpeg_abort_decompress(&cinfo);
            return std::move(state->image);
        }
        const unsigned batch = std::min(16u, cinfo.output_height - cinfo.output_scanline);
        image.pixels.resize(std::size_t{cinfo.output_scanline + (cmyk ? 1 : batch)} * image.stride());
        if (!cmyk) {
            JSAMPROW rows[16];
            for (unsigned i = 0; i < batch; ++i) rows[i] = image.row(cinfo.output_scanline + i);
            jpeg_read_scanlines(&cinfo, rows, batch);
            continue;
        }
        JSAMPROW row = state->cmyk_row.data();
        std::uint8_t* out = image.row(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        // Files with CMYK samples are written by Adobe software with the
        // samples inverted (255 = no ink), so each channel times K gives RGB.
        for (std::uint32_t x = 0; x < cinfo.output_width; ++x) {
            const unsigned k = row[x * 4 + 3];
            for (unsigned c = 0; c < 3; ++c)
                out[x * 3 + c] = static_cast<std::uint8_t>((row[x * 4 + c] * k + 127) / 255);
        }
    }
    image.pixels.resize(std::size_t{image.height} * image.stride());
    jpeg_finish_decompress(&cinfo);
    return std::move(state->image);
}

}  // namespace

Result<Size> probe_jpeg(ByteView bytes) { return TRY(read_jpeg(bytes, {}, true)).size(); }

Result<Image> decode_jpeg(ByteView bytes, Size reduce_toward) { return read_jpeg(bytes, reduce_toward, false); }

}  // namespace brivanta::images::detail
