// `freq_to_pitch`: a Map1 holding log2(max(x, 0.01) / 440).
#include <algorithm>
#include <bit>
#include <limits>

#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/simd.hpp"
#include "pitch/specs.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::pitch::freq_to_pitch {

using simd::F4;
using simd::F8;
using simd::I8;

// log2 in float precision (within 2 ulp), four frames at a time below.
float formula(float x, float) { return dsp::log2_f32(std::max(x, 0.01f) / 440.0f); }

namespace {

// `formula` of four frames.
F4 formula4(F4 x) {
  return dsp::lanes::log2_f32(max(F4::splat(0.01f), x) / F4::splat(440.0f));
}

// The AVX2 forms below do `formula4`'s operations lane by lane (no fused multiply-adds): the same
// bits.

// `formula4` of 8·N frames, the N groups of eight side by side so that their chains of operations
// overlap, where every value is a positive normal float after the floor and the division; false
// (nothing written) otherwise.
template <int N>
VESK_SIMD_INLINE bool formula_groups(const float* x, float* y) {
  const F8 lo = F8::splat(std::numeric_limits<float>::min()), hi = F8::splat(std::numeric_limits<float>::max());
  F8 v[N];
  F8 normal = as_floats(I8::splat(-1));
  for (int h = 0; h < N; ++h) {
    v[h] = max(F8::splat(0.01f), F8::load(x + 8 * h)) / F8::splat(440.0f);
    normal = normal & ((v[h] >= lo) & (v[h] <= hi));
  }
  if (bits(normal) != 0xff) return false;
  I8 e[N];
  F8 f[N], p[N];
  using dsp::lanes::detail4::kLog2TailF32;
  for (int h = 0; h < N; ++h) {
    const I8 bits = as_ints(v[h]);
    e[h] = simd::sar<23>(bits - I8::splat(0x3f3504f3));
    f[h] = (as_floats(bits - (simd::shl<23>(e[h])))) - F8::splat(1.0f);
    p[h] = F8::splat(kLog2TailF32[0]);
  }
  // Unrolled, so that each coefficient is a constant of its own (see `dsp::lanes::exp2_f32`).
#pragma GCC unroll 9
  for (int k = 1; k < 10; ++k)
    for (int h = 0; h < N; ++h) p[h] = p[h] * f[h] + F8::splat(kLog2TailF32[k]);
  // e + f·(c0 + f·(c1 + f·tail)), as `dsp::log2_f32` finishes four.
  const F8 c0 = F8::splat(static_cast<float>(dsp::detail::kLog2e)),
               c1 = F8::splat(static_cast<float>(-0.5 * dsp::detail::kLog2e));
  for (int h = 0; h < N; ++h) {
    F8 q = c1 + f[h] * p[h];
    q = c0 + f[h] * q;
    (to_floats(e[h]) + f[h] * q).store(y + 8 * h);
  }
  return true;
}

// `formula4` of eight frames with AVX2; frames outside the positive normal floats after the floor
// and the division take `formula4` itself.
VESK_SIMD_INLINE void formula8(const float* x, float* y) {
  if (formula_groups<1>(x, y)) return;
  formula4(F4::load(x)).store(y);
  formula4(F4::load(x + 4)).store(y + 4);
}

// `formula8` over frames [0, n), n a multiple of eight; a group whose arguments all hold the bits
// of the last argument computed takes its result (the same bits). Where two groups in a row move,
// they go side by side.
VESK_SIMD_WIDE void formula_run8(const float* x, float* y, size_t n, util::Map1::Held& held) {
  I8 last_x = I8::splat(static_cast<int>(held.x));
  F8 last_y = F8::splat(held.y);
  bool valid = held.valid;
  for (size_t i = 0; i < n;) {
    size_t done = 8;
    if (i + 16 <= n && x[i] != x[i + 7] && x[i + 8] != x[i + 15] && formula_groups<2>(x + i, y + i)) {
      done = 16;
    } else {
      const I8 xb = I8::load(x + i);
      if (valid && all(xb == last_x)) {
        last_y.store(y + i);
        i += 8;
        continue;
      }
      formula8(x + i, y + i);
    }
    i += done;
    last_x = I8::splat(static_cast<int>(std::bit_cast<uint32_t>(x[i - 1])));
    last_y = F8::splat(y[i - 1]);
    valid = true;
  }
  held = {static_cast<uint32_t>(last_x.lane(0)), last_y.first(), valid};
  simd::leave_wide();
}

}  // namespace

bool lanes_avx2 = simd::wide();

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() {
  return std::make_unique<util::Map1>(&formula, &formula4, lanes_avx2 ? &formula_run8 : nullptr);
}

constexpr std::string_view kWords[] = {"frequency", "pitch", "hz", "v/oct", "convert"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Control, "frequency in Hz (floored at 0.01 Hz before the log)"),
    output("out", Signal::Pitch, "pitch in octaves relative to A4: log2(in/440)"),
};

}  // namespace

const ModuleSpec FREQ_TO_PITCH{
    .id = "freq_to_pitch",
    .description = "Frequency in Hz to pitch in octaves relative to A4.",
    .keywords = kWords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Pitch,
};

}  // namespace vesk::nodes::pitch::freq_to_pitch
