// A free-running band-limited oscillator: a WaveOsc holding its shape.
#include "decl.hpp"
#include "lanes.hpp"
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
// edge, the step table's correction where one is, and 2p − 1 less twice it, the four-frame path's
// own functions at eight lanes (`four::fixed::phase_f32`, `four::saw_lanes`), so the bits are the same.

VESK_SIMD_INLINE int64_t held8(int64_t v, int64_t step, float dt, float* left, float* right, size_t n) noexcept {
  const F8 d = F8::splat(dt);
  I8 lo = I8::set64(v, v + step, v + 2 * step, v + 3 * step);
  I8 hi = I8::set64(v + 4 * step, v + 5 * step, v + 6 * step, v + 7 * step);
  const I8 eight = I8::splat64(8 * step);
  size_t i = 0;
#pragma GCC unroll 2
  for (; i + 8 <= n; i += 8) {
    const F8 p = four::fixed::phase_f32(lo, hi);
    const F8 y = four::saw_lanes(p, d);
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

VESK_SIMD_WIDE int64_t saw_held8(int64_t v, int64_t step, float dt, float* left, float* right, size_t n) noexcept {
  return held8(v, step, dt, left, right, n);
}

// What `WaveOsc<&saw>::process` does with its frequency and FM marked held and a phase and an
// increment of whole 2^−52 steps (`saw_held8` over the block), voice after voice in one eight-lane
// function; any other voice runs `process`.
VESK_SIMD_WIDE void saw_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
  enum : size_t { kInPitch = 0, kInFm = 1, kOutOut = 0 };  // the saw's ports
  const float sr = ctx.sample_rate;
  for (size_t v = 0; v < voices.size() && v < ios.size(); ++v) {
    auto& osc = static_cast<WaveOsc<&saw>&>(*voices[v]);
    NodeIo& io = ios[v];
    int64_t at = 0, step = 0;
    if (io.frames > 0 && io.holds_all(1u << kInPitch | 1u << kInFm)) {
      lanes::require_inputs(io, kInFm + 1);
      const float dt = (lanes::left_of(io, kInPitch)[0] + lanes::left_of(io, kInFm)[0]) / sr;
      if (four::fixed::of_phase(osc.phase(), at) && four::fixed::of_increment(dt, step)) {
        lanes::take_outputs(io, kOutOut + 1);
        float* const out = lanes::out_left(io, kOutOut);
        osc.phase() = four::fixed::phase(held8(at, step, dt, out, out + io.stride, io.frames));
        io.twins(kOutOut);
        continue;
      }
    }
    simd::leave_wide();  // back to SSE code
    osc.process(io, ctx);
  }
  simd::leave_wide();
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
  I8 c = I8::splat64(v);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const F8 d = F8::load(inc + i);
    I8 before_lo, total_lo, before_hi, total_hi;
    sums4(steps4(low_half(d)), before_lo, total_lo);
    sums4(steps4(high_half(d)), before_hi, total_hi);
    const I8 mid = add64(c, total_lo);
    const F8 p = four::fixed::phase_f32(add64(c, before_lo), add64(mid, before_hi));
    const F8 y = four::saw_lanes(p, d);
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
