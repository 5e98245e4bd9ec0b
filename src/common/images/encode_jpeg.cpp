/*
 * Encodes a picture as JPEG in memory, feeding libjpeg one row at a time. RGB rows are passed
 * straight from the picture, while RGBA rows are first packed into a reused three-byte row. A
 * libjpeg error after setjmp returns to that point and yields a failed result, and the state's
 * destructor releases the library's memory on either way out.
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

    ~JpegWriteState() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

}  // namespace

Result<Bytes> encode_jpeg(const Image& image, int quality) {
    if (image.width == 0 || image.height == 0) return fail("cannot encode an empty picture");
    if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        return fail("picture too large for jpeg");
    auto state = std::make_unique<JpegWriteState>();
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
    // The defaults depend on in_color_space, so it is set first; they also reset the quality
    // tables and coding options, so those are set afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    // Huffman tables fitted to the picture need its statistics first, so libjpeg holds the
    // coefficients of the whole picture before it writes the coded data.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    if (image.channels == 4) state->rgb_row.resize(std::size_t{image.width} * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint8_t* in = image.row(cinfo.next_scanline);
        JSAMPROW row = const_cast<JSAMPROW>(in);
        if (image.channels == 4) {
            std::uint8_t* rgb = state->rgb_row.data();
            for (std::uint32_t x = 0; x < image.width; ++x) {
                rgb[x * 3] = in[x * 4];
                rgb[x * 3 + 1] = in[x * 4 + 1];
                rgb[x * 3 + 2] = in[x * 4 + 2];
            }
            row = rgb;
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress. The bytes are copied because the
    // destructor frees the buffer.
    return Bytes(state->buffer, state->buffer + state->size);
}

}  // namespace brivanta::images
