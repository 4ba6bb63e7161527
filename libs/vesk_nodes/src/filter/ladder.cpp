// `ladder`: four one-pole stages under zero-delay feedback through tanh, 1 to 4 poles heard.

#include <emmintrin.h>

#include <cmath>
#include "decl.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/dsp_math.hpp"
#include <cstdint>

#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/util.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::ladder {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInResonance = 2, kInPoles = 3, kInKey = 4, kInTrack = 5 };

// Which stage `poles` selects: rounded half away from zero, 1 or less the first, 4 or more the last.
int stage_of(float poles) noexcept {
  const float r = util::round_half(poles);
  if (!(r > 1.0f)) return 0;  // also not-a-number
  if (r >= 4.0f) return 3;
  return static_cast<int>(r) - 1;
}

class Ladder final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), res = io.input(kInResonance),
                 poles = io.input(kInPoles), key = io.input(kInKey);
    SlotOut out = io.output(0);
    CoefCache<2> cache;
    float G = 0;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({cutoff.left[i], key.left[i]})) {
        const float g = prewarp(cutoff_hz(cutoff.left[i], key.left[i], ctx.sample_rate), ctx.sample_rate);
        G = g / (1.0f + g);
      }
      const float kf = res.left[i] * 4.0f / 0.95f;
      const int stage = stage_of(poles.left[i]);
      out.left[i] = st_[0].step(in.left[i], G, kf, stage);
      if (!one) out.right[i] = st_[1].step(in.right[i], G, kf, stage);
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
    Ladder* n[4];
    SlotIn in[4], cutoff[4], res[4], poles[4], key[4];
    SlotOut out[4];
    bool all_one = true;
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      n[l] = static_cast<Ladder*>(voices[l]);
      NodeIo& io = ios[l];
      in[l] = io.input(kInIn), cutoff[l] = io.input(kInCutoff), res[l] = io.input(kInResonance),
      poles[l] = io.input(kInPoles), key[l] = io.input(kInKey);
      out[l] = io.output(0);
      all_one = all_one && mono::inputs_same(frames, in[l]) && mono::same_state(n[l]->st_[0], n[l]->st_[1]);
    }
    auto states = [](Ladder& v, size_t c) { return v.st_[c].s; };
    LaneStates<Ladder, 4> st;
    st.load(n, states);
    const __m128 one = _mm_set1_ps(1.0f);
    LaneTuning tuning;
    __m128 G = _mm_setzero_ps();
    for (size_t i = 0; i < frames; ++i) {
      tuning.stage_gain(cutoff, key, i, ctx.sample_rate, G);
      const __m128 kf = _mm_div_ps(_mm_mul_ps(gather(res, false, i), _mm_set1_ps(4.0f)), _mm_set1_ps(0.95f));
      const __m128i stage = _mm_setr_epi32(stage_of(poles[0].left[i]), stage_of(poles[1].left[i]),
                                           stage_of(poles[2].left[i]), stage_of(poles[3].left[i]));
      const __m128 gamma = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(G, G), G), G);
      const __m128 kg = _mm_mul_ps(kf, gamma);
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        __m128(&s)[4] = st.s[c];
        const __m128 x = gather(in, c == 1, i);
        const __m128 S = _mm_mul_ps(
            _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(s[0], G), s[1]), G), s[2]), G), s[3]),
            _mm_sub_ps(one, G));
        __m128 u = _mm_div_ps(_mm_sub_ps(x, _mm_mul_ps(kf, S)), _mm_add_ps(one, kg));
        for (int k = 0; k < 2; ++k) {
          const __m128 t = dsp::lanes::tanh_f32(_mm_add_ps(_mm_mul_ps(gamma, u), S));
          u = _mm_sub_ps(u, _mm_div_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(kf, t), u), x),
                                       _mm_add_ps(one, _mm_mul_ps(kg, _mm_sub_ps(one, _mm_mul_ps(t, t))))));
        }
        __m128 y = _mm_setzero_ps(), vin = u;
        for (int j = 0; j < 4; ++j) {
          const __m128 v = _mm_mul_ps(_mm_sub_ps(vin, s[j]), G);
          const __m128 yj = _mm_add_ps(s[j], v);
          s[j] = _mm_add_ps(yj, v);
          vin = yj;
          y = _mm_or_ps(y, _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(stage, _mm_set1_epi32(j))), yj));
        }
        put_lanes_to_rest(s);
        lanes::scatter(out, c == 1, i, y);
      }
    }
    st.store(n, states);
    if (!all_one) return;
    for (size_t l = 0; l < 4; ++l) {
      n[l]->st_[1] = n[l]->st_[0];
      mono::copy_left(out[l]);
    }
  }

  struct Channel {
    float s[4] = {0, 0, 0, 0};
    float step(float x, float G, float kf, int stage) noexcept {
      const float S = (((s[0] * G + s[1]) * G + s[2]) * G + s[3]) * (1.0f - G);
      const float gamma = G * G * G * G;
      float u = (x - kf * S) / (1.0f + kf * gamma);
      for (int n = 0; n < 2; ++n) {
        const float t = dsp::tanh_f32(gamma * u + S);
        u = u - (kf * t + u - x) / (1.0f + kf * gamma * (1.0f - t * t));
      }
      float y[4];
      float vin = u;
      for (int j = 0; j < 4; ++j) {
        const float v = (vin - s[j]) * G;
        y[j] = s[j] + v;
        s[j] = y[j] + v;
        vin = y[j];
      }
      // put to rest below −600 dB, as the svf core
      if (std::fabs(s[0]) < SvfState::kRest && std::fabs(s[1]) < SvfState::kRest && std::fabs(s[2]) < SvfState::kRest && std::fabs(s[3]) < SvfState::kRest) {
        s[0] = 0.0f;
        s[1] = 0.0f;
        s[2] = 0.0f;
        s[3] = 0.0f;
      }
      return y[stage];
    }
  };
  Channel st_[2];
};

constexpr std::string_view kKeywords[] = {"filter", "ladder", "lowpass", "moog", "resonance", "poles"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    cutoff_in(4000),
    resonance_in(1.0f,
                 "resonance knob — cables modulate around it; from 95 % the ladder sings on its own, on the cutoff",
                 1.25f),
    PortSpec{.knob = KnobSpec{.taper = Taper::Stepped, .name = "poles", .group = "response",
                              .default_value = 4, .min = 1, .max = 4, .control = 2, .role = 18},
             .name = "poles",
             .description = "slope: which stage is heard — 1 (6 dB/oct) to 4 (24 dB/oct)",
             .signal = Signal::Control},
    key_in(),
    track_in(3),
    audio_out("out", "lowpass output at the selected slope"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec LADDER{
    .id = "ladder",
    .description = "Resonant lowpass ladder with tanh-limited feedback, singing on its own from 95 % "
                   "resonance; 1 to 4 poles (6 to 24 dB/oct).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Ladder>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::ladder
