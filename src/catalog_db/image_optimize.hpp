#pragma once

// The image store's shrinking step: a received picture fitted into 720 x 720
// pixels and re-encoded, kept only when that makes it smaller. It needs the
// image codecs and nothing of the catalog, so a tool can run it alone.

#include <optional>
#include <string>

#include "common/bytes.hpp"
#include "common/result.hpp"

namespace brivanta::catalog_db {

// A picture's bytes with its media type and file extension.
struct ImagePayload {
    Bytes bytes;
    std::string mime_type;
    std::string extension;
};

// The picture fitted and re-encoded (PNG when a pixel is translucent, else
// JPEG from quality 82 downwards) when the result is strictly shorter than
// `received`; nothing when the received bytes are to be kept as they are.
// A picture above the decoder's pixel bound is refused with its error before
// it is decoded; bytes that do not decode, or decode to no pixel, are refused
// as no picture (images::picture_refusal::not_a_picture).
Result<std::optional<ImagePayload>> shrink_image(ByteView received);

// How a picture that fails to decode is refused: above the pixel or memory
// bound with the bound's text after "cannot store image: ", otherwise as no
// picture.
Error picture_decode_refusal(Error error);

// shrink_image over a payload the caller owns: the shrunk picture, or the
// payload as given.
Result<ImagePayload> optimize_image_payload(ImagePayload payload);

}  // namespace brivanta::catalog_db
