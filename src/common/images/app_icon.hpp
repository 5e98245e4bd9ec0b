#pragma once

#include <cstdint>

#include "common/images/image.hpp"

// The application's icon, drawn from a few shapes rather than kept as a file:
// a rounded square in the sky-to-violet gradient of the default colour scheme
// holding two 16:9 cards, the front one with a play mark. The window uses it
// at 256 x 256; the page icon embeds it at 512 x 512 (tools/write_favicon).
namespace brivanta::images {

// An RGBA picture of `side` x `side` pixels with straight alpha; the corners
// outside the rounded square are transparent.
Image draw_app_icon(std::uint32_t side);

}  // namespace brivanta::images
