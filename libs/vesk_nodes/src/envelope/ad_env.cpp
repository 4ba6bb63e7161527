// `ad_env`: an attack/decay envelope fired by a gate's rising edge.

#include <emmintrin.h>

#include "decl.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "envelope/stage.hpp"
#include "vesk_node/node.hpp"
#include "envelope/specs.hpp"

namespace vesk::nodes::envelope::ad_env {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInGate = 0, kInIn = 1, kInAttack = 2, kInDecay = 3 };

class AdEnv final : public Node {
 public:
  // A block whose time knobs hold still runs frame by frame only on the gate's rising edges;
  // between those, each stage runs as a plain loop until it ends, and a level that no longer
  // changes is a fill. Moving knobs run frame by frame, each frame computing only the coefficient
  // its stage uses. Either way every frame does `Channel::step`'s operations.
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn gate = io.input(kInGate), in = io.input(kInIn), attack = io.input(kInAttack),
                 decay = io.input(kInDecay);
    SlotOut out = io.output(0);
    const size_t n = io.frames;
    const bool one = mono::inputs_same(n, gate, in) && mono::same_state(ch_[0], ch_[1]);
    const bool knobs_still = still(attack.left, n) && still(decay.left, n);
    const float ka = knobs_still ? stage_coef(attack.left[0], ctx.sample_rate) : 0.0f,
                kd = knobs_still ? stage_coef(decay.left[0], ctx.sample_rate) : 0.0f;
    for (size_t c = 0; c < (one ? 1u : 2u); ++c) {
      Channel& h = ch_[c];
      const float *g = (c ? gate.right : gate.left).data(), *x = (c ? in.right : in.left).data();
      float* y = (c ? out.right : out.left).data();
      if (knobs_still) {
        h.run(g, x, y, n, ka, kd);
        continue;
      }
      CoefCache ca(ctx.sample_rate), cd(ctx.sample_rate);
      for (size_t i = 0; i < n; ++i) {
        const bool attacks = h.attacking || (g[i] > 0.5f && !h.gate_high);
        y[i] = x[i] * (attacks ? h.step(g[i], ca.at(attack.left[i]), 0.0f) : h.step(g[i], 0.0f, cd.at(decay.left[i])));
      }
    }
    if (one) {
      ch_[1] = ch_[0];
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
  void reset() noexcept override { ch_[0] = ch_[1] = {}; }

 private:
  static __m128 select(__m128 mask, __m128 a, __m128 b) noexcept {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
  }
  static void four(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    using lanes::gather;
    AdEnv* n[4];
    SlotIn gate[4], in[4], attack[4], decay[4];
    SlotOut out[4];
    bool all_one = true;
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      n[l] = static_cast<AdEnv*>(voices[l]);
      NodeIo& io = ios[l];
      gate[l] = io.input(kInGate), in[l] = io.input(kInIn), attack[l] = io.input(kInAttack),
      decay[l] = io.input(kInDecay);
      out[l] = io.output(0);
      all_one = all_one && mono::inputs_same(frames, gate[l], in[l]) && mono::same_state(n[l]->ch_[0], n[l]->ch_[1]);
    }
    auto flags = [&n](size_t c, bool Channel::*flag) {
      return _mm_castsi128_ps(_mm_setr_epi32(-static_cast<int>(n[0]->ch_[c].*flag), -static_cast<int>(n[1]->ch_[c].*flag),
                                             -static_cast<int>(n[2]->ch_[c].*flag), -static_cast<int>(n[3]->ch_[c].*flag)));
    };
    __m128 level[2], attacking[2], gate_high[2];
    for (size_t c = 0; c < 2; ++c) {
      level[c] = _mm_setr_ps(n[0]->ch_[c].level, n[1]->ch_[c].level, n[2]->ch_[c].level, n[3]->ch_[c].level);
      attacking[c] = flags(c, &Channel::attacking);
      gate_high[c] = flags(c, &Channel::gate_high);
    }
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(1.6f),
                 bottom = _mm_set1_ps(-0.6f), half = _mm_set1_ps(0.5f);
    lanes::CoefPair<stage_coef> coefs;  // attack, decay
    for (size_t i = 0; i < frames; ++i) {
      coefs.update(attack, decay, i, ctx.sample_rate);
      const __m128 ka4 = coefs.first, kd4 = coefs.second;
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        const __m128 high = _mm_cmpgt_ps(gather(gate, c == 1, i), half);
        attacking[c] = _mm_or_ps(attacking[c], _mm_andnot_ps(gate_high[c], high));
        gate_high[c] = high;
        const __m128 up = _mm_add_ps(level[c], _mm_mul_ps(_mm_sub_ps(top, level[c]), ka4));
        const __m128 peaked = _mm_cmpge_ps(up, one);
        const __m128 down = _mm_add_ps(level[c], _mm_mul_ps(_mm_sub_ps(bottom, level[c]), kd4));
        const __m128 ended = _mm_cmple_ps(down, zero);
        level[c] = select(attacking[c], select(peaked, one, up), select(ended, zero, down));
        attacking[c] = _mm_andnot_ps(peaked, attacking[c]);
        lanes::scatter(out, c == 1, i, _mm_mul_ps(gather(in, c == 1, i), level[c]));
      }
    }
    for (size_t c = 0; c < 2; ++c) {
      alignas(16) float lv[4];
      _mm_store_ps(lv, level[c]);
      const int at = _mm_movemask_ps(attacking[c]), gh = _mm_movemask_ps(gate_high[c]);
      for (size_t l = 0; l < 4; ++l) {
        n[l]->ch_[c].level = lv[l];
        n[l]->ch_[c].attacking = (at >> l) & 1;
        n[l]->ch_[c].gate_high = (gh >> l) & 1;
      }
    }
    if (!all_one) return;
    for (size_t l = 0; l < 4; ++l) {
      n[l]->ch_[1] = n[l]->ch_[0];
      mono::copy_left(out[l]);
    }
  }

  struct Channel {
    float level = 0;
    bool attacking = false;
    bool gate_high = false;
    bool unused_[2] = {};  // no padding: states compare byte by byte
    // One frame: the envelope's definition.
    float step(float g, float ka, float kd) noexcept {
      const bool high = g > 0.5f;
      if (high && !gate_high) attacking = true;
      gate_high = high;
      if (attacking) {
        level = level + (1.6f - level) * ka;
        if (level >= 1.0f) {
          level = 1.0f;
          attacking = false;
        }
      } else {
        level = level + (-0.6f - level) * kd;
        if (level <= 0.0f) level = 0.0f;
      }
      return level;
    }
    // A block of one channel with still knobs: `step` on the gate's rising edges, `hold` on the
    // runs between (where the gate's level changes nothing but the state's note of it).
    void run(const float* g, const float* in, float* out, size_t n, float ka, float kd) noexcept {
      size_t i = 0;
      while (i < n) {
        bool high = g[i] > 0.5f;
        if (high && !gate_high) {
          out[i] = in[i] * step(g[i], ka, kd);
          ++i;
          continue;
        }
        size_t end = i + 1;
        for (; end < n; ++end) {
          const bool next = g[end] > 0.5f;
          if (next && !high) break;
          high = next;
        }
        hold(in, out, i, end, ka, kd);
        gate_high = high;
        i = end;
      }
    }
    // Frames [i, end) without a rising edge: `step`'s operations, stage by stage.
    void hold(const float* in, float* out, size_t i, const size_t end, float ka, float kd) noexcept {
      float y = level;  // a local: the stores to `out` cannot touch it
      if (attacking) {
        for (; i < end; ++i) {
          const float next = y + (1.6f - y) * ka;
          if (next >= 1.0f) {
            y = 1.0f;
            attacking = false;
            out[i] = in[i] * y;
            ++i;
            break;
          }
          y = next;
          out[i] = in[i] * y;
        }
      }
      for (; i < end; ++i) {
        const float next = y + (-0.6f - y) * kd;
        if (next <= 0.0f) {
          const bool rests = same_bits(y, 0.0f);
          y = 0.0f;
          if (rests) {
            shape_still(in, out, i, end, y);
            i = end;
            break;
          }
          out[i] = in[i] * y;
          continue;
        }
        y = next;
        out[i] = in[i] * y;
      }
      level = y;
    }
  };
  Channel ch_[2];
};

constexpr std::string_view kKeywords[] = {"envelope", "ad", "attack", "decay", "percussive"};
constexpr PortSpec kPorts[] = {
    PortSpec{.name = "gate", .description = "rising edge (>0.5) fires one attack–decay cycle", .needs_feed = true,
             .signal = Signal::Gate},
    shaped_in(),
    time_knob("attack", 0, 0.005f, 14, "attack-time knob in seconds — cables modulate around it"),
    time_knob("decay", 1, 0.2f, 15, "decay-time knob in seconds: peak to silence in this long — cables modulate around it"),
    level_out(),
};
constexpr auto PARAMS = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec AD_ENV{
    .id = "ad_env",
    .description = "Attack/decay envelope fired by a gate edge; each knob is the time to reach that stage's end; "
                   "multiplies its input (bare envelope unpatched).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<AdEnv>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Envelope,
};

}  // namespace vesk::nodes::envelope::ad_env
