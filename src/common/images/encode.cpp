/*
 * Compresses an in-memory picture to JPEG or PNG bytes through libjpeg and libpng. Each encoder
 * refuses empty pictures, keeps the library's state on the heap and arms setjmp before it
 * configures and writes; a later library error jumps back there and becomes a failed result with
 * the recorded message. JPEG output lands in a buffer that libjpeg allocates and is copied out,
 * while PNG output is appended to a vector by a callback and moved out.
 */
#include "common/images/encode.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/images/codec_errors.hpp"

namespace brivanta::images {
namespace {

// As in the decoders, the library state lives on the heap behind one pointer
// set before setjmp, so nothing after a longjmp depends on a local variable.
struct JpegWriteState {
    jpeg_compress_struct cinfo{};
    detail::JpegErrorSink errors;
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> rgb_row;

    // jpeg_mem_dest has libjpeg allocate the output with malloc, hence free rather than delete;
    // jpeg_destroy_compress does not release that buffer.
    ~JpegWriteState() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    detail::PngErrorSink errors;
    Bytes out;
    std::vector<png_bytep> rows;

    ~PngWriteState() { png_destroy_write_struct(&png, &info); }
};

void write_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out.insert(state->out.end(), data, data + length);
}

// There is nothing to flush in a vector, but the callback is still needed: given a null one,
// libpng falls back to a default that treats the io pointer as a FILE.
void flush_png(png_structp) {}

}  // namespace

Result<Bytes> encode_jpeg(const Image& image, int quality) {
    if (image.width == 0 || image.height == 0) return fail("cannot encode an empty picture");
    if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) return fail("picture too large for jpeg");
    auto state = std::make_unique<JpegWriteState>();
    // jpeg_create_compress can already report an error, so the sink is attached and the jump
    // target armed before it.
    detail::attach_error_sink(reinterpret_cast<j_common_ptr>(&state->cinfo), state->errors);
    if (setjmp(state->errors.jump)) return fail(state->errors.message);

    jpeg_compress_struct& cinfo = state->cinfo;
    jpeg_create_compress(&cinfo);
    state->created = true;
    jpeg_mem_dest(&cinfo, &state->buffer, &state->size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    if (image.channels == 4) state->rgb_row.resize(std::size_t{image.width} * 3);
    // jpeg_write_scanlines advances next_scanline, which is why the loop has no step of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* in = image.row(cinfo.next_scanline);
        JSAMPROW row = const_cast<JSAMPROW>(in);
        if (image.channels == 4) {
            std::uint8_t* rgb = state->rgb_row.data();
            for (std::uint32_t x = 0; x < image.width; ++x) {
                // Pixel 1 moves from bytes 4, 5 and 6 of the RGBA row to bytes 3, 4 and 5; its
                // alpha at byte 7 is skipped.
                rgb[x * 3] = in[x * 4];
                rgb[x * 3 + 1] = in[x * 4 + 1];
                rgb[x * 3 + 2] = in[x * 4 + 2];
            }
            row = rgb;
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return Bytes(state->buffer, state->buffer + state->size);
}

Result<Bytes> encode_png(const Image& image) {
    if (image.width == 0 || image.height == 0) return fail("cannot encode an empty picture");
    auto state = std::make_unique<PngWriteState>();
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state->errors, detail::on_png_error, detail::on_png_warning);
    if (!state->png) return fail("cannot create encoder");
    state->info = png_create_info_struct(state->png);
    if (!state->info) return fail("cannot create encoder");
    if (setjmp(png_jmpbuf(state->png))) return fail(state->errors.message);

    png_set_write_fn(state->png, state.get(), write_png_bytes, flush_png);
    png_set_IHDR(state->png, state->info, image.width, image.height, 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(state->png, 9);
    // All five filters are tried on every row and the one with the smallest
    // sum of absolute differences is kept (libpng's adaptive choice).
    png_set_filter(state->png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    state->rows.resize(image.height);
    // The pointers refer to the caller's pixels without a copy; the cast only satisfies libpng's
    // signature, as writing does not change the rows.
    for (std::uint32_t y = 0; y < image.height; ++y) state->rows[y] = const_cast<png_bytep>(image.row(y));
    // Only a starting guess: 100 x 100 RGB reserves 15000 bytes, and the callback's inserts grow
    // the vector past that if needed.
    state->out.reserve(image.pixels.size() / 2);
    png_write_info(state->png, state->info);
    png_write_image(state->png, state->rows.data());
    png_write_end(state->png, nullptr);
    return std::move(state->out);
}

}  // namespace brivanta::images
