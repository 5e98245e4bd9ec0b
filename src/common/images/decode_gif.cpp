#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/images/decoders.hpp"

namespace brivanta::images::detail {
namespace {

constexpr std::uint64_t max_pixels_per_byte = 4096;

struct MemorySource {
    ByteView bytes;
    std::size_t offset = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(length), source->bytes.size() - source->offset);
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::string error_text(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "unknown error " + std::to_string(code);
}

Result<GifHandle> open_gif(MemorySource& source) {
    int error = 0;
    GifHandle gif(DGifOpen(&source, read_bytes, &error));
    if (!gif) return fail(error_text(error));
    return gif;
}

}  // namespace

Result<Size> probe_gif(ByteView bytes) {
    MemorySource source{bytes};
    GifHandle gif = TRY(open_gif(source));
    const Size size{static_cast<std::uint32_t>(std::max(0, gif->SWidth)),
                    static_cast<std::uint32_t>(std::max(0, gif->SHeight))};
    TRY(check_pixel_bound(size));
    return size;
}

Result<Image> decode_gif(ByteView bytes) {
    MemorySource source{bytes};
    GifHandle gif = TRY(open_gif(source));
    Size screen{static_cast<std::uint32_t>(std::max(0, gif->SWidth)),
                static_cast<std::uint32_t>(std::max(0, gif->SHeight))};
    TRY(check_pixel_bound(screen));

    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return fail(error_text(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return fail("the file holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return fail(error_text(gif->Error));
            // The graphics control block before the first image names its
            // transparent palette entry.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return fail(error_text(gif->Error));
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail(error_text(gif->Error));
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return fail("invalid frame size");
        const Size frame{static_cast<std::uint32_t>(desc.Width), static_cast<std::uint32_t>(desc.Height)};
        TRY(check_pixel_bound(frame));
        const ColorMapObject* palette = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!palette) return fail("the image has no colour table");
        // The picture is the logical screen as far as the first frame reaches:
        // beyond the frame the screen is transparent and carries nothing, and
        // a 40-byte file can declare a screen of 10000 x 10000 around a single
        // pixel. A file whose logical screen is empty is shown at its frame's
        // extent.
        const Size extent{static_cast<std::uint32_t>(desc.Left) + frame.width,
                          static_cast<std::uint32_t>(desc.Top) + frame.height};
        if (screen.width == 0 || screen.height == 0)
            screen = extent;
        else
            screen = {std::min(screen.width, extent.width), std::min(screen.height, extent.height)};
        TRY(check_pixel_bound(screen));
        TRY(check_memory_budget(screen, 4));
        // A frame's pixels come from its compressed codes, and one code of
        // at least a byte and a half stands for at most 4096 pixels; the rest
        // of the picture is transparent margin that a few header bytes can
        // declare (a 4 x 2 frame at 16896, 2125). A picture larger than the
        // file could describe is refused, as a cut JPEG or bitmap is, rather
        // than made into millions of empty pixels.
        if (std::uint64_t{screen.width} * screen.height > std::uint64_t{max_pixels_per_byte} * bytes.size())
            return fail("the picture declares " + std::to_string(screen.width) + " x " + std::to_string(screen.height) +
                        " pixels, more than its " + std::to_string(bytes.size()) + " bytes can hold");

        // The first frame is drawn on a transparent logical screen, as a
        // viewer shows it before any animation runs.
        Image image = make_image(screen, 4);
        std::vector<GifPixelType> line(frame.width);
        const auto draw_row = [&](std::uint32_t y) {
            const std::uint64_t screen_y = std::uint64_t{static_cast<std::uint32_t>(desc.Top)} + y;
            if (screen_y >= screen.height) return;
            std::uint8_t* out = image.row(static_cast<std::uint32_t>(screen_y));
            for (std::uint32_t x = 0; x < frame.width; ++x) {
                const std::uint64_t screen_x = std::uint64_t{static_cast<std::uint32_t>(desc.Left)} + x;
                if (screen_x >= screen.width) break;
                const int index = line[x];
                if (index == transparent || index >= palette->ColorCount) continue;
                const GifColorType& colour = palette->Colors[index];
                std::uint8_t* pixel = out + screen_x * 4;
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
                pixel[3] = 255;
            }
        };
        if (desc.Interlace) {
            static constexpr std::uint32_t starts[] = {0, 4, 2, 1};
            static constexpr std::uint32_t steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (std::uint32_t y = starts[pass]; y < frame.height; y += steps[pass]) {
                    if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
                        return fail(error_text(gif->Error));
                    draw_row(y);
                }
            }
        } else {
            for (std::uint32_t y = 0; y < frame.height; ++y) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return fail(error_text(gif->Error));
                draw_row(y);
            }
        }
        return image;
    }
}

}  // namespace brivanta::images::detail
