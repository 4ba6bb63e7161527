// Phaser: up to eight first-order allpass stages swept around 1 kHz, with feedback, mixed 1:1 with
// the dry signal.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::delay::phaser {

namespace {

using namespace decl;


// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInRate = 1, kInDepth = 2, kInFeedback = 3, kInStages = 4 };
enum Output : size_t { kOutOut = 0 };

class Phaser : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), rate = io.input(kInRate), depth = io.input(kInDepth),
                 feedback = io.input(kInFeedback), stages = io.input(kInStages);
    const SlotOut out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    // Equal input is not enough to skip the right channel: after a stereo passage the two filter
    // memories may still differ. Comparing them lets the node return to one channel once they
    // agree.
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(stages_[0], stages_[1]) &&
                     mono::same_state(feedback_[0], feedback_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      int32_t s = util::round_i32(stages.left[i]);
      // The upper bound keeps step inside the eight memories of a channel, whatever value a cable
      // brings.
      s = s < 1 ? 1 : (s > 8 ? 8 : s);
      const float p = sweep_.at();
      // Depth 1 sweeps from 250 Hz to 4 kHz, depth 0.5 from 500 Hz to 2 kHz.
      float fc = 1000.0f * dsp::exp2(2.0f * depth.left[i] * dsp::sin(kTwoPiF * p));
      const float hi = 0.45f * sr;
      // The negated comparison also turns not-a-number into 10 Hz. The cap at 0.45 of the sample
      // rate keeps the tangent's argument under π/2, so t stays positive and a between −1 and 1,
      // as a stable stage needs.
      if (!(fc >= 10.0f)) fc = 10.0f;
      if (fc > hi) fc = hi;
      const float t = dsp::tan(kPiF * fc / sr);
      const float a = (t - 1.0f) / (t + 1.0f);
      const float fb = feedback.left[i];
      out.left[i] = step(0, in.left[i], a, fb, static_cast<size_t>(s));
      if (!one) out.right[i] = step(1, in.right[i], a, fb, static_cast<size_t>(s));
      sweep_.advance(rate.left[i], sr);
    }
    if (one) {
      // The skipped right channel takes the left one's state, so a later stereo block carries on
      // from the sound just heard.
      std::copy(std::begin(stages_[0]), std::end(stages_[0]), std::begin(stages_[1]));
      feedback_[1] = feedback_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    for (auto& channel : stages_)
      for (float& m : channel) m = 0;
    sweep_ = {};
    feedback_[0] = feedback_[1] = 0;
  }

 private:
  float step(size_t c, float in, float a, float fb, size_t count) noexcept {
    float v = in + fb * feedback_[c];
    for (size_t k = 0; k < count; ++k) {
      // u needs the old memory, and the new memory needs u. With a = −0.5 and an empty memory, v =
      // 1 gives u = −0.5 and memory 0.75; then v = 0 gives u = 0.75 and memory 0.375. Stages past
      // count keep their memory until count rises again.
      const float u = a * v + stages_[c][k];
      stages_[c][k] = v - a * u;
      v = u;
    }
    feedback_[c] = v;
    // Without feedback, two stages at fc turn the phase by half a cycle, so v cancels in and
    // leaves a notch there.
    return (in + v) * 0.5f;
  }

  float stages_[2][8] = {};
  Sweep sweep_;
  float feedback_[2] = {0, 0};
};

constexpr KnobSpec kRate = knob("rate", 0, 0.5f, 0, 10, Taper::Linear, 3, Unit::Hz);
constexpr KnobSpec kDepth = knob("depth", 1, 0.5f, 0, 1, Taper::Linear, 9, Unit::Percent);
// An allpass cascade passes every frequency at gain one, so the knob's top of 0.9 keeps the loop
// gain below 1.
constexpr KnobSpec kFeedback = knob("feedback", 2, 0, 0, 0.9f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kStages = knob("stages", 3, 4, 2, 8, Taper::Stepped, 18);
constexpr std::string_view kKeywords[] = {"phaser", "allpass", "notch", "modulation", "sweep"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to sweep"),
    knob_input("rate", Signal::Control, kRate, "LFO rate knob in Hz — cables modulate around it"),
    knob_input("depth", Signal::Control, kDepth,
               "sweep depth knob in octaves ×2 — cables modulate around it"),
    knob_input("feedback", Signal::Control, kFeedback, "feedback knob — cables modulate around it"),
    knob_input("stages", Signal::Control, kStages, "stage-count knob (rounded 2..8)"),
    output("out", Signal::Audio, "(dry + swept allpass cascade) / 2"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec PHASER = {
    .id = "phaser",
    .description = "Phaser: 2–8 swept allpass stages around 1 kHz with feedback, mixed 1:1 with the "
                   "dry path.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Phaser>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::phaser
