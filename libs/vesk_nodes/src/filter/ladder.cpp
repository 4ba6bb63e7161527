// `ladder`: four one-pole stages under zero-delay feedback through tanh, 1 to 4 poles heard.

#include <cstdint>

#include "decl.hpp"
#include "filter/ladder_node.hpp"
#include "filter/ports.hpp"
#include "filter/specs.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::filter::ladder {

namespace {

using simd::F4;
using simd::I4;

// Which stage `poles` selects: rounded half away from zero, 1 or less the first, 4 or more the last.
inline __attribute__((always_inline)) int stage_of(float poles) noexcept {
  // A knob value of 2.4 rounds to 2 and gives index 1; 2.5 rounds to 3 and gives index 2.
  const float r = util::round_half(poles);
  if (!(r > 1.0f)) return 0;  // also not-a-number
  // Both ends are settled before the cast, since casting a float outside int's range is undefined.
  // The result is therefore 0 to 3, which out relies on as an array index.
  if (r >= 4.0f) return 3;
  return static_cast<int>(r) - 1;
}

// Four stages, the one `poles` selects heard; the feedback runs through tanh.
struct Ladder {
  static constexpr size_t kStages = 4;
  static constexpr float kDivisor = 1.0f;
  // At the cutoff four equal one-pole stages pass a quarter of the amplitude, so a loop gain of 4
  // just sustains itself. With kf = resonance · 4 / 0.95 that point falls at a resonance of 0.95;
  // the knob's top of 1 gives about 4.21.
  static constexpr float kFeedback = 4.0f;

  static int frame(float poles) noexcept { return stage_of(poles); }
  static I4 lanes(const SlotIn* poles, size_t i) noexcept {
    return I4::set(stage_of(poles[0].left[i]), stage_of(poles[1].left[i]), stage_of(poles[2].left[i]),
                   stage_of(poles[3].left[i]));
  }
  static float into(float x, int) noexcept { return x; }
  static F4 into(F4 x, I4) noexcept { return x; }
  __attribute__((always_inline)) static float solve(float v, float x, float kf, float kg, float gamma,
                                                    float S) noexcept {
    // Newton's method on v + kf · tanh(gamma · v + S) − x = 0. The divisor is the slope of that
    // expression and stays at 1 or more while kg is not negative. Two fixed steps cost the same in
    // every frame and let the lanes repeat them exactly.
    for (int n = 0; n < 2; ++n) {
      const float t = dsp::tanh_f32(gamma * v + S);
      v = v - (kf * t + v - x) / (1.0f + kg * (1.0f - t * t));
    }
    return v;
  }
  __attribute__((always_inline)) static F4 solve(F4 u, F4 x, F4 kf, F4 kg, F4 gamma, F4 S) noexcept {
    const F4 one = F4::splat(1.0f);
    for (int k = 0; k < 2; ++k) {
      const F4 t = dsp::lanes::tanh_f32(gamma * u + S);
      u = u - (kf * t + u - x) / (one + kg * (one - t * t));
    }
    return u;
  }
  template <class Ys>
  static float out(const Ys& ys, int stage) noexcept {
    // The choice of stage affects only what is heard: the feedback still runs around all four
    // stages.
    return ys.y[stage];
  }
  static F4 out(const F4 (&ys)[4], I4 stage) noexcept {
    F4 y = F4::zero();
    // Each lane picks its own stage without a branch. Just one j matches a stage of 0 to 3, so one
    // value passes its mask and the others add zero bits.
    for (int j = 0; j < 4; ++j) y = y | (as_floats(stage == I4::splat(j)) & ys[j]);
    return y;
  }
};

constexpr std::string_view kKeywords[] = {"filter", "ladder", "lowpass", "moog", "resonance", "poles"};
// The order is fixed by LadderNode's Input indices: poles must stay at index 3, which the node
// reads as the kind's own input, and key at 4.
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    cutoff_in(4000),
    resonance_in(1.0f,
                 "resonance knob — cables modulate around it; from 95 % the ladder sings on its own, on the cutoff",
                 1.25f),
    PortSpec{.knob = KnobSpec{.taper = Taper::Stepped, .name = "poles", .group = "response",
                              .default_value = 4, .min = 1, .max = 4, .control = 2, .role = 18},
             .name = "poles",
             .description = "slope: which stage is heard — 1 (6 dB/oct) to 4 (24 dB/oct)",
             .signal = Signal::Control},
    key_in(),
    track_in(3),
    audio_out("out", "lowpass output at the selected slope"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec LADDER{
    .id = "ladder",
    .description = "Resonant lowpass ladder with tanh-limited feedback, singing on its own from 95 % "
                   "resonance; 1 to 4 poles (6 to 24 dB/oct).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = make_ladder<Ladder>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::ladder
