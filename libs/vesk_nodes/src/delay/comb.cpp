// Comb: a feedback comb resonating at multiples of 1/time, its loop damped by a one-pole low-pass.
#include <algorithm>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay::comb {

namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInTime = 1, kInFeedback = 2, kInDamp = 3 };

using namespace decl;

class Comb : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), time = io.input(kInTime), feedback = io.input(kInFeedback),
                 damp = io.input(kInDamp);
    const SlotOut out = io.output(0);
    const float sr = ctx.sample_rate;
    // A mono voice runs the left line only while the right one would hold the same frames; the
    // first block that differs gives the right line the left one's frames first.
    const bool one = lines_.mono(mono::inputs_same(io.frames, in) && mono::same_state(memory_[0], memory_[1]));
    for (size_t i = 0; i < io.frames; ++i) {
      const float d = bounded(ms_frames(time.left[i], sr));
      const float fb = feedback.left[i], keep = 1.0f - damp.left[i];
      out.left[i] = step(lines_.left, memory_[0], in.left[i], d, fb, keep);
      if (!one) out.right[i] = step(lines_.right, memory_[1], in.right[i], d, fb, keep);
    }
    if (one) {
      memory_[1] = memory_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    lines_.clear();
    memory_[0] = memory_[1] = 0;
  }

 private:
  static float step(Line& line, float& m, float in, float d, float fb, float keep) noexcept {
    const float y = line.read(d);
    m = m + (y - m) * keep;
    line.write(in + fb * m);
    return y;
  }

  LinePair<Line> lines_;
  float memory_[2] = {0, 0};
};

constexpr KnobSpec kTime = knob("time", 0, 10, 0.05f, 2000, Taper::Log, 6, Unit::Milliseconds);
constexpr KnobSpec kFeedback =
    knob("feedback", 1, 0.5f, -0.99f, 0.99f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kDamp = knob("damp", 2, 0, 0, 0.99f, Taper::Linear, 9, Unit::Percent);
constexpr std::string_view kKeywords[] = {"comb", "resonator", "karplus", "string", "feedback"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to comb-filter"),
    knob_input("time", Signal::Control, kTime, "time knob in ms — cables modulate around it"),
    knob_input("feedback", Signal::Control, kFeedback,
               "feedback knob (RT60 = -3·time/log10|feedback|) — cables modulate around it"),
    knob_input("damp", Signal::Control, kDamp, "damp knob — cables modulate around it"),
    output("out", Signal::Audio, "resonates at multiples of 1/time; peak gain 1/(1−feedback)"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec COMB = {
    .id = "comb",
    .description = "Feedback comb filter resonating at multiples of 1/time, with damping.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Comb>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::comb
