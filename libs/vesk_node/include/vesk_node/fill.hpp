#pragma once
// Filling a run of frames with one value: a held output, a held mix. (The plain loop is not
// vectorised at -O2, and a block of 512 frames a channel is then 512 stores.)

#include <bit>
#include <cstddef>
#include <cstdint>

#include "vesk_node/io.hpp"
#include "vesk_node/simd.hpp"

namespace vesk {

namespace fill_detail {
// Eight lanes a store, out of line (where simd::wide()).
void fill_wide(float* x, size_t n, float value) noexcept;
}  // namespace fill_detail

// Writes `value` into x[0, n).
// audio thread: no lock, no allocation
inline void fill_frames(float* x, size_t n, float value) noexcept {
  if (n >= 64 && simd::wide()) {
    fill_detail::fill_wide(x, n, value);
    return;
  }
  const auto v = simd::Floats<4>::splat(value);
  const size_t sixteens = n & ~size_t{15}, fours = n & ~size_t{3};
  for (size_t i = 0; i < sixteens; i += 16) {
    v.store(x + i), v.store(x + i + 4);
    v.store(x + i + 8), v.store(x + i + 12);
  }
  for (size_t i = sixteens; i < fours; i += 4) v.store(x + i);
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
