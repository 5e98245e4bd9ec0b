#pragma once

#include <functional>

#include "common/images/decode.hpp"

namespace brivanta::images {

// Decodes a picture and resamples it with Lanczos3 to the size that `fit`
// gives for the picture's full size (fit_longest_side or fit_into_box bound
// to their limits); when that size is the full size the pixels stay as
// decoded. The result is the same as decode_image followed by
// resize_lanczos3, only faster: a large JPEG is decoded at the smallest DCT
// scale that still covers the target size before the Lanczos3 pass.
// Errors are those of decode_image.
Result<Image> decode_fitted(ByteView bytes, const std::function<Size(Size)>& fit);

}  // namespace brivanta::images
