// `vca`: audio × a unipolar CV × level, through a linear, square, quartic or exponential response.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"

#include "level/common.hpp"
#include "mono.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/level.hpp"
#include "vesk_nodes/util.hpp"
#include "level/specs.hpp"

namespace vesk::nodes::level {

using simd::F4;
using simd::F8;
using simd::I4;

bool vca_lanes_avx2 = simd::wide();

}  // namespace vesk::nodes::level

namespace vesk::nodes::level::vca {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInCv = 1, kInLevel = 2, kInCurve = 3 };
enum Output : size_t { kOutOut = 0 };

// The response selector: rounded half away from zero into 0..3; not-a-number reads 0.
int curve_of(float v) noexcept {
  if (v == 0.0f || v == 1.0f || v == 2.0f || v == 3.0f) return static_cast<int>(v);  // a setting: no rounding
  return std::clamp(util::round_i32(v), 0, 3);
}

// log2 10, for the exponential response's powers of 10.
const double kLog2Of10 = dsp::detail::log2_d(10.0);

// The exponential response's gain 10^(3·(F − 1)) passes the largest float at F ≈ 13.8 (a CV of 16
// at full level, say): it stops at the largest finite gain there, and so does its product with the
// audio, so that no finite input makes an infinity, and a silent input never meets one (0 × ∞ is
// NaN). A NaN stays a NaN.
constexpr float kLargest = std::numeric_limits<float>::max();
float at_most_largest(float v) noexcept { return v > kLargest ? kLargest : v < -kLargest ? -kLargest : v; }

float amplify(int curve, float x, float cv, float level) noexcept {
  const float a = std::max(cv, 0.0f);
  switch (curve) {
    case 0:
      return level * (x * a);
    case 1: {
      const float F = a * level;
      return x * (F * F);
    }
    case 2: {
      const float F = a * level;
      const float F2 = F * F;
      return x * (F2 * F2);
    }
    default: {
      const float F = a * level;
      return F < 0.01f ? 0.0f : at_most_largest(x * at_most_largest(dsp::pow(10.0f, 3.0f * (F - 1.0f))));
    }
  }
}

// Four lanes holding the same bits in `a` and `b`.
bool same4(F4 a, F4 b) noexcept {
  return all(as_ints(a) == as_ints(b));
}

