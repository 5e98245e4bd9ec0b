#pragma once

#include "common/images/image.hpp"

// Fit-into-box arithmetic: pure functions of sizes, so that both picture
// pipelines can be checked against their tables of sizes without pixels.
// Scales are computed in double precision, sides are rounded with halves
// away from zero and are never below 1.
namespace brivanta::images {

// Shrink only: a picture whose sides are both at most `longest` keeps its
// size. Otherwise the box is the picture scaled so that its longer side is
// `longest`, and the result is the largest size with the picture's aspect
// ratio inside that box (1000 x 1 into 720 gives 720 x 1; 1 x 3000 gives
// 1 x 720; 1440 x 900 gives 720 x 450).
Size fit_longest_side(Size source, std::uint32_t longest);

// Shrink or enlarge so that the side that limits the scale takes its bound
// exactly and the other is at most its bound (1920 x 1080 into 854 x 480
// gives 853 x 480; 100 x 50 gives 854 x 427). A side of 0 gives 1.
Size fit_into_box(Size source, Size box);

}  // namespace brivanta::images
