// Sub oscillator: a band-limited square whole octaves below its frequency.
#include <algorithm>
#include <cmath>
#include "vesk_node/dsp_math.hpp"

#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::oscillator::sub_osc {

using simd::F4;

namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInPitch = 0, kInFm = 1, kInOctaves = 2, kInTrack = 3 };
enum Output : size_t { kOutOut = 0 };

using namespace decl;

class SubOsc : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const auto freq = io.input(kInPitch).left;
    const auto fm = io.input(kInFm).left;
    const auto octaves = io.input(kInOctaves).left;
    auto out = io.output(kOutOut);
    const float sr = ctx.sample_rate;
    // Inputs holding still over the frames give one increment for all of them; a still octave
    // count, one drop for all of them, four frames at a time.
    const auto increments = [&](size_t at, size_t n, float* inc) {
      const bool steady = wave::four::still(&octaves[at], n);
      const bool held = steady && wave::four::still(&freq[at], n) && wave::four::still(&fm[at], n);
      size_t i = 0;
      if (steady && !held) {
        const int32_t octave = util::round_i32(octaves[at]);
        if (octave != octave_) {
          octave_ = octave;
          drop_ = dsp::exp2(-static_cast<float>(octave));
        }
        const F4 rate = F4::splat(sr), drop = F4::splat(drop_);
        for (; i + 4 <= n; i += 4)
          (F4::load(&fm[at + i]) / rate + (drop * F4::load(&freq[at + i])) / rate).store(inc + i);
      }
      for (; i < (held ? 1 : n); ++i) {
        // The octave drop divides the frequency, not the FM; its power of two is taken again
        // only when the rounded octave count moves.
        const int32_t octave = util::round_i32(octaves[at + i]);
        if (octave != octave_) {
          octave_ = octave;
          drop_ = dsp::exp2(-static_cast<float>(octave));
        }
        inc[i] = fm[at + i] / sr + drop_ * freq[at + i] / sr;
      }
      return held;
    };
    wave::four::run(
        phase_, io.frames, out, increments, [](size_t, F4 p, F4 dt) { return wave::four::square(p, dt); },
        [](size_t, float p, float dt) { return wave::square(p, dt); });
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { phase_ = 0; }

 private:
  double phase_ = 0;
  int32_t octave_ = 0;  // the octave count `drop_` is 2^−count of
  float drop_ = dsp::exp2(-0.0f);
};

constexpr KnobSpec kOctaves = knob("octaves", 0, 1, 1, 4, Taper::Stepped, 5, Unit::Octaves);
constexpr std::string_view kKeywords[] = {"sub", "octave", "square", "bass", "oscillator", "vco"};
constexpr PortSpec kPorts[] = {
    pitch_port(2, 440,
               "v/oct pitch riding the freq knob, then dropped: out runs at freq · 2^(pitch − "
               "octaves); reads the knob unpatched (440 Hz, one octave down → 220 Hz)"),
    fm_port(),
    knob_input("octaves", Signal::Control, kOctaves,
               "whole octaves below freq (rounded) — cables modulate around the knob"),
    track_port(1),
    output("out", Signal::Audio,
           "full-scale square at freq dropped octaves; band-limited, so it rings 1.4 dB past the "
           "rails at each edge"),
};

}  // namespace

// Params in control order.
constexpr ParamSpec PARAMS[] = {param_of(kOctaves), param_of(track_knob(1)),
                                param_of(freq_knob(2, 440))};

const ModuleSpec SUB_OSC = {
    .id = "sub_osc",
    .description = "Square wave one to four whole octaves below its freq knob, with v/oct pitch and "
                   "linear FM inputs.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<SubOsc>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::sub_osc
