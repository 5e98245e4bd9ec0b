#include "common/images/decode_fitted.hpp"

#include "common/images/resize.hpp"

namespace brivanta::images {

Result<Image> decode_fitted(ByteView bytes, const std::function<Size(Size)>& fit) {
    const ImageInfo info = TRY(probe_image(bytes));
    const Size target = fit(info.size);
    if (target == info.size) return decode_image(bytes);
    Image decoded = TRY(decode_image(bytes, DecodeOptions{target}));
    return resize_lanczos3(decoded, target);
}

}  // namespace brivanta::images
