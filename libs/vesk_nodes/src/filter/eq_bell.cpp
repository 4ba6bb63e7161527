// `eq_bell`: the peaking biquad of the Audio EQ Cookbook.

#include <cmath>
#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"

#include "filter/core.hpp"
#include "mono.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::eq_bell {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInFreq = 1, kInGain = 2, kInQ = 3 };
enum Output : size_t { kOutOut = 0 };

Biquad bell(float freq, float gain_db, float q, float sample_rate) noexcept {
  float f = freq < 10.0f ? 10.0f : freq;
  f = f > 0.45f * sample_rate ? 0.45f * sample_rate : f;
  const float w0 = 2.0f * kPi * f / sample_rate;
  const float A = dsp::pow(10.0f, gain_db / 40.0f);
  const float alpha = dsp::sin(w0) / (2.0f * std::max(q, 0.05f));
  const float a0 = 1.0f + alpha / A;
  Biquad c;
  c.b0 = (1.0f + alpha * A) / a0;
  c.b1 = c.a1 = -2.0f * dsp::cos(w0) / a0;
  c.b2 = (1.0f - alpha * A) / a0;
  c.a2 = (1.0f - alpha / A) / a0;
  return c;
}

class EqBell final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), freq = io.input(kInFreq), gain = io.input(kInGain), q = io.input(kInQ);
    SlotOut out = io.output(kOutOut);
    CoefCache<3> cache;
    Biquad c;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({freq.left[i], gain.left[i], q.left[i]}))
        c = bell(freq.left[i], gain.left[i], q.left[i], ctx.sample_rate);
      out.left[i] = st_[0].step(c, in.left[i]);
      if (!one) out.right[i] = st_[1].step(c, in.right[i]);
    }
    if (one) {
      st_[1] = st_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  Tdf2 st_[2];
};

constexpr std::string_view kKeywords[] = {"eq", "bell", "peak", "parametric", "biquad"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to equalize"),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "freq", .group = "band", .default_value = 1000,
                              .min = 20, .max = 20000, .control = 0, .unit = Unit::Hz, .role = 0},
             .name = "freq",
             .description = "freq knob — cables modulate around it",
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.name = "gain", .group = "band", .default_value = 0, .min = -24, .max = 24,
                              .control = 1, .unit = Unit::Decibels, .role = 4},
             .name = "gain",
             .description = "gain knob in dB — cables modulate around it",
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "q", .group = "band", .default_value = 1,
                              .min = 0.1f, .max = 10, .control = 2, .role = 1},
             .name = "q",
             .description = "q knob — cables modulate around it",
             .signal = Signal::Control},
    audio_out("out", "input with the bell applied"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec EQ_BELL{
    .id = "eq_bell",
    .description = "Parametric bell EQ: peaking biquad, gain dB at freq with bandwidth q.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<EqBell>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::eq_bell
