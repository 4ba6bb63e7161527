// Delay: a stereo echo in milliseconds or synced to the tempo, with feedback, mix and ping-pong.
#include <utility>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay::echo {

namespace {

using namespace decl;

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInTime = 1, kInSync = 2, kInFeedback = 3, kInMix = 4, kInMode = 5 };

class Delay : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), time = io.input(kInTime), sync = io.input(kInSync),
                 feedback = io.input(kInFeedback), mix = io.input(kInMix), mode = io.input(kInMode);
    const SlotOut out = io.output(0);
    const float sr = ctx.sample_rate;
    const float tempo = ctx.tempo > 1.0f ? ctx.tempo : 1.0f;
    // Ping-pong crosses the channels: only a block all in stereo mode may run one line.
    bool straight = mono::inputs_same(io.frames, in);
    for (size_t i = 0; i < io.frames && straight; ++i) straight = mode.left[i] < 0.5f;
    const bool one = lines_.mono(straight);
    Line& left = lines_.left;
    Line& right = lines_.right;
    for (size_t i = 0; i < io.frames; ++i) {
      float t = time.left[i];
      if (sync.left[i] >= 0.5f) t = t * 60000.0f / tempo;
      const float d = bounded(ms_frames(t, sr));
      if (one) {
        const float yl = left.read(d), xl = in.left[i];
        left.write(xl + feedback.left[i] * yl);
        out.left[i] = xl + mix.left[i] * (yl - xl);
        continue;
      }
      const float yl = left.read(d), yr = right.read(d);
      const float fb = feedback.left[i];
      const float xl = in.left[i], xr = in.right[i];
      if (mode.left[i] < 0.5f) {
        left.write(xl + fb * yl);
        right.write(xr + fb * yr);
      } else {
        left.write((xl + xr) * 0.5f + fb * yr);
        right.write(yl);
      }
      const float m = mix.left[i];
      out.left[i] = xl + m * (yl - xl);
      out.right[i] = xr + m * (yr - xr);
    }
    if (one) mono::copy_left(out);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { lines_.clear(); }
  // Echoes in flight carry over: the lines and their write positions are exchanged.
  // audio thread: no lock, no allocation
  void adopt_structure(Node& previous) noexcept override {
    if (previous.type_id() != type_id()) return;
    auto& old = static_cast<Delay&>(previous);
    std::swap(lines_, old.lines_);
  }

 private:
  LinePair<Line> lines_;
};

constexpr KnobSync kTimeSync{1.0f / 12.0f, 6.0f, 4, Unit::Beats};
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
constexpr KnobSpec kFeedback = knob("feedback", 1, 0.3f, 0, 0.95f, Taper::Linear, 8, Unit::Percent);
constexpr KnobSpec kMix = knob("mix", 2, 0.5f, 0, 1, Taper::Linear, 10, Unit::Percent);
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
