#include "common/images/decode_fitted.hpp"

#include "common/images/resize.hpp"

namespace brivanta::images {

Result<Image> decode_fitted(ByteView bytes, const std::function<Size(Size)>& fit) {
    const ImageInfo info = TRY(probe_image(bytes));
    const Size target = fit(info.size);
    Image image = TRY(decode_image(bytes, target == info.size ? DecodeOptions{} : DecodeOptions{target}));
    // A GIF is drawn on its logical screen only as far as its first frame
    // reaches (or at the frame's extent when the screen is empty), which only
    // decoding finds; it is fitted by the size it decodes to. A JPEG decoded
    // at a DCT reduction is fitted to the target of its full size.
    const Size fitted = info.format == ImageFormat::gif ? fit(image.size()) : target;
    return fitted == image.size() ? image : resize_lanczos3(image, fitted);
}

}  // namespace brivanta::images
