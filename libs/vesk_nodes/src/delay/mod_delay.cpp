// Mod delay: a delay whose time a control signal sweeps, per channel — the chorus and flanger block.
#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay::mod_delay {

namespace {

using namespace decl;

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInMod = 1, kInTime = 2, kInDepth = 3, kInFeedback = 4, kInMix = 5 };

class ModDelay : public Node {
 public:
  // One frame of one channel: effective time = time + mod · depth (ms).
  // audio thread: no lock, no allocation
  float step(size_t channel, float in, float mod, float time, float depth, float feedback,
             float mix, float sample_rate) noexcept {
    Line& line = channel == 0 ? lines_.left : lines_.right;
    const float d = bounded(ms_frames(time + mod * depth, sample_rate));
    const float y = line.read(d);
    line.write(in + feedback * y);
    return in + mix * (y - in);
  }
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), mod = io.input(kInMod), time = io.input(kInTime),
                 depth = io.input(kInDepth), feedback = io.input(kInFeedback),
                 mix = io.input(kInMix);
    const SlotOut out = io.output(0);
    const float sr = ctx.sample_rate;
    const bool one = lines_.mono(mono::inputs_same(io.frames, in, mod));
    for (size_t i = 0; i < io.frames; ++i) {
      const float t = time.left[i], dp = depth.left[i], fb = feedback.left[i], m = mix.left[i];
      out.left[i] = step(0, in.left[i], mod.left[i], t, dp, fb, m, sr);
      if (!one) out.right[i] = step(1, in.right[i], mod.right[i], t, dp, fb, m, sr);
    }
    if (one) mono::copy_left(out);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { lines_.clear(); }

 private:
  LinePair<Line> lines_;
};

constexpr KnobSpec kTime = knob("time", 0, 5, 0.05f, 2000, Taper::Log, 6, Unit::Milliseconds);
constexpr KnobSpec kDepth = knob("depth", 1, 2, 0, 100, Taper::Linear, 9, Unit::Milliseconds);
constexpr KnobSpec kFeedback = knob("feedback", 2, 0, 0, 0.95f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kMix = knob("mix", 3, 0.5f, 0, 1, Taper::Linear, 10, Unit::Percent);
constexpr std::string_view kKeywords[] = {"delay", "chorus", "flanger", "modulated", "vibrato"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to delay"),
    input("mod", Signal::Control, "time modulation: effective time = time + depth × mod (ms)"),
    knob_input("time", Signal::Control, kTime, "base time knob in ms — cables modulate around it"),
    knob_input("depth", Signal::Control, kDepth, "mod depth knob in ms per unit of mod"),
    knob_input("feedback", Signal::Control, kFeedback, "feedback knob — cables modulate around it"),
    knob_input("mix", Signal::Control, kMix, "mix knob — cables modulate around it"),
    output("out", Signal::Audio, "dry/wet mix of input and the swept delay"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec MOD_DELAY = {
    .id = "mod_delay",
    .description = "CV-modulated delay — the chorus/flanger building block.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<ModDelay>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::mod_delay
