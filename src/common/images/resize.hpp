#pragma once

#include <memory>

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

// The same resampling for an opaque picture (RGB, or RGBA whose every alpha
// is 255) that arrives one row at a time from the top, as a decoder produces
// it: the result equals resize_lanczos3 of the whole picture, but only the
// few rows the filter spans at once are kept, never the whole source.
class RowResampler {
public:
    RowResampler(Size source, Size target, std::uint32_t channels);
    ~RowResampler();
    RowResampler(const RowResampler&) = delete;
    RowResampler& operator=(const RowResampler&) = delete;

    // Takes the next source row: width times channels samples.
    void push(const std::uint8_t* row);
    // The picture at its target size, once every source row was pushed.
    Image take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brivanta::images
