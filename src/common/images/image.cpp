#include "common/images/image.hpp"

#include <algorithm>
#include <cstring>

namespace brivanta::images {

Image make_image(Size size, std::uint32_t channels) {
    Image image{size.width, size.height, channels, {}};
    image.pixels.assign(std::size_t{size.width} * size.height * channels, 0);
    return image;
}

Image to_rgb(Image image) {
    if (image.channels == 3) return image;
    const std::size_t count = std::size_t{image.width} * image.height;
    std::uint8_t* pixels = image.pixels.data();
    // In place: every RGB pixel is written at or before the RGBA pixel it
    // comes from, so nothing is overwritten before it is read.
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i * 3] = pixels[i * 4];
        pixels[i * 3 + 1] = pixels[i * 4 + 1];
        pixels[i * 3 + 2] = pixels[i * 4 + 2];
    }
    image.pixels.resize(count * 3);
    image.pixels.shrink_to_fit();
    image.channels = 3;
    return image;
}

Image to_rgba(Image image) {
    if (image.channels == 4) return image;
    Image out = make_image(image.size(), 4);
    const std::size_t count = std::size_t{image.width} * image.height;
    const std::uint8_t* in = image.pixels.data();
    std::uint8_t* pixels = out.pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i * 4] = in[i * 3];
        pixels[i * 4 + 1] = in[i * 3 + 1];
        pixels[i * 4 + 2] = in[i * 3 + 2];
        pixels[i * 4 + 3] = 255;
    }
    return out;
}

bool has_translucent_pixel(const Image& image) {
    if (image.channels != 4) return false;
    const std::uint8_t* pixels = image.pixels.data();
    const std::size_t count = std::size_t{image.width} * image.height;
    // AND-ing every alpha keeps the loop free of branches, so it vectorizes;
    // one block at a time still stops early on a translucent picture.
    constexpr std::size_t block = 4096;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint8_t all = 255;
        for (std::size_t i = start; i < end; ++i) all &= pixels[i * 4 + 3];
        if (all != 255) return true;
    }
    return false;
}

Image crop(const Image& image, Rect rect) {
    const std::uint32_t x = std::min(rect.x, image.width);
    const std::uint32_t y = std::min(rect.y, image.height);
    const std::uint32_t width = std::min(rect.width, image.width - x);
    const std::uint32_t height = std::min(rect.height, image.height - y);
    Image out = make_image({width, height}, image.channels);
    if (out.pixels.empty()) return out;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(out.row(row), image.row(y + row) + std::size_t{x} * image.channels, out.stride());
    }
    return out;
}

}  // namespace brivanta::images
