#pragma once
// The non-finite values tests feed to every input that must refuse or absorb them.

#include <limits>

namespace dorvek::testkit {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace dorvek::testkit
