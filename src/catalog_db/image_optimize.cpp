#include "catalog_db/image_optimize.hpp"

#include <array>

#include "common/images/decode.hpp"
#include "common/images/decode_fitted.hpp"
#include "common/images/encode.hpp"
#include "common/images/fit.hpp"
#include "common/images/whole_picture.hpp"

namespace brivanta::catalog_db {
namespace {

// The pictures are shrunk so that their longer side is at most this.
constexpr std::uint32_t max_stored_side = 720;

// JPEG qualities tried in turn; the first that comes out shorter than the
// received bytes wins.
constexpr std::array<int, 10> jpeg_qualities{82, 78, 74, 70, 66, 62, 58, 54, 50, 46};

}  // namespace

Error picture_decode_refusal(Error error) {
    if (error.kind() == ErrorKind::image_too_large) return std::move(error).prefixed("cannot store image: ");
    return Error(std::string(images::picture_refusal::not_a_picture));
}

Result<std::optional<ImagePayload>> shrink_image(ByteView received) {
    // The header alone tells the size; a picture above the bound is refused
    // before any pixel memory is spent on it. Bytes that do not decode are no
    // picture, whatever their first bytes promise.
    auto info = images::probe_image(received);
    if (!info) return fail(picture_decode_refusal(std::move(info).error()));
    if (info->size.width == 0 || info->size.height == 0)
        return fail(std::string(images::picture_refusal::not_a_picture));

    auto fitted = images::decode_fitted(
        received, [](images::Size size) { return images::fit_longest_side(size, max_stored_side); });
    if (!fitted) return fail(picture_decode_refusal(std::move(fitted).error()));
    images::Image image = std::move(*fitted);

    if (images::has_translucent_pixel(image)) {
        auto png = images::encode_png(images::to_rgba(std::move(image)));
        if (png && !png->empty() && png->size() < received.size())
            return ImagePayload{std::move(*png), "image/png", "png"};
        return std::nullopt;
    }
    const images::Image rgb = images::to_rgb(std::move(image));
    for (int quality : jpeg_qualities) {
        auto jpeg = images::encode_jpeg(rgb, quality);
        if (jpeg && !jpeg->empty() && jpeg->size() < received.size())
            return ImagePayload{std::move(*jpeg), "image/jpeg", "jpg"};
    }
    return std::nullopt;
}

Result<ImagePayload> optimize_image_payload(ImagePayload payload) {
    std::optional<ImagePayload> shrunk = TRY(shrink_image(payload.bytes));
    return shrunk ? std::move(*shrunk) : std::move(payload);
}

}  // namespace brivanta::catalog_db
