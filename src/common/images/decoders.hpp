#pragma once

#include "common/images/decode.hpp"

// The per-format readers behind decode_image and probe_image. Each checks the
// pixel bound from its header before it allocates the picture.
namespace brivanta::images::detail {

Result<Size> probe_png(ByteView bytes);
Result<Image> decode_png(ByteView bytes);

Result<Size> probe_jpeg(ByteView bytes);
Result<Image> decode_jpeg(ByteView bytes, Size reduce_toward);

// Where a JPEG's RGB rows go as they are decoded, so that a caller can work
// on them without the whole picture in memory. start gives the decoded size
// once; then room(y, n) gives the place for rows y .. y + n - 1 (three
// samples a pixel, row after row) and filled(y, n) says they hold their
// final samples, always in order from the top.
class JpegRowSink {
public:
    virtual ~JpegRowSink() = default;
    virtual void start(Size decoded) = 0;
    virtual std::uint8_t* room(std::uint32_t y, std::uint32_t count) = 0;
    virtual void filled(std::uint32_t y, std::uint32_t count) = 0;
};

// decode_jpeg with the rows handed to `sink`; a failure may come after some
// rows were handed over.
Status decode_jpeg_rows(ByteView bytes, Size reduce_toward, JpegRowSink& sink);

Result<Size> probe_gif(ByteView bytes);
Result<Image> decode_gif(ByteView bytes);

Result<Size> probe_webp(ByteView bytes);
Result<Image> decode_webp(ByteView bytes);

Result<Size> probe_bmp(ByteView bytes);
Result<Image> decode_bmp(ByteView bytes);

// A codec's error with the format named in front ("jpeg: ..."); the pixel
// bound's text stays as it is.
Error with_format(ImageFormat format, Error error);

}  // namespace brivanta::images::detail
