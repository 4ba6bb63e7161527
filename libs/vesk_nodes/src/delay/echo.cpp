// Delay: a stereo echo in milliseconds or synced to the tempo, with feedback, mix and ping-pong.
#include <algorithm>
#include <utility>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay::echo {

using simd::F4;

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInTime = 1, kInSync = 2, kInFeedback = 3, kInMix = 4, kInMode = 5 };
enum Output : size_t { kOutOut = 0 };

// The pair of lines is the only state. Each block first settles whether one line can serve both
// channels, then runs in groups of four frames, with `frame` covering what a group cannot take.
class Delay : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), time = io.input(kInTime), sync = io.input(kInSync),
                 feedback = io.input(kInFeedback), mix = io.input(kInMix), mode = io.input(kInMode);
    const SlotOut out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    // The tempo divides in the synced delay, so zero, negative or NaN values become 1 here and the
    // quotient stays finite.
    const float tempo = ctx.tempo > 1.0f ? ctx.tempo : 1.0f;
    // Ping-pong crosses the channels: only a block all in stereo mode may run one line.
    bool straight = mono::inputs_same(io.frames, in);
    // Stops at the first frame that is not in stereo mode; a single ping-pong frame makes the
    // whole block run both lines.
    for (size_t i = 0; i < io.frames && straight; ++i) straight = mode.left[i] < 0.5f;
    const bool one = lines_.mono(straight);
    Line& left = lines_.left;
    Line& right = lines_.right;
    const float *t = time.left.data(), *s = sync.left.data(), *fb = feedback.left.data(),
                *m = mix.left.data(), *md = mode.left.data();
    const float *xl = in.left.data(), *xr = in.right.data();
    float *ol = out.left.data(), *outr = out.right.data();
    // One frame on its own, also called for groups whose mode changes midway. Its arithmetic has
    // to stay in step with the four-lane version below, or the sound would depend on how a block
    // is split.
    auto frame = [&](size_t i) {
      const float d = delay(t[i], s[i], sr, tempo);
      // The right line and right output are left alone here; the left output is copied over once
      // the block is done.
      if (one) {
        const float yl = left.read(d);
        left.write(xl[i] + fb[i] * yl);
        ol[i] = xl[i] + m[i] * (yl - xl[i]);
        return;
      }
      // Both reads come before either write, since ping-pong feeds each line from the other's
      // read.
      const float yl = left.read(d), yr = right.read(d);
      if (md[i] < 0.5f) {
        left.write(xl[i] + fb[i] * yl);
        right.write(xr[i] + fb[i] * yr);
      } else {
        // Feedback applies once per trip through both lines. A 1 on both inputs with delay D and
        // feedback 0.3 reads as 1 on the left at D, 1 on the right at 2D, 0.3 on the left at 3D
        // and 0.3 on the right at 4D.
        left.write((xl[i] + xr[i]) * 0.5f + fb[i] * yr);
        right.write(yl);
      }
      ol[i] = xl[i] + m[i] * (yl - xl[i]);
      outr[i] = xr[i] + m[i] * (yr - xr[i]);
    };
    // Four frames in one mode at a time where the reads allow it.
    const size_t n = io.frames;
    // Time and sync both shape the delay, so both must hold before the value from frame 0 can
    // stand for the whole block.
    const bool still = holds(t, n) && holds(s, n);
    // In stereo one reach serves both lines, so the smaller `fresh` of the two counts; with one
    // line running, the right one's is left out.
    four::run(
        n, one ? left.fresh : std::min(left.fresh, right.fresh), still, delay(t[0], s[0], sr, tempo),
        [&](size_t i) {
          const F4 ms = F4::load(t + i);
          // The lane form of `delay`: both readings of the knob are computed, then the sync lane
          // picks one. Threshold and order of operations match the scalar code.
          const F4 synced = (ms * F4::splat(60000.0f)) / F4::splat(tempo);
          const F4 on = F4::load(s + i) >= F4::splat(0.5f);
          return four::bounded(four::ms_frames(select(on, synced, ms), sr));
        },
        [&](size_t i, const four::Reach& r) __attribute__((always_inline)) {
          const F4 x0 = F4::load(xl + i), f = F4::load(fb + i), w = F4::load(m + i);
          const F4 y0 = left.read4(r);
          if (one) {
            left.write4(x0 + f * y0);
            four::lerp(x0, y0, w).store(ol + i);
            return;
          }
          // One bit per lane: 15 is four stereo frames, 0 is four ping-pong frames. Modes 0, 0, 1,
          // 1 give 3, so that group goes frame by frame and `frame` does its own reads in place of
          // `y0`.
          const int stereo = bits(F4::load(md + i) < F4::splat(0.5f));
          if (stereo != 0 && stereo != 15) {  // the mode changes within the four
            for (size_t j = i; j < i + 4; ++j) frame(j);
            return;
          }
          const F4 x1 = F4::load(xr + i);
          // Read before the left line is written, as in `frame`: the ping-pong branch needs both
          // lines' old frames.
          const F4 y1 = right.read4(r);
          if (stereo) {
            left.write4(x0 + f * y0);
            right.write4(x1 + f * y1);
          } else {
            left.write4((x0 + x1) * F4::splat(0.5f) + f * y1);
            right.write4(y0);
          }
          four::lerp(x0, y0, w).store(ol + i);
          four::lerp(x1, y1, w).store(outr + i);
        },
        frame);
    if (one) mono::copy_left(out);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { lines_.clear(); }
  // Echoes in flight carry over: the lines and their write positions are exchanged.
  // audio thread: no lock, no allocation
  void adopt_structure(Node& previous) noexcept override {
    // The cast below is valid only for a node of this same type; for another type the lines stay
    // as they are.
    if (previous.type_id() != type_id()) return;
    auto& old = static_cast<Delay&>(previous);
    // A swap neither allocates nor frees, as the audio thread requires; the old node is left
    // holding this one's lines.
    std::swap(lines_, old.lines_);
  }

 private:
  // The delay in frames of one frame's time knob, in beats when synced.
  static float delay(float t, float sync, float sample_rate, float tempo) noexcept {
    // When synced, the knob counts beats: 0.5 at a tempo of 120 becomes 0.5 · 60000 / 120 = 250
    // ms. A sync of exactly 0.5 counts as synced.
    if (sync >= 0.5f) t = t * 60000.0f / tempo;
    return bounded(ms_frames(t, sample_rate));
  }

  LinePair<Line> lines_;
};

