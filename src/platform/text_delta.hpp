#pragma once

// A large text that crosses between the page and the back end many times with
// small changes (the whole catalog, saved after every edit) crosses as its
// difference from the last one both sides hold: the length of the part at the
// front that stayed, the length of the part at the back that stayed, and what
// lies between. Lengths count UTF-16 code units, as the page's strings do;
// the texts here are UTF-8, and every cut falls on a character boundary.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivanta::platform {

struct TextDelta {
    std::size_t kept_front = 0;  // UTF-16 code units
    std::size_t kept_back = 0;   // UTF-16 code units
    std::string_view middle;     // a view into the new text
};

// The difference of `text` from `base`. Both must be valid UTF-8.
TextDelta text_delta(std::string_view base, std::string_view text);

// `base` with its front and back kept and `middle` between them; fails when
// the lengths do not fit `base` or cut a character in two.
Result<std::string> apply_text_delta(std::string_view base, std::size_t kept_front, std::size_t kept_back,
                                     std::string_view middle);

}  // namespace brivanta::platform
