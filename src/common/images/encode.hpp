#pragma once

#include "common/bytes.hpp"
#include "common/images/image.hpp"
#include "common/result.hpp"

namespace brivanta::images {

// Baseline JPEG, 8-bit RGB samples (YCbCr 4:2:0 in the file), `quality` on
// the usual 1..100 scale (values outside are clamped), with optimized Huffman
// tables and no metadata. An alpha channel is dropped without blending:
// callers that care check has_translucent_pixel first.
Result<Bytes> encode_jpeg(const Image& image, int quality);

// PNG with 8-bit samples in the picture's own layout (RGB, or RGBA for
// pictures with alpha; use to_rgba first to force RGBA), compressed at the
// highest setting (deflate level 9) with the filter chosen row by row.
Result<Bytes> encode_png(const Image& image);

}  // namespace brivanta::images
