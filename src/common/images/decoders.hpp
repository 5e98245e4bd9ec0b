#pragma once

#include "common/images/decode.hpp"

// The per-format readers behind decode_image and probe_image. Each checks the
// pixel bound from its header before it allocates the picture.
namespace brivanta::images::detail {

Result<Size> probe_png(ByteView bytes);
Result<Image> decode_png(ByteView bytes);

Result<Size> probe_jpeg(ByteView bytes);
Result<Image> decode_jpeg(ByteView bytes, Size reduce_toward);

Result<Size> probe_gif(ByteView bytes);
Result<Image> decode_gif(ByteView bytes);

Result<Size> probe_webp(ByteView bytes);
Result<Image> decode_webp(ByteView bytes);

Result<Size> probe_bmp(ByteView bytes);
Result<Image> decode_bmp(ByteView bytes);

}  // namespace brivanta::images::detail
