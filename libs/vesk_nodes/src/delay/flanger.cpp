// Flanger: a comb swept between 1 ms and 1 ms + depth by a raised cosine, with feedback.
#include <cmath>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::delay::flanger {

namespace {

using namespace decl;


// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInRate = 1, kInDepth = 2, kInFeedback = 3, kInMix = 4 };
enum Output : size_t { kOutOut = 0 };

// One sweep gives both channels the same delay, so equal inputs leave equal lines and a single
// line can do the work of two.
class Flanger : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), rate = io.input(kInRate), depth = io.input(kInDepth),
                 feedback = io.input(kInFeedback), mix = io.input(kInMix);
    const SlotOut out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    // Settled once per block, before any line is read or written. Only the inputs need comparing,
    // as every knob is taken from its left side for both channels.
    const bool one = lines_.mono(mono::inputs_same(io.frames, in));
    for (size_t i = 0; i < io.frames; ++i) {
      const float p = sweep_.at();
      // The raised cosine runs from 0 to 1 and back. At depth 2 the delay is 1 ms at phase 0, 2 ms
      // at a quarter cycle and 3 ms at half, so it never sweeps below 1 ms while depth is not
      // negative.
      const float d = bounded(
          ms_frames(1.0f + depth.left[i] * (1.0f - dsp::cos(kTwoPiF * p)) / 2.0f, sr));
      const float fb = feedback.left[i], m = mix.left[i];
      const float yl = lines_.left.read(d), xl = in.left[i];
      // What goes in is the input plus the scaled read, which closes the loop: the read has to
      // come first, and the mix knob does not affect what recirculates.
      lines_.left.write(xl + fb * yl);
      out.left[i] = blend(xl, yl, m);
      if (!one) {
        const float yr = lines_.right.read(d), xr = in.right[i];
        lines_.right.write(xr + fb * yr);
        out.right[i] = blend(xr, yr, m);
      }
      // Outside the stereo branch, so the sweep keeps the same pace whether one line runs or two.
      sweep_.advance(rate.left[i], sr);
    }
    if (one) mono::copy_left(out);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    // Lines and sweep restart together; a sweep left where it was would make the output after a
    // reset depend on what played before.
    lines_.clear();
    sweep_ = {};
  }

 private:
  LinePair<Line> lines_;
  Sweep sweep_;
};

// The linear taper allows 0 Hz, where the sweep stands still and the effect is a fixed comb.
constexpr KnobSpec kRate = knob("rate", 0, 0.25f, 0, 10, Taper::Linear, 3, Unit::Hz);
constexpr KnobSpec kDepth = knob("depth", 1, 2, 0, 10, Taper::Linear, 9, Unit::Milliseconds);
// The magnitude stays under 1 so the loop dies away. A negative value flips the sign on each pass
// and moves the peaks: at a 1 ms delay, positive feedback resonates at multiples of 1000 Hz,
// negative at 500, 1500 and so on.
constexpr KnobSpec kFeedback =
    knob("feedback", 2, 0.5f, -0.95f, 0.95f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kMix = knob("mix", 3, 0.5f, 0, 1, Taper::Linear, 10, Unit::Percent);
constexpr std::string_view kKeywords[] = {"flanger", "comb", "jet", "modulation", "feedback"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to flange"),
    knob_input("rate", Signal::Control, kRate, "LFO rate knob in Hz — cables modulate around it"),
    knob_input("depth", Signal::Control, kDepth,
               "sweep depth knob in ms — cables modulate around it"),
    knob_input("feedback", Signal::Control, kFeedback, "feedback knob — cables modulate around it"),
    knob_input("mix", Signal::Control, kMix, "mix knob — cables modulate around it"),
    output("out", Signal::Audio, "dry/wet mix of input and the swept comb"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec FLANGER = {
    .id = "flanger",
    .description = "Flanger: 1 ms swept comb with feedback and dry/wet mix.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Flanger>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::flanger
