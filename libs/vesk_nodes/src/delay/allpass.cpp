// Allpass: the Schroeder diffuser y[n] = −g·x[n] + x[n−D] + g·y[n−D] with a fractional D read
// through allpass interpolation, so the magnitude stays flat at every time.
#include <algorithm>

#include "decl.hpp"
#include "delay/line.hpp"
#include "delay/specs.hpp"
#include "mono.hpp"

namespace vesk::nodes::delay::allpass {

using simd::F4;

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInTime = 1, kInFeedback = 2 };
enum Output : size_t { kOutOut = 0 };

class Allpass : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), time = io.input(kInTime), feedback = io.input(kInFeedback);
    const SlotOut out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    const bool same = mono::inputs_same(io, kInIn);
    const bool one = xs_.mono(same);
    ys_.mono(same);  // follows exactly when xs_ does
    const Knobs k{time.left.data(), feedback.left.data(), io.frames, sr,
                  io.holds(kInTime) || holds(time.left.data(), io.frames)};
    run(xs_.left, ys_.left, in.left.data(), out.left.data(), k);
    if (one) {
      mono::copy_left(out);
      io.twins(kOutOut);
    } else {
      run(xs_.right, ys_.right, in.right.data(), out.right.data(), k);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    xs_.clear();
    ys_.clear();
  }

 private:
  // The per-frame knobs of a block, shared by the channels.
  struct Knobs {
    const float *time, *feedback;
    size_t frames;
    float sample_rate;
    bool time_still;
  };

  static float step(AllpassLine& xs, AllpassLine& ys, float x, float d, float g) noexcept {
    const float xd = xs.read(d);
    const float yd = ys.read(d);
    xs.write(x);
    const float y = g * yd + xd - g * x;
    ys.write(y);
    return y;
  }

  // One channel's block: four frames at a time where the reads allow it. The two interpolators'
  // memories run side by side in lanes 0 and 1, frame after frame.
  static void run(AllpassLine& xs, AllpassLine& ys, const float* in, float* out, const Knobs& k) noexcept {
    const size_t fresh = std::min(xs.line.fresh, ys.line.fresh);
    four::run(
        k.frames, fresh, k.time_still, bounded(ms_frames(k.time[0], k.sample_rate), 1.5f),
        [&](size_t i) { return four::bounded(four::ms_frames(F4::load(k.time + i), k.sample_rate), 1.5f); },
        [&](size_t i, const four::Reach& r) __attribute__((always_inline)) {
          F4 ax, bx, ay, by;
          xs.line.taps4(r, ax, bx);
          ys.line.taps4(r, ay, by);
          const F4 one = F4::splat(1.0f);
          const F4 eta = (one - r.f) / (one + r.f);
          // Frames 0 and 1 of the pair (x, y) in lanes (0, 1) and (2, 3), then frames 2 and 3.
          const F4 a01 = simd::mix<0, 4, 1, 5>(ax, ay), a23 = simd::mix<2, 6, 3, 7>(ax, ay);
          const F4 b01 = simd::mix<0, 4, 1, 5>(bx, by), b23 = simd::mix<2, 6, 3, 7>(bx, by);
          const F4 e01 = simd::mix<0, 4, 1, 5>(eta, eta), e23 = simd::mix<2, 6, 3, 7>(eta, eta);
          auto next = [](F4 e, F4 a, F4 b, F4 r_) { return e * (a - r_) + b; };
          const F4 r0 = next(e01, a01, b01, F4::set(xs.r, ys.r, 0, 0));
          const F4 r1 = next(high_pair(e01), high_pair(a01), high_pair(b01), r0);
          const F4 r2 = next(e23, a23, b23, r1);
          const F4 r3 = next(high_pair(e23), high_pair(a23), high_pair(b23), r2);
          const F4 lo = simd::mix<0, 4, 1, 5>(r0, r1), hi = simd::mix<0, 4, 1, 5>(r2, r3);  // x x y y
          const F4 xd = low_pairs(lo, hi), yd = simd::mix<6, 7, 2, 3>(hi, lo);
          xs.r = r3.first();
          ys.r = (simd::mix<1, 1, 5, 5>(r3, r3)).first();
          const F4 x = F4::load(in + i), g = F4::load(k.feedback + i);
          const F4 y = g * yd + xd - g * x;
          xs.write4(x);
          ys.write4(y);
          y.store(out + i);
        },
        [&](size_t i) {
          const float d = bounded(ms_frames(k.time[i], k.sample_rate), 1.5f);
          out[i] = step(xs, ys, in[i], d, k.feedback[i]);
        });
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
