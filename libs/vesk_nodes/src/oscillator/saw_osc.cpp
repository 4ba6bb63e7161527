// A free-running band-limited oscillator: a WaveOsc holding its shape.
#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::wave {

using simd::F4;
using simd::F8;
using simd::I8;
using simd::D4;

// Held saw runs eight frames to a register: the fixed-point phases, the test for frames near an
// edge, the step table's correction where one is, and 2p − 1 less twice it, each lane doing the
// four-frame path's operations in the same order (`four::fixed::phase_f32`, `blep::near_edges4`,
// `blep::detail::fold4`, `four::saw`), so the bits are the same.

namespace {


VESK_SIMD_INLINE F8 phase_f32_8(I8 lo, I8 hi) noexcept {
  const I8 mask = I8::splat64(four::fixed::kTurn - 1), one_bits = I8::splat64(0x3FF0000000000000);
  const D4 one = D4::splat(1.0), keep = as_doubles(I8::splat64(~int64_t{0} << 29));
  const D4 a = as_doubles((lo & mask) | one_bits) - one;
  const D4 b = as_doubles((hi & mask) | one_bits) - one;
  return join(narrow(a & keep), narrow(b & keep));
}

VESK_SIMD_INLINE F8 abs8(F8 v) noexcept { return andnot(F8::splat(-0.0f), v); }

// `blep::detail::at4` of eight lanes.
VESK_SIMD_INLINE F8 at8(const float* table, F8 d) noexcept {
  const F8 x = F8::splat(32.0f) * d;
  const I8 whole = truncate(x);
  const F8 u = x - to_floats(whole);
  I8 n = whole & (whole > I8::splat(-1));
  n = min(n, I8::splat(640));
  // Each lane's four points lie side by side: one unaligned load per lane, lanes k and k + 4 in
  // one register, then turned so that register j holds point j of every lane.
  alignas(32) int32_t i[8];
  n.store_aligned(i);
  const auto pair = [table, &i](int k) VESK_SIMD_LAMBDA {
    return join(F4::load(table + i[k] + 1), F4::load(table + i[k + 4] + 1));
  };
  const F8 r0 = pair(0), r1 = pair(1), r2 = pair(2), r3 = pair(3);
  const F8 t0 = simd::mix<0, 8, 1, 9, 4, 12, 5, 13>(r0, r1), t1 = simd::mix<2, 10, 3, 11, 6, 14, 7, 15>(r0, r1);
  const F8 t2 = simd::mix<0, 8, 1, 9, 4, 12, 5, 13>(r2, r3), t3 = simd::mix<2, 10, 3, 11, 6, 14, 7, 15>(r2, r3);
  const F8 p0 = simd::mix<0, 1, 8, 9, 4, 5, 12, 13>(t0, t2), p1 = simd::mix<2, 3, 10, 11, 6, 7, 14, 15>(t0, t2);
  const F8 p2 = simd::mix<0, 1, 8, 9, 4, 5, 12, 13>(t1, t3), p3 = simd::mix<2, 3, 10, 11, 6, 7, 14, 15>(t1, t3);
  const F8 two = F8::splat(2.0f), three = F8::splat(3.0f), half = F8::splat(0.5f);
  const F8 u2 = u * u, u3 = u2 * u;
  const F8 a = two * u3 - three * u2 + F8::splat(1.0f);
  const F8 b = u3 - two * u2 + u;
  const F8 c = F8::splat(-2.0f) * u3 + three * u2;
  const F8 e = u3 - u2;
  F8 y = a * p1;
  y = y + b * (p2 - p0) * half;
  y = y + c * p2;
  return y + e * (p3 - p1) * half;
}

// `blep::fold_step4` of eight lanes; where a lane has more than one edge in reach, by the
// four-lane walk on each half.
VESK_SIMD_INLINE F8 fold_step8(F8 phase, F8 dt) noexcept {
  const F8 w = abs8(dt);
  const F8 r = F8::splat(20.0f) * w;
  const F8 reach = (w > F8::zero()) & (w < F8::splat(0.25f));
  const F8 inside = (phase > r) & (phase < F8::splat(1.0f) - r);
  const F8 near = andnot(inside, reach);
  if (bits(near) == 0) return F8::zero();
  const F8 counted = near & (abs8(phase) < F8::splat(2.0f));
  const F8 lo = phase - r, hi = phase + r;
  const I8 lo_t = truncate(lo), hi_t = truncate(hi);
  const I8 first =
      lo_t - as_ints(to_floats(lo_t) < lo);
  const I8 last =
      hi_t + as_ints(to_floats(hi_t) > hi);
  const I8 count = (last + I8::splat(1) - first) & as_ints(counted);
  const I8 one = I8::splat(1);
  if (bits(as_floats(count > one)) != 0) {
    const F4 low = blep::fold_step_lanes(low_half(phase), low_half(dt),
                                             low_half(near));
    const F4 high = blep::fold_step_lanes(high_half(phase), high_half(dt),
                                              high_half(near));
    return join(low, high);
  }
  const F8 active = as_floats(count == one);
  if (bits(active) == 0) return F8::zero();
  const F8 m = (phase - to_floats(first)) / w;
  const F8 s = at8(blep::detail::table().step.data(), abs8(m));
  const F8 k1 = F8::splat(1.0f);
  const F8 term = select(m >= F8::zero(), s - k1, k1 - s);
  return F8::zero() + (term & active);
}

}  // namespace

