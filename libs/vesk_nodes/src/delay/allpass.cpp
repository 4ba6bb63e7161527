// Allpass: the Schroeder diffuser y[n] = −g·x[n] + x[n−D] + g·y[n−D] with a fractional D read
// through allpass interpolation, so the magnitude stays flat at every time.
#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay::allpass {

namespace {

using namespace decl;

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInTime = 1, kInFeedback = 2 };

class Allpass : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), time = io.input(kInTime), feedback = io.input(kInFeedback);
    const SlotOut out = io.output(0);
    const float sr = ctx.sample_rate;
    const bool same = mono::inputs_same(io.frames, in);
    const bool one = xs_.mono(same);
    ys_.mono(same);  // follows exactly when xs_ does
    for (size_t i = 0; i < io.frames; ++i) {
      const float d = bounded(ms_frames(time.left[i], sr), 1.5f);
      const float g = feedback.left[i];
      out.left[i] = step(xs_.left, ys_.left, in.left[i], d, g);
      if (!one) out.right[i] = step(xs_.right, ys_.right, in.right[i], d, g);
    }
    if (one) mono::copy_left(out);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    xs_.clear();
    ys_.clear();
  }

 private:
  static float step(AllpassLine& xs, AllpassLine& ys, float x, float d, float g) noexcept {
    const float xd = xs.read(d);
    const float yd = ys.read(d);
    xs.write(x);
    const float y = g * yd + xd - g * x;
    ys.write(y);
    return y;
  }

  LinePair<AllpassLine> xs_;  // input history
  LinePair<AllpassLine> ys_;  // output history
};

constexpr KnobSpec voice(KnobSpec k) {
  k.voice = true;
  return k;
}
constexpr KnobSpec kTime =
    voice(knob("time", 0, 5, 0.05f, 500, Taper::Log, 6, Unit::Milliseconds));
constexpr KnobSpec kFeedback =
    voice(knob("feedback", 1, 0.5f, 0, 0.95f, Taper::Linear, 8, Unit::Percent));
constexpr std::string_view kFeedbackAliases[] = {"gain"};
constexpr std::string_view kKeywords[] = {"allpass", "diffusion", "reverb", "phase"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to diffuse"),
    knob_input("time", Signal::Control, kTime, "time knob in ms — cables modulate around it"),
    with_aliases(knob_input("feedback", Signal::Control, kFeedback,
                            "feedback knob (the allpass coefficient g) — cables modulate around it"),
                 kFeedbackAliases),
    output("out", Signal::Audio,
           "allpassed signal: unity magnitude at every frequency, smeared phase"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec ALLPASS = {
    .id = "allpass",
    .description = "Schroeder allpass: flat magnitude at any time, whole samples or not; smeared "
                   "phase — the reverb-diffusion workhorse.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Allpass>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::allpass
