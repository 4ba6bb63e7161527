#pragma once
// What the level kinds show outside the library.

namespace vesk::nodes::level {

// Whether vca runs eight frames to a register (AVX2) where its level and response hold: set from
// the processor at start; tests clear it to check the four-frame form against the same bits.
extern bool vca_lanes_avx2;

}  // namespace vesk::nodes::level
