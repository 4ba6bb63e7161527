// `vca`: audio × a unipolar CV × level, through a linear, square, quartic or exponential response.

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include "decl.hpp"
#include "mono.hpp"
#include "vesk_node/dsp_math.hpp"

#include "level/common.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/util.hpp"
#include "level/specs.hpp"

namespace vesk::nodes::level::vca {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInCv = 1, kInLevel = 2, kInCurve = 3 };

// The response selector: rounded half away from zero into 0..3; not-a-number reads 0.
int curve_of(float v) noexcept {
  return std::clamp(util::round_i32(v), 0, 3);
}

// log2 10, for the exponential response's powers of 10.
const double kLog2Of10 = dsp::detail::log2_d(10.0);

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
      return F < 0.01f ? 0.0f : x * dsp::pow(10.0f, 3.0f * (F - 1.0f));
    }
  }
}

class Vca final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn), cv = io.input(kInCv), level = io.input(kInLevel), curve = io.input(kInCurve);
    SlotOut out = io.output(0);
    const bool one = mono::inputs_same(io.frames, in, cv, level);
    const int first = io.frames > 0 ? curve_of(curve.left[0]) : 0;
    bool still = true;
    for (size_t i = 1; i < io.frames; ++i)
      still &= std::bit_cast<uint32_t>(curve.left[i]) == std::bit_cast<uint32_t>(curve.left[0]);
    if (still) {
      // One response for the whole block: a loop the compiler runs several frames at a time.
      switch (first) {
        case 0: run<0>(io.frames, in, cv, level, out, one); break;
        case 1: run<1>(io.frames, in, cv, level, out, one); break;
        case 2: run<2>(io.frames, in, cv, level, out, one); break;
        default: run<3>(io.frames, in, cv, level, out, one); break;
      }
    } else {
      for (size_t i = 0; i < io.frames; ++i) {
        const int n = curve_of(curve.left[i]);
        out.left[i] = amplify(n, in.left[i], cv.left[i], level.left[i]);
        if (!one) out.right[i] = amplify(n, in.right[i], cv.right[i], level.right[i]);
      }
    }
    if (one) mono::copy_left(out);
  }

 private:
  template <int Curve>
  static void run(size_t frames, const SlotIn& in, const SlotIn& cv, const SlotIn& level, SlotOut& out,
                  bool one) noexcept {
    channel<Curve>(frames, in.left.data(), cv.left.data(), level.left.data(), out.left.data());
    if (!one) channel<Curve>(frames, in.right.data(), cv.right.data(), level.right.data(), out.right.data());
  }
  template <int Curve>
  static void channel(size_t frames, const float* x, const float* a, const float* g, float* y) noexcept {
    size_t i = 0;
    if constexpr (Curve == 3) {
      // The exponential response four frames at a time (the same bits as `amplify`).
      const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
      for (; i + 4 <= frames; i += 4) {
        const __m128 F = _mm_mul_ps(_mm_max_ps(zero, _mm_loadu_ps(a + i)), _mm_loadu_ps(g + i));
        const __m128 p = dsp::lanes::pow_base(kLog2Of10, _mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(F, one)));
        const __m128 r = _mm_mul_ps(_mm_loadu_ps(x + i), p);
        _mm_storeu_ps(y + i, _mm_andnot_ps(_mm_cmplt_ps(F, _mm_set1_ps(0.01f)), r));
      }
    }
    for (; i < frames; ++i) y[i] = amplify(Curve, x[i], a[i], g[i]);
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
