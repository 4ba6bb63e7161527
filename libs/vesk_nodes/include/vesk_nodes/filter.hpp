#pragma once
// What the filter kinds show outside the library.

namespace vesk::nodes::filter {

// Whether svf runs its batched voices eight to a register (AVX2): set from the processor at
// start; tests clear it to check the four-lane form against the same bits.
extern bool svf_lanes_avx2;
// Whether svf's eight-lane form orders a call's voices by how their coefficients move before it
// fills registers with them: on at start; tests clear it to compare with the voices in order.
extern bool svf_sorted_lanes;

}  // namespace vesk::nodes::filter
