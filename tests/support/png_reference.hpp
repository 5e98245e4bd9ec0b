#pragma once

// The yardstick for the PNG encoder, shared by its tests and its benchmark:
// libpng writing into memory with its default adaptive filter choice, and a
// picture on which the choice of row filters shows.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

#include "common/bytes.hpp"
#include "common/images/image.hpp"

namespace brivanta::png_reference {

// libpng's PNG of `image` (RGB or RGBA) at zlib level `level` with every
// filter allowed (its adaptive per-row choice); empty if libpng failed.
inline Bytes encode_with_libpng(const images::Image& image, int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto& bytes = *static_cast<Bytes*>(png_get_io_ptr(p));
            bytes.insert(bytes.end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A drawn figure on a transparent background: flat shaded bands and outlines,
// with an alpha that fades towards the edge.
inline images::Image make_artwork(images::Size size) {
    images::Image image = images::make_image(size, 4);
    const double cx = size.width * 0.5, cy = size.height * 0.55;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const double dx = (x - cx) / (size.width * 0.42), dy = (y - cy) / (size.height * 0.45);
            const double d = std::sqrt(dx * dx + dy * dy) + 0.08 * std::sin(std::atan2(dy, dx) * 7);
            if (d > 1.0) continue;
            std::uint8_t* p = image.row(y) + x * 4;
            const int shade = d > 0.96 ? 30 : 90 + int((1.0 - d) * 5) * 30;
            p[0] = std::uint8_t(std::clamp(shade + 40, 0, 255));
            p[1] = std::uint8_t(std::clamp(shade - 10 + int(40 * dy), 0, 255));
            p[2] = std::uint8_t(std::clamp(shade + 20 - int(30 * dx), 0, 255));
            p[3] = std::uint8_t(std::clamp(int((1.0 - d) * 40 * 255), 0, 255));
        }
    }
    return image;
}

}  // namespace brivanta::png_reference
