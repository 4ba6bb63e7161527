#pragma once
// Filling a run of frames with one value: a held output, a held mix. (The plain loop is not
// vectorised at -O2, and a block of 512 frames a channel is then 512 stores.)

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "vesk_node/io.hpp"

namespace vesk {

namespace fill_detail {
// Whether the processor has AVX2 (then long runs are filled 32 bytes a store, out of line).
extern const bool wide;
void fill_wide(float* x, size_t n, float value) noexcept;
}  // namespace fill_detail

// Writes `value` into x[0, n).
// audio thread: no lock, no allocation
inline void fill_frames(float* x, size_t n, float value) noexcept {
  if (n >= 64 && fill_detail::wide) {
    fill_detail::fill_wide(x, n, value);
    return;
  }
  const __m128 v = _mm_set1_ps(value);
  const size_t sixteens = n & ~size_t{15}, fours = n & ~size_t{3};
  for (size_t i = 0; i < sixteens; i += 16) {
    _mm_storeu_ps(x + i, v), _mm_storeu_ps(x + i + 4, v);
    _mm_storeu_ps(x + i + 8, v), _mm_storeu_ps(x + i + 12, v);
  }
  for (size_t i = sixteens; i < fours; i += 4) _mm_storeu_ps(x + i, v);
  for (size_t i = fours; i < n; ++i) x[i] = value;
}

// Writes `value` into both channels of output i (`out`, taken from `io`) and marks the output
// held. Where the slot already holds `value`'s bits throughout (`NodeIo::kept`), nothing is
// written: the frames stay as they are, and their cache lines clean.
// audio thread: no lock, no allocation
inline void fill_output(NodeIo& io, size_t i, const SlotOut& out, float value) noexcept {
  if (!(io.keeps(i) && !out.left.empty() &&
        std::bit_cast<uint32_t>(out.left[0]) == std::bit_cast<uint32_t>(value))) {
    fill_frames(out.left.data(), out.left.size(), value);
    fill_frames(out.right.data(), out.right.size(), value);
  }
  io.hold(i);
}

}  // namespace vesk
