#pragma once
// What the envelope kinds show outside the library.

namespace vesk::nodes::envelope {

// Whether sixteen batched envelope lanes advance as two registers of eight (AVX2): set from the
// processor at start; tests clear it to check the four-lane form against the same bits.
extern bool lanes_avx2;

}  // namespace vesk::nodes::envelope
