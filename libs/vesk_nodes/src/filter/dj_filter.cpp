// `dj_filter`: one morph knob from low-pass through bypass into high-pass, on the state-variable
// core with Butterworth damping.

#include <cmath>
#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"

#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "mono.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::dj_filter {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInMorph = 1, kInKey = 2, kInTrack = 3 };
// Outputs count from 0 on their own: `out` stands fifth in kPorts, after the four inputs, and is
// still output 0.
enum Output : size_t { kOutOut = 0 };

// The damping k = 1/Q, so Q ≈ 0.707: the flattest pass band, with no resonant peak at the cutoff.
constexpr float kSqrt2 = 1.41421356f;

class DjFilter final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), morph = io.input(kInMorph), key = io.input(kInKey);
    SlotOut out = io.output(kOutOut);
    // Local to the call, so frame 0 is always stale and fills `c` and `high` before their first
    // use.
    CoefCache<2> cache;
    SvfCoefs c;
    bool high = false;
    // Equal inputs are not enough: while the two states still differ, the right channel has to run
    // on its own.
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({morph.left[i], key.left[i]})) {
        const float m = std::clamp(morph.left[i], -1.0f, 1.0f);
        high = m > 0.0f;
        // Both sides sweep three decades, 20 Hz to 20 kHz: morph −0.5 gives a low-pass and 0.5 a
        // high-pass, each at 20 · 10^1.5 ≈ 632 Hz. At 0 the low-pass sits at 20 kHz, which
        // `cutoff_hz` lowers to 19845 Hz at a 44.1 kHz rate.
        const float fc = high ? 20.0f * dsp::pow(10.0f, 3.0f * m) : 20.0f * dsp::pow(10.0f, 3.0f * (m + 1.0f));
        c = SvfCoefs::make(prewarp(cutoff_hz(fc, key.left[i], ctx.sample_rate), ctx.sample_rate), kSqrt2);
      }
      out.left[i] = pick(st_[0], c, in.left[i], high);
      if (!one) out.right[i] = pick(st_[1], c, in.right[i], high);
    }
    if (one) {
      // Keeps the skipped right state current, so it carries on without a jump once the inputs
      // part.
      st_[1] = st_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  // The state advances the same way for either response; `high` only chooses the output, with the
  // high-pass as what remains of x after k · bp and lp.
  static float pick(SvfState& s, const SvfCoefs& c, float x, bool high) noexcept {
    const SvfState::Out o = s.step(c, x);
    return high ? x - c.k * o.bp - o.lp : o.lp;
  }
  SvfState st_[2];
};

constexpr std::string_view kKeywords[] = {"filter", "dj", "morph", "lowpass", "highpass"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    PortSpec{.knob = KnobSpec{.mod_scale = ModScale::travel(0.5f), .name = "morph", .default_value = 0,
                              .min = -1, .max = 1, .control = 0, .role = 9},
             .name = "morph",
             .description = "morph knob — CV adds in morph units (−1 lp … 0 bypass … +1 hp)",
             .signal = Signal::Control},
    key_in(),
    track_in(1),
    audio_out("out", "lowpass below center, highpass above"),
};
// Derived from kPorts at compile time, so the morph knob's range and default are edited there
// alone.
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec DJ_FILTER{
    .id = "dj_filter",
    .description = "One-knob DJ filter: lowpass through bypass into highpass on a single morph.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<DjFilter>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::dj_filter