// The amplifier is stateless and every output sample depends only on the inputs of its own frame
// and channel, so both channels are computed straight through: for the cheap responses that costs
// less than finding out whether the voice is mono. The exponential response, whose power is the
// dear part, reuses the left gains for the right channel wherever the right CV and level hold the
// left's bits (the same operations on the same bits give the same gains).
class Vca final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn), cv = io.input(kInCv), level = io.input(kInLevel), curve = io.input(kInCurve);
    SlotOut out = io.output(kOutOut);
    const size_t n = io.frames;
    if (n == 0) return;
    const Channel l{in.left.data(), cv.left.data(), level.left.data(), out.left.data()};
    const Channel r{in.right.data(), cv.right.data(), level.right.data(), out.right.data()};
    // One response while the selector holds the first frame's bits (most blocks, whole), four
    // frames at a time; from the first frame that leaves them on, the response frame by frame.
    const float* k = curve.left.data();
    if (io.holds_all(1u << kInLevel | 1u << kInCurve)) {
      // The level and the selector hold (knobs between their moves): neither is read past frame 0.
      if (mono::enabled() && io.both_alike(kInIn) && io.both_alike(kInCv)) {
        // Audio and CV marked the same on both channels (a mono voice): the right channel's frames
        // would be the left's operations on the left's bits, so the left's results go to both.
        // (Built from the spans rather than from `l`: read back from `l` in one piece, it waits on
        // the stores that built `l`.)
        const Channel both{in.left.data(), cv.left.data(), level.left.data(), out.right.data()};
        switch (curve_of(k[0])) {
          case 0: run_mono<0>(n, l, both); break;
          case 1: run_mono<1>(n, l, both); break;
          case 2: run_mono<2>(n, l, both); break;
          default: run_held<3>(n, l, both); break;
        }
        io.twins(kOutOut);
        return;
      }
      switch (curve_of(k[0])) {
        case 0: run_held<0>(n, l, r); break;
        case 1: run_held<1>(n, l, r); break;
        case 2: run_held<2>(n, l, r); break;
        default: run_held<3>(n, l, r); break;
      }
      return;
    }
    size_t i = 0;
    switch (curve_of(k[0])) {
      case 0: i = run<0>(n, k, l, r); break;
      case 1: i = run<1>(n, k, l, r); break;
      case 2: i = run<2>(n, k, l, r); break;
      default: i = run<3>(n, k, l, r); break;
    }
    for (; i < n; ++i) {
      const int c = curve_of(k[i]);
      l.y[i] = amplify(c, l.x[i], l.a[i], l.g[i]);
      r.y[i] = amplify(c, r.x[i], r.a[i], r.g[i]);
    }
  }
  // Several amplifiers in one call: where the processor has AVX2, the mono voices whose level and
  // response hold in a response other than the exponential are gathered, and their frames
  // (`run_mono`'s) run one voice after another in one eight-lane call; the others run `process`.
  // (Voices write only their own outputs, so their order changes nothing.)
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept override {
    if (!vca_lanes_avx2 || !mono::enabled()) return Node::process_voices(voices, ios, ctx);
    Mono gathered[kGathered];
    size_t count = 0;
    for (size_t v = 0; v < voices.size() && v < ios.size(); ++v) {
      NodeIo& io = ios[v];
      const size_t n = io.frames;
      const int curve = n > 0 && io.holds_all(1u << kInLevel | 1u << kInCurve) && io.both_alike(kInIn) &&
                                io.both_alike(kInCv)
                            ? curve_of(io.input(kInCurve).left[0])
                            : 3;
      if (curve == 3) {
        voices[v]->process(io, ctx);
        continue;
      }
      const SlotOut out = io.output(kOutOut);
      gathered[count++] = {{io.input(kInIn).left.data(), io.input(kInCv).left.data(), io.input(kInLevel).left.data(),
                            out.left.data()},
                           out.right.data(), n, curve};
      io.twins(kOutOut);
      if (count == kGathered) mono_voices(gathered, count), count = 0;
    }
    if (count > 0) mono_voices(gathered, count);
  }

 private:
  // Four frames of one channel's audio, CV and level.
  struct Four {
    F4 x, a, g;
  };
  // One channel's audio, CV and level in, and its output.
  struct Channel {
    const float* x;
    const float* a;
    const float* g;
    float* y;
    Four load(size_t i) const noexcept { return {F4::load(x + i), F4::load(a + i), F4::load(g + i)}; }
    // `load` with the level's frame 0 in every lane.
    Four load_held(size_t i) const noexcept { return {F4::load(x + i), F4::load(a + i), F4::splat(g[0])}; }
    void store(size_t i, F4 v) const noexcept { v.store(y + i); }
  };

  // A mono voice gathered by `process_voices`: its left channel, its right output, its frames and
  // its response (0, 1 or 2).
  struct Mono {
    Channel l;
    float* right;
    size_t n;
    int curve;
  };
  static constexpr size_t kGathered = 32;
  VESK_SIMD_WIDE static void mono_voices(const Mono* voices, size_t count) noexcept {
    for (size_t v = 0; v < count; ++v) {
      const Mono& m = voices[v];
      switch (m.curve) {
        case 0: mono_frames<0>(m.n, m.l, m.right); break;
        case 1: mono_frames<1>(m.n, m.l, m.right); break;
        default: mono_frames<2>(m.n, m.l, m.right); break;
      }
    }
    simd::leave_wide();  // back to SSE code (unoptimised builds do not clear them on their own)
  }
  // `run_mono`'s frames inside eight-lane code: the same operations frame by frame.
  template <int Curve>
  VESK_SIMD_INLINE static void mono_frames(size_t n, const Channel& l, float* right) noexcept {
    const F8 g = F8::splat(l.g[0]);
    size_t i = 0;
#pragma GCC unroll 2
    for (; i + 8 <= n; i += 8) {
      const F8 y = gain<Curve>(F8::load(l.x + i), F8::load(l.a + i), g);
      y.store(l.y + i);
      y.store(right + i);
    }
    for (; i + 4 <= n; i += 4) {
      const F4 y = four<Curve>(l.load_held(i));
      l.store(i, y);
      y.store(right + i);
    }
    for (; i < n; ++i) l.y[i] = right[i] = amplify(Curve, l.x[i], l.a[i], l.g[0]);
  }

  // Both channels in response `Curve` from frame 0 while the selector `k` holds k[0]'s bits (the
  // operations of `amplify`); returns the first frame it did not do.
  template <int Curve>
  static size_t run(size_t n, const float* k, const Channel& l, const Channel& r) noexcept {
    const F4 k0 = F4::splat(k[0]);
    size_t i = 0;
    for (; i + 4 <= n && same4(F4::load(k + i), k0); i += 4) {
      if constexpr (Curve == 3) {
        exp_four(l.load(i), r.load(i), i, l, r);
      } else {
        l.store(i, four<Curve>(l.load(i)));
        r.store(i, four<Curve>(r.load(i)));
      }
    }
    for (; i < n && std::bit_cast<uint32_t>(k[i]) == std::bit_cast<uint32_t>(k[0]); ++i) {
      l.y[i] = amplify(Curve, l.x[i], l.a[i], l.g[i]);
      r.y[i] = amplify(Curve, r.x[i], r.a[i], r.g[i]);
    }
    return i;
  }
  // All n frames of both channels in response `Curve`, the level held at its frame 0.
  template <int Curve>
  static void run_held(size_t n, const Channel& l, const Channel& r) noexcept {
    size_t i = 0;
    if constexpr (Curve != 3)
      if (vca_lanes_avx2) i = held8<Curve>(n, l, r);
    for (; i + 4 <= n; i += 4) {
      if constexpr (Curve == 3) {
        exp_four(l.load_held(i), r.load_held(i), i, l, r);
      } else {
        l.store(i, four<Curve>(l.load_held(i)));
        r.store(i, four<Curve>(r.load_held(i)));
      }
    }
    for (; i < n; ++i) {
      l.y[i] = amplify(Curve, l.x[i], l.a[i], l.g[0]);
      r.y[i] = amplify(Curve, r.x[i], r.a[i], r.g[0]);
    }
  }
  // `run_held` of a mono voice: the left channel's frames computed once, into both outputs (`to`
  // names the right output).
  template <int Curve>
  static void run_mono(size_t n, const Channel& l, const Channel& to) noexcept {
    size_t i = 0;
    if (vca_lanes_avx2) i = mono8<Curve>(n, l, to.y);
    for (; i + 4 <= n; i += 4) {
      const F4 y = four<Curve>(l.load_held(i));
      l.store(i, y);
      to.store(i, y);
    }
    for (; i < n; ++i) l.y[i] = to.y[i] = amplify(Curve, l.x[i], l.a[i], l.g[0]);
  }
  template <int Curve>
  VESK_SIMD_WIDE static size_t mono8(size_t n, const Channel& l, float* right) noexcept {
    const F8 g = F8::splat(l.g[0]);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const F8 y = gain<Curve>(F8::load(l.x + i), F8::load(l.a + i), g);
      y.store(l.y + i);
      y.store(right + i);
    }
    simd::leave_wide();
    return i;
  }
  // `run_held`'s whole groups of eight frames with AVX2, every lane doing `four`'s operations;
  // returns the first frame it did not do.
  template <int Curve>
  VESK_SIMD_WIDE static size_t held8(size_t n, const Channel& l, const Channel& r) noexcept {
    size_t i = 0;
    for (const Channel* c : {&l, &r}) {
      const F8 g = F8::splat(c->g[0]);
      for (i = 0; i + 8 <= n; i += 8) gain<Curve>(F8::load(c->x + i), F8::load(c->a + i), g).store(c->y + i);
    }
    simd::leave_wide();
    return i;
  }
  // Response `Curve` of four or eight frames: x by the CV a (at least 0) and the level g.
  template <int Curve, size_t N>
  VESK_SIMD_INLINE static simd::Floats<N> gain(simd::Floats<N> x, simd::Floats<N> cv, simd::Floats<N> g) noexcept {
    const auto a = max(simd::Floats<N>::zero(), cv);  // max(cv, 0): a NaN CV stays NaN
    if constexpr (Curve == 0) {
      return g * (x * a);
    } else {
      const auto F = a * g;
      const auto F2 = F * F;
      return x * (Curve == 1 ? F2 : F2 * F2);
    }
  }
  template <int Curve>
  static F4 four(const Four& f) noexcept {
    return gain<Curve>(f.x, f.a, f.g);
  }

  // The exponential response: 0 below F = 0.01, else x · 10^(3·(F − 1)), gain and product at most
  // the largest float (`at_most_largest`); `keep` clears the lanes below. Only a gain above 1 can
  // overflow anything, so `loud` tells whether the clamps are needed at all.
  struct ExpGain {
    F4 keep, p;
    bool loud;
  };
  // `at_most_largest` lane by lane: minps and maxps give their second operand when either is NaN.
  static F4 at_most_largest4(F4 v) noexcept {
    return max(F4::splat(-kLargest), min(F4::splat(kLargest), v));
  }
  static ExpGain exp_gain(F4 a, F4 g) noexcept {
    const F4 F = max(F4::zero(), a) * g;
    const bool loud = bits(F > F4::splat(1.0f)) != 0;
    const F4 p = dsp::lanes::pow_base(kLog2Of10, F4::splat(3.0f) * (F - F4::splat(1.0f)));
    return {F < F4::splat(0.01f), loud ? min(F4::splat(kLargest), p) : p, loud};
  }
  static F4 apply(const ExpGain& e, F4 x) noexcept {
    const F4 y = x * e.p;
    return andnot(e.keep, e.loud ? at_most_largest4(y) : y);
  }

  // Four frames of both channels in the exponential response; the right channel takes the left's
  // gains when its CV and level hold the left's bits.
  static void exp_four(const Four& fl, const Four& fr, size_t i, const Channel& l, const Channel& r) noexcept {
    if (shut(fl) && shut(fr)) {  // all four frames below 0.01 on both sides: silence, no powers
      l.store(i, F4::zero());
      r.store(i, F4::zero());
      return;
    }
    const ExpGain el = exp_gain(fl.a, fl.g);
    l.store(i, apply(el, fl.x));
    const ExpGain er = same4(fr.a, fl.a) && same4(fr.g, fl.g) ? el : exp_gain(fr.a, fr.g);
    r.store(i, apply(er, fr.x));
  }
  // Whether every lane's F = max(cv, 0) · level lies below 0.01 (the exponential response's silence).
  static bool shut(const Four& f) noexcept {
    const F4 F = max(F4::zero(), f.a) * f.g;
    return bits(F < F4::splat(0.01f)) == 0xF;
  }
};

