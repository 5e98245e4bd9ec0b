// Pictures from outside: the whole-picture check, every decoder, and the fit
// to the stored size, on any bytes. Memory stays within the decoder's budget (run with -rss_limit_mb).
#include "common/images/decode.hpp"
#include "common/images/decode_fitted.hpp"
#include "common/images/encode.hpp"
#include "common/images/fit.hpp"
#include "common/images/whole_picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brivanta;
    using namespace brivanta::images;
    const ByteView bytes(data, size);
    (void)check_whole_picture(bytes);
    const auto info = probe_image(bytes);
    // The fit costs about six multiply-adds per source pixel whatever the
    // target; under coverage instrumentation a picture of several megapixels
    // takes longer than the per-input timeout, so large ones are decoded only
    // (the fit of large pictures is covered by the resize tests).
    if (info && std::uint64_t{info->size.width} * info->size.height > (std::uint64_t{1} << 20)) {
        (void)decode_image(bytes, DecodeOptions{fit_longest_side(info->size, 64)});
        return 0;
    }
    auto fitted = decode_fitted(bytes, [](Size s) { return fit_longest_side(s, 64); });
    if (fitted && fitted->width > 0 && fitted->height > 0)
        (void)encode_png(to_rgba(std::move(*fitted)), PngCompression::fast);
    return 0;
}