VESK_SIMD_WIDE int64_t saw_held8(int64_t v, int64_t step, float dt, float* left, float* right, size_t n) noexcept {
  const F8 d = F8::splat(dt), two = F8::splat(2.0f), one = F8::splat(1.0f);
  I8 lo = I8::set64(v, v + step, v + 2 * step, v + 3 * step);
  I8 hi = I8::set64(v + 4 * step, v + 5 * step, v + 6 * step, v + 7 * step);
  const I8 eight = I8::splat64(8 * step);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const F8 p = phase_f32_8(lo, hi);
    const F8 y = two * p - one - two * fold_step8(p, d);
    y.store(left + i);
    y.store(right + i);
    lo = add64(lo, eight);
    hi = add64(hi, eight);
  }
  v += static_cast<int64_t>(i) * step;
  simd::leave_wide();  // back to SSE code (unoptimised builds do not clear them on their own)
  if (i == n) return v;
  auto lanes = [](size_t, F4 p, F4 dt4) { return four::saw(p, dt4); };
  auto single = [](size_t, float p, float dt1) { return saw(p, dt1); };
  const SlotOut rest{std::span(left + i, n - i), std::span(right + i, n - i)};
  return four::fixed::held(v, step, dt, 0, n - i, rest, lanes, single);
}

// Four increments (each passing `four::fixed::increments`) as multiples of 2^−52
// (`four::fixed::of_increments`).
VESK_SIMD_INLINE I8 steps4(F4 d) noexcept {
  const D4 magic = D4::splat(0x1.8p52);
  return sub64(as_ints(widen(d) * D4::splat(0x1p52) + magic), as_ints(magic));
}

// The sums of x before each lane (0, x0, x0 + x1, x0 + x1 + x2) and of all four in every lane.
VESK_SIMD_INLINE void sums4(I8 x, I8& before, I8& total) noexcept {
  const I8 zero = I8::zero();
  const I8 one = simd::mix<8, 9, 0, 1, 2, 3, 4, 5>(x, zero);
  const I8 upto = add64(x, one);  // x0, x0 + x1, x1 + x2, x2 + x3
  const I8 two = simd::mix<8, 9, 10, 11, 0, 1, 2, 3>(upto, zero);
  const I8 inclusive = add64(upto, two);
  before = sub64(inclusive, x);
  total = simd::permute<6, 7, 6, 7, 6, 7, 6, 7>(inclusive);
}

VESK_SIMD_WIDE int64_t saw_moving8(int64_t v, const float* inc, float* left, float* right, size_t n) noexcept {
  const F8 two = F8::splat(2.0f), one = F8::splat(1.0f);
  I8 c = I8::splat64(v);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const F8 d = F8::load(inc + i);
    I8 before_lo, total_lo, before_hi, total_hi;
    sums4(steps4(low_half(d)), before_lo, total_lo);
    sums4(steps4(high_half(d)), before_hi, total_hi);
    const I8 mid = add64(c, total_lo);
    const F8 p = phase_f32_8(add64(c, before_lo), add64(mid, before_hi));
    const F8 y = two * p - one - two * fold_step8(p, d);
    y.store(left + i);
    y.store(right + i);
    c = add64(mid, total_hi);
  }
  v = c.lane64(0);
  simd::leave_wide();  // back to SSE code (unoptimised builds do not clear them on their own)
  if (i == n) return v;
  auto lanes = [](size_t, F4 p, F4 dt4) { return four::saw(p, dt4); };
  auto single = [](size_t, float p, float dt1) { return saw(p, dt1); };
  const SlotOut rest{std::span(left + i, n - i), std::span(right + i, n - i)};
  return four::fixed::moving(v, inc + i, 0, n - i, rest, lanes, single);
}

bool saw_lanes_avx2 = simd::wide();

}  // namespace vesk::nodes::wave

namespace vesk::nodes::oscillator::saw_osc {

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<wave::WaveOsc<&wave::saw>>(); }

constexpr std::string_view kKeywords[] = {"oscillator", "saw", "sawtooth", "vco"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    track_port(1),
    output("out", Signal::Audio, "rising sawtooth, full-scale fundamental at freq; band-limited, so it rings 1.4 dB past the rails at the wrap"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SAW_OSC = {
    .id = "saw_osc",
    .description = "Free-running band-limited sawtooth oscillator with v/oct pitch and linear FM inputs.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::saw_osc
