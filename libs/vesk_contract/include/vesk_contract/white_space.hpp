#pragma once
// Unicode White_Space at the ends of a text, as every reader of a typed name trims it.

#include <string_view>

namespace vesk {

// s without Unicode White_Space at either end (U+0020, U+0009..U+000D, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view s);

}  // namespace vesk
