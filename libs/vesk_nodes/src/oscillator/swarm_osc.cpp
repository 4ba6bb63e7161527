// Swarm oscillator: up to eight detuned band-limited saws, averaged.
#include <algorithm>
#include <array>
#include "vesk_node/dsp_math.hpp"
#include <cmath>

#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::oscillator::swarm_osc {

using simd::F4;
using simd::I4;

namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInPitch = 0, kInFm = 1, kInVoices = 2, kInDetune = 3, kInTrack = 4 };
enum Output : size_t { kOutOut = 0 };

using namespace decl;

constexpr size_t kMaxVoices = 8;

class SwarmOsc : public Node {
 public:
  SwarmOsc() { reset(); }

  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const auto freq = io.input(kInPitch).left;
    const auto fm = io.input(kInFm).left;
    const auto voices = io.input(kInVoices).left;
    const auto detune = io.input(kInDetune).left;
    auto out = io.output(kOutOut);
    // Runs of frames over which the voice count and detune hold still (at most kRun frames each).
    size_t i = 0;
    while (i < io.frames) {
      spread(voices[i], detune[i]);
      size_t end = i + 1;
      // Bitwise comparison so that a NaN knob does not recompute every frame.
      while (end < io.frames && same(voices[end], voices[end - 1]) && same(detune[end], detune[end - 1])) ++end;
      for (; i < end; i += std::min(kRun, end - i))
        run(freq.data() + i, fm.data() + i, out.left.data() + i, out.right.data() + i, std::min(kRun, end - i),
            ctx.sample_rate);
    }
  }

  // audio thread: no lock, no allocation
  void reset() noexcept override {
    for (size_t k = 0; k < kMaxVoices; ++k) phase_[k] = static_cast<float>(k) / 8.0f;
  }

 private:
  static constexpr size_t kRun = 64;

  // n ≤ kRun frames with the ratios as they stand. The phases step four voices to a register, frame
  // by frame; then the saws four frames to a register, voice by voice, summed in voice order.
  void run(const float* freq, const float* fm, float* left, float* right, size_t n, float sr) noexcept {
    alignas(16) float f[kRun];
    alignas(16) float ps[kRun][kMaxVoices], dts[kRun][kMaxVoices];
    if (wave::four::increments(freq, fm, sr, f, n)) std::fill(f + 1, f + n, f[0]);  // held: one for all
    const I4 count = I4::splat(static_cast<int32_t>(count_));
    const size_t halves = count_ > 4 ? 2 : 1;
    // The voices that sound. The others get no increment (so no correction) and have their
    // phases put back afterwards.
    const F4 on_lo = as_floats(count > I4::set(0, 1, 2, 3));
    const F4 on_hi = as_floats(count > I4::set(4, 5, 6, 7));
    const F4 ratio_lo = F4::load(&ratio_[0]) & on_lo;
    const F4 ratio_hi = F4::load(&ratio_[4]) & on_hi;
    const F4 start_lo = F4::load(&phase_[0]), start_hi = F4::load(&phase_[4]);
    F4 p_lo = start_lo, p_hi = start_hi;
    if (halves == 2) {
      for (size_t i = 0; i < n; ++i) {  // the two registers' steps interleaved
        const F4 f4 = F4::splat(f[i]);
        const F4 dt_lo = ratio_lo * f4, dt_hi = ratio_hi * f4;
        p_lo.store_aligned(&ps[i][0]);
        p_hi.store_aligned(&ps[i][4]);
        dt_lo.store_aligned(&dts[i][0]);
        dt_hi.store_aligned(&dts[i][4]);
        p_lo = wave::four::wrap(p_lo + dt_lo);
        p_hi = wave::four::wrap(p_hi + dt_hi);
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        const F4 dt_lo = ratio_lo * F4::splat(f[i]);
        p_lo.store_aligned(&ps[i][0]);
        dt_lo.store_aligned(&dts[i][0]);
        p_lo = wave::four::wrap(p_lo + dt_lo);
      }
    }
    select(on_lo, p_lo, start_lo).store(&phase_[0]);
    select(on_hi, p_hi, start_hi).store(&phase_[4]);
    const F4 voices = F4::splat(static_cast<float>(count_));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      F4 sum = F4::zero();
      for (size_t h = 0; h < halves; ++h) {
        F4 p[4] = {F4::load_aligned(&ps[i][4 * h]), F4::load_aligned(&ps[i + 1][4 * h]), F4::load_aligned(&ps[i + 2][4 * h]),
                       F4::load_aligned(&ps[i + 3][4 * h])};
        F4 dt[4] = {F4::load_aligned(&dts[i][4 * h]), F4::load_aligned(&dts[i + 1][4 * h]),
                        F4::load_aligned(&dts[i + 2][4 * h]), F4::load_aligned(&dts[i + 3][4 * h])};
        simd::transpose(p[0], p[1], p[2], p[3]);
        simd::transpose(dt[0], dt[1], dt[2], dt[3]);
        for (size_t k = 0; k < 4 && 4 * h + k < count_; ++k) sum = sum + wave::four::saw(p[k], dt[k]);
      }
      const F4 mean = sum / voices;
      mean.store(left + i);
      mean.store(right + i);
    }
    for (; i < n; ++i) {
      float sum = 0.0f;
      for (size_t k = 0; k < count_; ++k) sum += wave::saw(ps[i][k], dts[i][k]);
      left[i] = right[i] = sum / static_cast<float>(count_);
    }
  }

  static bool same(float a, float b) noexcept {
    return a == b || (std::isnan(a) && std::isnan(b));
  }

  // The voice count and the ratios spread evenly from −detune to +detune cents.
  void spread(float voices, float detune) noexcept {
    int32_t n = util::round_i32(voices);
    if (n < 1) n = 1;
    if (n > 8) n = 8;
    count_ = static_cast<size_t>(n);
    if (count_ == 1) {
      ratio_[0] = 1.0f;
      return;
    }
    for (size_t k = 0; k < count_; ++k) {
      const float spread = 2.0f * static_cast<float>(k) / static_cast<float>(count_ - 1) - 1.0f;
      ratio_[k] = dsp::exp2(spread * detune / 1200.0f);
    }
  }

  std::array<float, kMaxVoices> phase_{};  // voice k's phase, constructed and reset to k/8
  std::array<float, kMaxVoices> ratio_{};
  size_t count_ = 1;
};

constexpr KnobSpec kVoices = knob("voices", 1, 5, 1, 8, Taper::Stepped, 18);
constexpr KnobSpec kDetune = knob("detune", 2, 12, 0, 100, Taper::Linear, 5, Unit::Cents);
constexpr std::string_view kKeywords[] = {"swarm", "supersaw", "unison", "detune", "oscillator"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    knob_input("voices", Signal::Control, kVoices,
               "unison voice-count knob (rounded 1..8) — cables modulate around it"),
    knob_input("detune", Signal::Control, kDetune,
               "detune-spread knob in cents — cables modulate around it"),
    track_port(3),
    output("out", Signal::Audio, "mean of the detuned saw stack"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SWARM_OSC = {
    .id = "swarm_osc",
    .description = "Up to 8 detuned saws averaged into one voice — the supersaw/unison chassis.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<SwarmOsc>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::swarm_osc
