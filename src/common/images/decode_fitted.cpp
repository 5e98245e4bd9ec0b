#include "common/images/decode_fitted.hpp"

#include "common/images/resize.hpp"

namespace brivanta::images {

Result<Image> decode_fitted(ByteView bytes, const std::function<Size(Size)>& fit) {
    const ImageInfo info = TRY(probe_image(bytes));
    const Size target = fit(info.size);
    if (target == info.size) {
        Image image = TRY(decode_image(bytes));
        // A GIF whose logical screen is empty is drawn at its first frame's
        // extent, which only decoding finds; it is fitted by that size.
        if (image.size() == info.size) return image;
        const Size fitted = fit(image.size());
        return fitted == image.size() ? image : resize_lanczos3(image, fitted);
    }
    Image decoded = TRY(decode_image(bytes, DecodeOptions{target}));
    return resize_lanczos3(decoded, target);
}

}  // namespace brivanta::images
