#include "common/images/fit.hpp"

#include <algorithm>
#include <cmath>

namespace brivanta::images {
namespace {

// Rounds halves away from zero (std::round), clamps into 32 bits and raises
// the result to at least 1; NaN becomes 1.
std::uint32_t to_side(double value) {
    if (!(value >= 1.0)) return 1;
    const double rounded = std::round(value);
    if (rounded >= 4294967295.0) return 4294967295u;
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(rounded));
}

}  // namespace

Size fit_longest_side(Size source, std::uint32_t longest) {
    if (source.width <= longest && source.height <= longest) return source;
    const double w = source.width;
    const double h = source.height;
    const double s = static_cast<double>(longest) / std::max(w, h);
    const Size box{to_side(w * s), to_side(h * s)};
    // The box may round one side up past the exact ratio; the picture takes
    // the largest size with its own aspect ratio inside the box.
    const double r = std::min(box.width / w, box.height / h);
    return {to_side(w * r), to_side(h * r)};
}

Size fit_into_box(Size source, Size box) {
    // An empty side divides by zero: its ratio is infinite and loses the
    // minimum, and the side itself comes out 0 (or NaN) and is raised to 1.
    const double w = source.width;
    const double h = source.height;
    const double ratio = std::min(box.width / w, box.height / h);
    return {to_side(w * ratio), to_side(h * ratio)};
}

}  // namespace brivanta::images
