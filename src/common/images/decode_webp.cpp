/*
 * Turns WebP bytes into a size or an 8-bit picture. Both entry points start from the same header
 * parse and pixel bound, and decoding also checks the memory budget before it allocates the
 * result. A still picture is decoded by libwebp straight into the result's own pixels, as RGB or
 * RGBA according to its alpha flag, while an animation goes through the demuxer and has its first
 * frame copied out as RGBA.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "common/images/decoders.hpp"

namespace brivanta::images::detail {
namespace {

Result<WebPBitstreamFeatures> read_features(ByteView bytes) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK)
        return fail("invalid header (status " + std::to_string(static_cast<int>(status)) + ")");
    // libwebp reports signed sizes and the callers cast them to unsigned: a width of -1 would
    // become 4294967295.
    if (features.width < 0 || features.height < 0) return fail("invalid size");
    return features;
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// An animation is decoded through the demuxer, which composes the first
// frame on the canvas.
Result<Image> decode_first_frame(ByteView bytes) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail("cannot create decoder");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // WebPData only points at the input, so `bytes` must stay valid for as long as the decoder is
    // in use.
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return fail("cannot read the animation");
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return fail("cannot read the animation");
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp) || !pixels)
        return fail("cannot decode the first frame");
    // The canvas belongs to the decoder and goes away with it, so the frame is copied before
    // returning. Both sides are tightly packed RGBA: a 10 x 5 canvas is 200 bytes.
    Image image = make_image({info.canvas_width, info.canvas_height}, 4);
    std::memcpy(image.pixels.data(), pixels, image.pixels.size());
    return image;
}

}  // namespace

Result<Size> probe_webp(ByteView bytes) {
    const WebPBitstreamFeatures features = TRY(read_features(bytes));
    const Size size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
    TRY(check_pixel_bound(size));
    return size;
}

Result<Image> decode_webp(ByteView bytes) {
    const WebPBitstreamFeatures features = TRY(read_features(bytes));
    const Size size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
    TRY(check_pixel_bound(size));
    // The animation decoder keeps the canvas and the previous one: two RGBA
    // copies, as the budget counts them.
    TRY(check_memory_budget(size, features.has_alpha || features.has_animation ? 4 : 3));
    // Has to come before the one-shot calls below, which refuse animated files.
    if (features.has_animation) return decode_first_frame(bytes);

    Image image = make_image(size, features.has_alpha ? 4 : 3);
    const int stride = static_cast<int>(image.stride());
    const std::uint8_t* done =
        features.has_alpha
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(), stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(), stride);
    if (!done) return fail("cannot decode the picture");
    return image;
}

}  // namespace brivanta::images::detail
