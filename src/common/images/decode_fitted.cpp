#include "common/images/decode_fitted.hpp"

#include <optional>

#include "common/images/decoders.hpp"
#include "common/images/resize.hpp"

namespace brivanta::images {
namespace {

// A JPEG's rows resampled as they are decoded, a batch at a time: neither the
// decoded picture nor the resampler's intermediate rows are ever whole in
// memory, which is most of the work a large photograph costs beyond its
// entropy decoding.
class FittingSink final : public detail::JpegRowSink {
public:
    explicit FittingSink(Size target) : target_(target) {}

    void start(Size decoded) override {
        width_ = decoded.width;
        resampler_.emplace(decoded, target_, 3);
    }
    std::uint8_t* room(std::uint32_t, std::uint32_t count) override {
        batch_.resize(std::size_t{count} * width_ * 3);
        return batch_.data();
    }
    void filled(std::uint32_t, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) resampler_->push(batch_.data() + std::size_t{i} * width_ * 3);
    }
    Image take() { return resampler_->take(); }

private:
    Size target_;
    std::uint32_t width_ = 0;
    std::vector<std::uint8_t> batch_;
    std::optional<RowResampler> resampler_;
};

}  // namespace

Result<Image> decode_fitted(ByteView bytes, const std::function<Size(Size)>& fit) {
    const ImageInfo info = TRY(probe_image(bytes));
    const Size target = fit(info.size);
    if (info.format == ImageFormat::jpeg && target != info.size) {
        // Decoded at the DCT reduction chosen for the target and fitted to
        // the target of its full size.
        FittingSink sink(target);
        if (Status decoded = detail::decode_jpeg_rows(bytes, target, sink); !decoded)
            return fail(detail::with_format(info.format, std::move(decoded).error()));
        return sink.take();
    }
    Image image = TRY(decode_image(bytes));
    // A GIF is drawn on its logical screen only as far as its first frame
    // reaches (or at the frame's extent when the screen is empty), which only
    // decoding finds; it is fitted by the size it decodes to.
    const Size fitted = info.format == ImageFormat::gif ? fit(image.size()) : target;
    return fitted == image.size() ? image : resize_lanczos3(image, fitted);
}

}  // namespace brivanta::images
