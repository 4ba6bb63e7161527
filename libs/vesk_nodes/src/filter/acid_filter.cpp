// `acid_filter`: a three-pole ladder whose feedback runs through an asymmetric limiter.

#include <algorithm>

#include "decl.hpp"
#include "filter/ladder_node.hpp"
#include "filter/ports.hpp"
#include "filter/specs.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::filter::acid_filter {

namespace {

using simd::F4;

// The shift moves the working point to where tanh has slope 1 − 1/9 = 8/9, so the limiter's output
// lies between −4/3 and +2/3 before its gain. The factor 1.125 = 9/8 in `solve` brings the slope
// at zero back to 1.
constexpr float kLimiterShift = 0.3465736f;  // ln 2 / 2: tanh of it is 1/3, so the limiter passes 0
constexpr float kThird = 1.0f / 3.0f;

// Three stages heard at the last; the drive (at least 1) scales the input up and the output back
// down; the feedback runs through tanh shifted so that it passes 0, at 1.125 the loop gain.
struct AcidFilter {
  static constexpr size_t kStages = 3;
  // Each stage turns the phase by 60° at √3 times its own corner. Dividing the stage's g by √3
  // therefore puts the loop's 180° point on the cutoff.
  static constexpr float kDivisor = 1.73205081f;  // √3
  // At that point each stage passes half the amplitude, so three pass 1/8 and a loop gain of 8
  // makes up the loss.
  static constexpr float kFeedback = 8.0f;

  // The floor also keeps the division in `out` away from zero.
  static float frame(float drive) noexcept { return std::max(drive, 1.0f); }
  static F4 lanes(const SlotIn* drive, size_t i) noexcept {
    return F4::set(std::max(drive[0].left[i], 1.0f), std::max(drive[1].left[i], 1.0f),
                   std::max(drive[2].left[i], 1.0f), std::max(drive[3].left[i], 1.0f));
  }
  static float into(float x, float d) noexcept { return x * d; }
  static F4 into(F4 x, F4 d) noexcept { return x * d; }
  __attribute__((always_inline)) static float solve(float v, float x, float kf, float kg, float gamma,
                                                    float S) noexcept {
    // Two Newton steps from the guess `v` towards the root of kf·1.125·(tanh(gamma·v + S + shift)
    // − 1/3) + v − x. The divisor is the slope of that expression, with `kg` standing for
    // kf·gamma. With v, x and S all 0, t is about 1/3 and v stays at about 0.
    for (int n = 0; n < 2; ++n) {
      const float t = dsp::tanh_f32(gamma * v + S + kLimiterShift);
      v = v - (kf * 1.125f * (t - kThird) + v - x) / (1.0f + kg * 1.125f * (1.0f - t * t));
    }
    return v;
  }
  __attribute__((always_inline)) static F4 solve(F4 u, F4 x, F4 kf, F4 kg, F4 gamma, F4 S) noexcept {
    const F4 one = F4::splat(1.0f);
    const F4 gain = F4::splat(1.125f), third = F4::splat(kThird), shift = F4::splat(kLimiterShift);
    // These products group as the scalar form evaluates them, left to right, so taking them out of
    // the loop doesn't change the rounding.
    const F4 kfg = kf * gain, kgg = kg * gain;
    for (int k = 0; k < 2; ++k) {
      const F4 t = dsp::lanes::tanh_f32(gamma * u + S + shift);
      u = u - (kfg * (t - third) + u - x) / (one + kgg * (one - t * t));
    }
    return u;
  }
  template <class Ys>
  static float out(const Ys& ys, float d) noexcept {
    // Undoes `into`, so it needs the same `d`: at drive 4 a small signal keeps its level, and only
    // the limiter sees it four times larger.
    return ys.y[2] / d;
  }
  static F4 out(const F4 (&ys)[3], F4 d) noexcept { return ys[2] / d; }
};

constexpr std::string_view kKeywords[] = {"filter", "acid", "lowpass", "squelch", "resonance", "diode"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    cutoff_in(6000, "cutoff knob — where it peaks and sings; CV sweeps ±5 octaves per unit around it"),
    resonance_in(1.0f, "resonance knob — cables modulate around it; from 95 % it sings on its own, on the cutoff"),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "drive", .group = "response", .default_value = 1,
                              .min = 1, .max = 8, .control = 2, .role = 2},
             .name = "drive",
             .description = "level into the stages, taken back out of the output: buys growl and squashes "
                            "the resonance, not volume",
             .signal = Signal::Control},
    key_in(),
    track_in(3),
    audio_out("out", "lowpass output, 18 dB/oct"),
};
// Built from `kPorts` at compile time, so a knob edited there carries over here.
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec ACID_FILTER{
    .id = "acid_filter",
    .description = "Three-pole acid ladder, 18 dB/oct: thin, squelching, singing on the cutoff from 95 % "
                   "resonance, with an asymmetric limiter that growls as you drive it.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = make_ladder<AcidFilter>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::acid_filter
