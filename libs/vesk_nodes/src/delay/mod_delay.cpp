// Mod delay: a delay whose time a control signal sweeps, per channel — the chorus and flanger block.
#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay::mod_delay {

using simd::F4;

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInMod = 1, kInTime = 2, kInDepth = 3, kInFeedback = 4, kInMix = 5 };
enum Output : size_t { kOutOut = 0 };

class ModDelay : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), mod = io.input(kInMod), time = io.input(kInTime),
                 depth = io.input(kInDepth), feedback = io.input(kInFeedback),
                 mix = io.input(kInMix);
    const SlotOut out = io.output(kOutOut);
    // Called once per block before either channel runs: the first block that is not mono copies
    // the left line into the right, and that copy has to hold the left line as it stood before
    // this block. Only in and mod are compared, since both channels read the knobs from their left
    // side.
    const bool one = lines_.mono(mono::inputs_same(io.frames, in, mod));
    // Time and depth are tested for stillness once for both channels, mod in each channel's run,
    // because one side's mod may hold while the other's moves.
    const Knobs k{time.left.data(), depth.left.data(), feedback.left.data(), mix.left.data(), io.frames,
                  ctx.sample_rate, holds(time.left.data(), io.frames) && holds(depth.left.data(), io.frames)};
    run(lines_.left, in.left.data(), mod.left.data(), out.left.data(), k);
    if (one) {
      mono::copy_left(out);
    } else {
      run(lines_.right, in.right.data(), mod.right.data(), out.right.data(), k);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { lines_.clear(); }

 private:
  // The per-frame knobs of a block, shared by the channels.
  struct Knobs {
    const float *time, *depth, *feedback, *mix;
    size_t frames;
    float sample_rate;
    bool still;  // time and depth
  };

  // One channel's block, four frames at a time where the reads allow it: effective time = time +
  // mod · depth (ms).
  static void run(Line& line, const float* in, const float* mod, float* out, const Knobs& k) noexcept {
    // Time 5 ms, mod 1 and depth 2 at 48,000 Hz give 7 ms, about 336 frames; mod −3 gives −1 ms,
    // which is raised to one frame.
    auto delay = [&](size_t i) { return bounded(ms_frames(k.time[i] + mod[i] * k.depth[i], k.sample_rate)); };
    // The fresh count is taken at the start of the block and only grows as the block writes, so a
    // reach accepted against it stays valid. With a still delay of 240 frames and blocks of 64,
    // the first four blocks after a reset start at 0, 64, 128 and 192 and run frame by frame; the
    // fifth starts at 256 and runs in groups.
    four::run(
        k.frames, line.fresh, k.still && holds(mod, k.frames), delay(0),
        [&](size_t i) {
          const F4 ms = F4::load(k.time + i) + F4::load(mod + i) * F4::load(k.depth + i);
          return four::bounded(four::ms_frames(ms, k.sample_rate));
        },
        [&](size_t i, const four::Reach& r) __attribute__((always_inline)) {
          // The read comes first because it counts back from the write position, which write4
          // moves on.
          const F4 x = F4::load(in + i), y = line.read4(r);
          line.write4(x + F4::load(k.feedback + i) * y);
          four::lerp(x, y, F4::load(k.mix + i)).store(out + i);
        },
        [&](size_t i) {
          const float y = line.read(delay(i));
          line.write(in[i] + k.feedback[i] * y);
          out[i] = in[i] + k.mix[i] * (y - in[i]);
        });
  }

  LinePair<Line> lines_;
};

// At 96,000 Hz the longest time is 192,000 frames, which bounded lowers to 191,998.
constexpr KnobSpec kTime = knob("time", 0, 5, 0.05f, 2000, Taper::Log, 6, Unit::Milliseconds);
constexpr KnobSpec kDepth = knob("depth", 1, 2, 0, 100, Taper::Linear, 9, Unit::Milliseconds);
constexpr KnobSpec kFeedback = knob("feedback", 2, 0, 0, 0.95f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kMix = knob("mix", 3, 0.5f, 0, 1, Taper::Linear, 10, Unit::Percent);
constexpr std::string_view kKeywords[] = {"delay", "chorus", "flanger", "modulated", "vibrato"};
// The order must match Input, whose values process uses to fetch the slots.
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
