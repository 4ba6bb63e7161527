// Chorus: a 20 ms delay swept by a sine, the right side a quarter cycle ahead, no feedback.
#include <cmath>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::delay::chorus {

namespace {

using namespace decl;


// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInRate = 1, kInDepth = 2, kInMix = 3 };
enum Output : size_t { kOutOut = 0 };

// Both channels share one sweep but read at different delays, so equal inputs still give different
// sides. That is why there are two plain lines here and no mono shortcut.
class Chorus : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), rate = io.input(kInRate), depth = io.input(kInDepth),
                 mix = io.input(kInMix);
    const SlotOut out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    for (size_t i = 0; i < io.frames; ++i) {
      // The phase counts in cycles: it is multiplied by two pi below, and 0.25 added to it is a
      // quarter turn.
      const float p = sweep_.at();
      const float dp = depth.left[i];
      // With depth 3 the left delay swings between 17 and 23 ms; at the knob's top of 10 it spans
      // 10 to 30 ms.
      const float dl = bounded(ms_frames(20.0f + dp * dsp::sin(kTwoPiF * p), sr));
      // At phase 0 the left sine is 0 and the right one 1, so at depth 3 the sides start at 20 and
      // 23 ms.
      const float dr = bounded(ms_frames(20.0f + dp * dsp::sin(kTwoPiF * (p + 0.25f)), sr));
      const float yl = left_.read(dl), yr = right_.read(dr);
      const float xl = in.left[i], xr = in.right[i];
      // The line takes the dry input alone, after the read. Nothing delayed goes back in, so each
      // input frame is heard delayed without repeats.
      left_.write(xl);
      right_.write(xr);
      const float m = mix.left[i];
      out.left[i] = blend(xl, yl, m);
      out.right[i] = blend(xr, yr, m);
      // The sweep moves once per frame, after both sides have used the same phase.
      sweep_.advance(rate.left[i], sr);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    left_.clear();
    right_.clear();
    sweep_ = {};
  }

 private:
  Line left_, right_;
  Sweep sweep_;
};

// A logarithmic taper needs a lower end above zero, hence 0.01 Hz.
constexpr KnobSpec kRate = knob("rate", 0, 0.8f, 0.01f, 10, Taper::Log, 3, Unit::Hz);
constexpr KnobSpec kDepth = knob("depth", 1, 3, 0, 10, Taper::Linear, 9, Unit::Milliseconds);
constexpr KnobSpec kMix = knob("mix", 2, 0.5f, 0, 1, Taper::Linear, 10, Unit::Percent);
constexpr std::string_view kKeywords[] = {"chorus", "ensemble", "modulation", "detune", "thicken"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to thicken"),
    knob_input("rate", Signal::Control, kRate, "LFO rate knob in Hz — cables modulate around it"),
    knob_input("depth", Signal::Control, kDepth,
               "sweep depth knob in ms — cables modulate around it"),
    knob_input("mix", Signal::Control, kMix, "mix knob — cables modulate around it"),
    output("out", Signal::Audio, "dry/wet mix of input and the swept delay"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec CHORUS = {
    .id = "chorus",
    .description = "Chorus: sine-swept 20 ms delay, quadrature stereo LFO, dry/wet mix.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Chorus>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::chorus