constexpr std::string_view kKeywords[] = {"vca", "amplifier", "envelope", "gate", "level", "curve"};
constexpr std::string_view kCurveLabels[] = {"linear", "square", "quartic", "exp"};
constexpr PortSpec kPorts[] = {
    fed_in("audio to gate"),
    PortSpec{.name = "cv", .description = "unipolar amount — feed an envelope here", .needs_feed = true,
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.name = "level", .group = "response", .default_value = 1, .min = 0, .max = 1,
                              .control = 0, .unit = Unit::Amplitude, .role = 4},
             .name = "level",
             .description = "level knob — cables modulate around it",
             .needs_feed = true,
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.taper = Taper::Stepped, .name = "curve", .labels = kCurveLabels,
                              .group = "response", .default_value = 3, .min = 0, .max = 3, .control = 1,
                              .role = 33},
             .name = "curve",
             .description = "response of cv × level: linear (−6 dB at half), square (−12 dB), quartic (−24 dB), "
                            "exp (dB-linear, default)",
             .signal = Signal::Control},
    out_port("in × curve(max(cv, 0) × level)"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec VCA{
    .id = "vca",
    .description = "VCA: audio × unipolar CV × level, through a linear, square, quartic or exponential response — "
                   "the go-to way to apply an envelope.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Vca>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::vca