constexpr KnobSync kTimeSync{1.0f / 12.0f, 6.0f, 4, Unit::Beats};
// Adds the synced range to an ordinary knob inside a constexpr function, so `kTime` remains a
// compile-time constant.
constexpr KnobSpec time_knob() {
  KnobSpec k = knob("time", 0, 250, 1, 2000, Taper::Log, 6, Unit::Milliseconds);
  k.sync = kTimeSync;
  return k;
}
constexpr std::string_view kSyncLabels[] = {"free", "synced"};
constexpr std::string_view kModeLabels[] = {"stereo", "ping-pong"};
constexpr KnobSpec kTime = time_knob();
constexpr KnobSpec kSync =
    structural(with_labels(knob("sync", 4, 0, 0, 1, Taper::Stepped, 33), kSyncLabels));
// Staying below 1 makes every pass quieter: at 0.3 the stereo repeats come back at 1, 0.3, 0.09.
constexpr KnobSpec kFeedback = knob("feedback", 1, 0.3f, 0, 0.95f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kMix = knob("mix", 2, 0.5f, 0, 1, Taper::Linear, 10, Unit::Percent);
// The labels follow the stepped value: 0 is stereo, 1 is ping-pong, and `process` splits the two
// at 0.5.
constexpr KnobSpec kMode = with_labels(knob("mode", 3, 0, 0, 1, Taper::Stepped, 33), kModeLabels);
constexpr std::string_view kKeywords[] = {"delay", "echo", "feedback", "pingpong", "stereo", "sync"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to delay"),
    knob_input("time", Signal::Control, kTime,
               "time knob in ms free, a division of the beat synced — cables modulate around it"),
    knob_input("sync", Signal::Control, kSync, "sync knob: 1 = time follows the tempo"),
    knob_input("feedback", Signal::Control, kFeedback, "feedback knob — cables modulate around it"),
    knob_input("mix", Signal::Control, kMix, "mix knob — cables modulate around it"),
    knob_input("mode", Signal::Control, kMode,
               "stereo: two independent lines; ping-pong: mono in, echoes alternate left/right"),
    output("out", Signal::Audio, "dry/wet mix of input and the delayed signal"),
};

}  // namespace

// Listed by control number, 0 to 4, which differs from the port order: sync is control 4 but sits
// right after time among the ports.
constexpr ParamSpec PARAMS[] = {param_of(kTime), param_of(kFeedback), param_of(kMix),
                                param_of(kMode), param_of(kSync)};

const ModuleSpec DELAY = {
    .id = "delay",
    .description = "Delay line in ms or synced to the tempo, with feedback, dry/wet mix, and "
                   "stereo/ping-pong routing.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Delay>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::echo
