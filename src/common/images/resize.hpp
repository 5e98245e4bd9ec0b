#pragma once

#include "common/images/image.hpp"

namespace brivanta::images {

// Resamples `image` to `size` with the Lanczos3 filter (the Lanczos kernel
// with a = 3), one direction after the other. Each direction may enlarge or
// shrink on its own: enlarging uses the kernel as it is, shrinking widens it
// by the scale so that every source pixel contributes and no aliasing
// appears. Translucent RGBA pictures are filtered on premultiplied alpha, so
// the colour hidden in transparent pixels does not bleed into visible ones.
// A size equal to the picture's own gives the same pixels; an empty picture
// gives a transparent black (or black) one of the requested size.
Image resize_lanczos3(const Image& image, Size size);

}  // namespace brivanta::images
