// `acid_filter`: a three-pole ladder whose feedback runs through an asymmetric limiter.

#include <algorithm>
#include "decl.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/dsp_math.hpp"

#include "filter/cascade.hpp"
#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::acid_filter {

using simd::F4;
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInResonance = 2, kInDrive = 3, kInKey = 4, kInTrack = 5 };
enum Output : size_t { kOutOut = 0 };

constexpr float kLimiterShift = 0.3465736f;  // ln 2 / 2: tanh of it is 1/3, so the limiter passes 0
constexpr float kThird = 1.0f / 3.0f;
constexpr float kSqrt3 = 1.73205081f;

class AcidFilter final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), res = io.input(kInResonance),
                 drive = io.input(kInDrive), key = io.input(kInKey);
    SlotOut out = io.output(kOutOut);
    cascade::RunGains gains(cutoff, key, io.holds(kInCutoff) && io.holds(kInKey), io.frames, ctx.sample_rate, kSqrt3);
    auto gain = [&](size_t i) { return gains.at(i); };
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    // Each frame takes the next frame's gain too, and leaves the next frame's feedback sum.
    float Gi = io.frames ? gain(0) : 0.0f;
    float S[2] = {st_[0].sum(Gi), st_[1].sum(Gi)};
    for (size_t i = 0; i < io.frames; ++i) {
      const float Gn = i + 1 < io.frames ? gain(i + 1) : Gi;
      const float d = std::max(drive.left[i], 1.0f);
      const float kf = res.left[i] * 8.0f / 0.95f;
      out.left[i] = st_[0].step(in.left[i] * d, Gi, Gn, kf, S[0]) / d;
      if (!one) out.right[i] = st_[1].step(in.right[i] * d, Gi, Gn, kf, S[1]) / d;
      Gi = Gn;
    }
    if (one) {
      st_[1] = st_[0];
      mono::copy_left(out);
    }
  }
  // Four voices per pass, one per SIMD lane; each lane does `process`'s operations in its order.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                      const BlockContext& ctx) noexcept override {
    lanes::by_fours(voices, ios, ctx, four);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  static void four(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    using lanes::gather;
    AcidFilter* n[4];
    SlotIn in[4], cutoff[4], res[4], drive[4], key[4];
    SlotOut out[4];
    bool all_one = true;
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      n[l] = static_cast<AcidFilter*>(voices[l]);
      NodeIo& io = ios[l];
      in[l] = io.input(kInIn), cutoff[l] = io.input(kInCutoff), res[l] = io.input(kInResonance),
      drive[l] = io.input(kInDrive), key[l] = io.input(kInKey);
      out[l] = io.output(kOutOut);
      all_one = all_one && mono::inputs_same(frames, in[l]) && mono::same_state(n[l]->st_[0], n[l]->st_[1]);
    }
    auto states = [](AcidFilter& v, size_t c) { return v.st_[c].s; };
    LaneStates<AcidFilter, 3> st;
    st.load(n, states);
    LaneStates<AcidFilter, 3> z, w;
    LaneStates<AcidFilter, 1> u_last;
    z.load(n, [](auto& v, size_t c) { return v.st_[c].z; });
    w.load(n, [](auto& v, size_t c) { return v.st_[c].w; });
    u_last.load(n, [](auto& v, size_t c) { return &v.st_[c].u; });
    const F4 one = F4::splat(1.0f);
    const F4 gain = F4::splat(1.125f), third = F4::splat(kThird), shift = F4::splat(kLimiterShift);
    cascade::LaneGains tuning;
    F4 G = F4::zero();
    if (frames) tuning.update(cutoff, key, 0, ctx.sample_rate, kSqrt3, G);
    F4 S[2];
    for (size_t c = 0; c < 2; ++c) S[c] = cascade::carried_sum(z.s[c], w.s[c], u_last.s[c][0], G);
    for (size_t i = 0; i < frames; ++i) {
      F4 Gn = G;
      if (i + 1 < frames) tuning.update(cutoff, key, i + 1, ctx.sample_rate, kSqrt3, Gn);
      const F4 d = F4::set(std::max(drive[0].left[i], 1.0f), std::max(drive[1].left[i], 1.0f), std::max(drive[2].left[i], 1.0f), std::max(drive[3].left[i], 1.0f));
      const F4 kf = (gather(res, false, i) * F4::splat(8.0f)) / F4::splat(0.95f);
      const F4 gamma = G * G * G;
      const F4 kg = kf * gamma;
      const F4 kfg = kf * gain, kgg = kg * gain;
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        F4(&s)[3] = st.s[c];
        const F4 x = gather(in, c == 1, i) * d;
        F4 u = (x - kf * S[c]) / (one + kg);
        for (int k = 0; k < 2; ++k) {
          const F4 t = dsp::lanes::tanh_f32(gamma * u + S[c] + shift);
          u = u - (kfg * (t - third) + u - x) / (one + kgg * (one - t * t));
        }
        cascade::carry(s, G, z.s[c], w.s[c]);
        u_last.s[c][0] = u;
        F4 ys[3];
        cascade::run(s, u, G, ys);
        rest(s, z.s[c], w.s[c], u_last.s[c][0]);
        S[c] = cascade::carried_sum(z.s[c], w.s[c], u_last.s[c][0], Gn);
        const F4 vin = ys[2];
        lanes::scatter(out, c == 1, i, vin / d);
      }
      G = Gn;
    }
    st.store(n, states);
    z.store(n, [](auto& v, size_t c) { return v.st_[c].z; });
    w.store(n, [](auto& v, size_t c) { return v.st_[c].w; });
    u_last.store(n, [](auto& v, size_t c) { return &v.st_[c].u; });
    if (!all_one) return;
    for (size_t l = 0; l < 4; ++l) {
      n[l]->st_[1] = n[l]->st_[0];
      mono::copy_left(out[l]);
    }
  }

  // Lanes put to rest take the rest of their carry to 0 too (a branch: rest is rare, and the
  // next frame's feedback sum need not wait for the test).
  static void rest(F4 (&s)[3], F4 (&z)[3], F4 (&w)[3], F4& u) noexcept {
    const F4 r = cascade::settle(s);
    if (!bits(r)) return;
    for (size_t j = 0; j < 3; ++j) z[j] = andnot(r, z[j]), w[j] = andnot(r, w[j]);
    u = andnot(r, u);
  }

  struct Channel {
    float s[3] = {0, 0, 0};
    // What the last frame left for this one's feedback sum (see cascade.hpp).
    float z[3] = {0, 0, 0}, w[3] = {0, 0, 0}, u = 0;
    float sum(float G) const noexcept { return cascade::carried_sum(z, w, u, G); }
    // A frame at gain G from S, this frame's feedback sum; leaves in S the next frame's, at Gn.
    // Inlined: S stays in a register from frame to frame.
    __attribute__((always_inline)) float step(float x, float G, float Gn, float kf, float& S) noexcept {
      const float gamma = G * G * G;
      float v = (x - kf * S) / (1.0f + kf * gamma);
      for (int n = 0; n < 2; ++n) {
        const float t = dsp::tanh_f32(gamma * v + S + kLimiterShift);
        v = v - (kf * 1.125f * (t - kThird) + v - x) / (1.0f + kf * gamma * 1.125f * (1.0f - t * t));
      }
      cascade::carry(s, G, z, w);
      u = v;
      // the next frame's sum from the solved input as it stands, not as stored
      const float next = cascade::carried_sum(z, w, v, Gn);
      float y[3];
      cascade::run(s, v, G, y);
      S = next;
      if (cascade::settle(s)) *this = {}, S = sum(Gn);
      return y[2];
    }
  };
  Channel st_[2];
};

constexpr std::string_view kKeywords[] = {"filter", "acid", "lowpass", "squelch", "resonance", "diode"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    cutoff_in(6000, "cutoff knob — where it peaks and sings; CV sweeps ±5 octaves per unit around it"),
    resonance_in(1.0f, "resonance knob — cables modulate around it; from 95 % it sings on its own, on the cutoff"),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "drive", .group = "response", .default_value = 1,
                              .min = 1, .max = 8, .control = 2, .role = 2},
             .name = "drive",
             .description = "level into the stages, taken back out of the output: buys growl and squashes "
                            "the resonance, not volume",
             .signal = Signal::Control},
    key_in(),
    track_in(3),
    audio_out("out", "lowpass output, 18 dB/oct"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec ACID_FILTER{
    .id = "acid_filter",
    .description = "Three-pole acid ladder, 18 dB/oct: thin, squelching, singing on the cutoff from 95 % "
                   "resonance, with an asymmetric limiter that growls as you drive it.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<AcidFilter>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::acid_filter
