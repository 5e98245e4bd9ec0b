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

// Opens the decoder on `bytes` and reads the header; the pixel bound is
// checked before anything is allocated for the picture.
Result<Size> read_header(JpegReadState& state, ByteView bytes) {
    attach_error_sink(reinterpret_cast<j_common_ptr>(&state.cinfo), state.errors);
    jpeg_create_decompress(&state.cinfo);
    state.created = true;
    jpeg_mem_src(&state.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&state.cinfo, TRUE);
    const Size full{state.cinfo.image_width, state.cinfo.image_height};
    TRY(check_pixel_bound(full));
    return full;
}

// The rows a truncated file no longer holds are grey.
void fill_grey(jpeg_decompress_struct& cinfo, JpegRowSink& sink, std::uint32_t from) {
    for (std::uint32_t y = from; y < cinfo.output_height;) {
        const std::uint32_t count = std::min(16u, cinfo.output_height - y);
        std::fill_n(sink.room(y, count), std::size_t{count} * cinfo.output_width * 3, std::uint8_t{128});
        sink.filled(y, count);
        y += count;
    }
}

// Decodes the pixels (at the DCT reduction chosen for `reduce_toward`) into
// `sink`, in batches of rows from top to bottom.
Status read_rows(JpegReadState& state, Size full, Size reduce_toward, JpegRowSink& sink) {
    jpeg_decompress_struct& cinfo = state.cinfo;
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
    const bool ended_before_rows = state.errors.data_ended;

    sink.start({cinfo.output_width, cinfo.output_height});
    if (cmyk) state.cmyk_row.resize(std::size_t{cinfo.output_width} * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::uint32_t y = cinfo.output_scanline;
        if (state.errors.data_ended && !ended_before_rows) {
            // A truncated file keeps its declared size with the missing rows
            // grey, as long as the data covered half of it; less than that is
            // more made-up picture than real one (and a few hundred bytes can
            // declare 80 million pixels).
            if (std::uint64_t{y} * 2 < cinfo.output_height)
                return fail("the data ends at row " + std::to_string(y) + " of " + std::to_string(cinfo.output_height));
            fill_grey(cinfo, sink, y);
            jpeg_abort_decompress(&cinfo);
            return {};
        }
        if (!cmyk) {
            const unsigned batch = std::min(16u, cinfo.output_height - y);
            std::uint8_t* room = sink.room(y, batch);
            JSAMPROW rows[16];
            for (unsigned i = 0; i < batch; ++i) rows[i] = room + std::size_t{i} * cinfo.output_width * 3;
            const unsigned read = jpeg_read_scanlines(&cinfo, rows, batch);
            sink.filled(y, read);
            continue;
        }
        JSAMPROW row = state.cmyk_row.data();
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        // Files with CMYK samples are written by Adobe software with the
        // samples inverted (255 = no ink), so each channel times K gives RGB.
        std::uint8_t* out = sink.room(y, 1);
        for (std::uint32_t x = 0; x < cinfo.output_width; ++x) {
            const unsigned k = row[x * 4 + 3];
            for (unsigned c = 0; c < 3; ++c)
                out[x * 3 + c] = static_cast<std::uint8_t>((row[x * 4 + c] * k + 127) / 255);
        }
        sink.filled(y, 1);
    }
    // Rows the library never gave (it cannot suspend on data in memory, so
    // this is a guard) are grey too: the sink always gets every row.
    if (cinfo.output_scanline < cinfo.output_height) {
        fill_grey(cinfo, sink, cinfo.output_scanline);
        jpeg_abort_decompress(&cinfo);
        return {};
    }
    jpeg_finish_decompress(&cinfo);
    return {};
}

// The whole picture in memory. Rows are allocated as they are decoded: a
// file whose data ends early costs only the rows it really holds.
class WholeImage final : public JpegRowSink {
public:
    Image image;

    void start(Size size) override {
        image = Image{size.width, size.height, 3, {}};
        image.pixels.reserve(std::size_t{image.height} * image.stride());
    }
    std::uint8_t* room(std::uint32_t y, std::uint32_t count) override {
        image.pixels.resize(std::size_t{y + count} * image.stride());
        return image.row(y);
    }
    void filled(std::uint32_t y, std::uint32_t count) override {
        image.pixels.resize(std::size_t{y + count} * image.stride());
    }
};

}  // namespace

Result<Size> probe_jpeg(ByteView bytes) {
    auto state = std::make_unique<JpegReadState>();
    if (setjmp(state->errors.jump)) return fail(state->errors.message);
    return read_header(*state, bytes);
}

Status decode_jpeg_rows(ByteView bytes, Size reduce_toward, JpegRowSink& sink) {
    auto state = std::make_unique<JpegReadState>();
    if (setjmp(state->errors.jump)) return fail(state->errors.message);
    const Size full = TRY(read_header(*state, bytes));
    return read_rows(*state, full, reduce_toward, sink);
}

Result<Image> decode_jpeg(ByteView bytes, Size reduce_toward) {
    WholeImage sink;
    TRY(decode_jpeg_rows(bytes, reduce_toward, sink));
    return std::move(sink.image);
}

}  // namespace brivanta::images::detail
