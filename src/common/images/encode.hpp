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

// How hard the PNG encoder works: `smallest` for files that are kept (the
// highest deflate level), `fast` for intermediate files that are read back at
// once and removed (the lowest level), several times quicker on photographs.
enum class PngCompression { smallest, fast };

// PNG with 8-bit samples in the picture's own layout (RGB, or RGBA for
// pictures with alpha; use to_rgba first to force RGBA), with the filter
// chosen row by row.
Result<Bytes> encode_png(const Image& image, PngCompression compression = PngCompression::smallest);

}  // namespace brivanta::images
