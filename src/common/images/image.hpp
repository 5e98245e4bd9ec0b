#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures in memory: 8-bit samples, RGB or RGBA with straight (not
// premultiplied) alpha, rows from top to bottom without padding. Decoders
// produce them, the resampler and the encoders consume them.
namespace brivanta::images {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 4;  // 3 = RGB, 4 = RGBA
    std::vector<std::uint8_t> pixels;

    Size size() const { return {width, height}; }
    std::size_t stride() const { return std::size_t{width} * channels; }
    std::uint8_t* row(std::uint32_t y) { return pixels.data() + y * stride(); }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * stride(); }
};

// A picture of the given size and channel count with every sample zero.
Image make_image(Size size, std::uint32_t channels);

// RGB: an alpha channel is dropped as it is, without blending against any
// background (transparent pixels keep the colour their samples hold).
Image to_rgb(Image image);
// RGBA: opaque pictures get alpha 255.
Image to_rgba(Image image);

// True when some pixel has an alpha below 255; RGB pictures have none.
bool has_translucent_pixel(const Image& image);

// The part of `image` inside `rect`, in the same channel layout; the
// rectangle is cut down to the picture, so the result may be empty.
Image crop(const Image& image, Rect rect);

}  // namespace brivanta::images
