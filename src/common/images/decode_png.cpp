#include <cstring>
#include <memory>

#include "common/images/codec_errors.hpp"
#include "common/images/decoders.hpp"

namespace brivanta::images::detail {
namespace {

// Everything the libpng callbacks touch lives on the heap behind one pointer
// that is set before setjmp: after a longjmp no local variable of the
// decoding function is relied on, only this state.
struct PngReadState {
    ByteView bytes;
    std::size_t offset = 0;
    PngErrorSink errors;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Image image;
    std::vector<png_bytep> rows;

    ~PngReadState() { png_destroy_read_struct(&png, &info, nullptr); }
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (state->bytes.size() - state->offset < length) png_error(png, "unexpected end of data");
    std::memcpy(out, state->bytes.data() + state->offset, length);
    state->offset += length;
}

std::uint32_t big_endian_32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

Result<Size> probe_png(ByteView bytes) {
    // The signature is followed by the IHDR chunk: length 13, "IHDR", width, height.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return fail("missing IHDR header");
    const Size size{big_endian_32(bytes.data() + 16), big_endian_32(bytes.data() + 20)};
    TRY(check_pixel_bound(size));
    return size;
}

Result<Image> decode_png(ByteView bytes) {
    TRY(probe_png(bytes));
    auto state = std::make_unique<PngReadState>();
    state->bytes = bytes;
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state->errors, on_png_error, on_png_warning);
    if (!state->png) return fail("cannot create decoder");
    state->info = png_create_info_struct(state->png);
    if (!state->info) return fail("cannot create decoder");
    if (setjmp(png_jmpbuf(state->png))) return fail(state->errors.message);

    png_set_read_fn(state->png, state.get(), read_bytes);
    png_read_info(state->png, state->info);
    const png_uint_32 width = png_get_image_width(state->png, state->info);
    const png_uint_32 height = png_get_image_height(state->png, state->info);
    const int color_type = png_get_color_type(state->png, state->info);
    const int bit_depth = png_get_bit_depth(state->png, state->info);

    // Everything becomes 8-bit RGB or RGBA; the samples are taken as stored,
    // with no gamma or colour-profile conversion.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state->png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(state->png);
    if (png_get_valid(state->png, state->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(state->png);
    if (bit_depth == 16) png_set_strip_16(state->png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(state->png);
    png_set_interlace_handling(state->png);
    png_read_update_info(state->png, state->info);

    const png_byte channels = png_get_channels(state->png, state->info);
    if (channels != 3 && channels != 4) return fail("unexpected channel count after conversion");
    if (auto budget = check_memory_budget({width, height}, channels); !budget) return fail(budget.error());
    state->image = make_image({width, height}, channels);
    state->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->image.row(y);
    png_read_image(state->png, state->rows.data());
    // The chunks after the pixels (text, time) are not needed, so a damaged
    // tail does not refuse an otherwise complete picture.
    return std::move(state->image);
}

}  // namespace brivanta::images::detail
