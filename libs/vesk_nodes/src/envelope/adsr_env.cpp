// `adsr_env`: attack, decay, sustain and release driven by a gate, with a retrigger input.

#include <emmintrin.h>

#include "decl.hpp"
#include "envelope/stage.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/node.hpp"
#include "envelope/specs.hpp"

namespace vesk::nodes::envelope::adsr_env {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInGate = 0, kInTrig = 1, kInIn = 2, kInAttack = 3, kInDecay = 4, kInSustain = 5,
                      kInRelease = 6 };

class AdsrEnv final : public Node {
 public:
  // A block whose time and sustain knobs hold still runs frame by frame only where the gate or
  // the trigger changes; between those, each stage runs as a plain loop until it ends, and a level
  // that no longer changes is a fill. Moving knobs run frame by frame, each frame computing only
  // the coefficient its stage uses. Either way every frame does `Channel::step`'s operations.
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn gate = io.input(kInGate), trig = io.input(kInTrig), in = io.input(kInIn),
                 attack = io.input(kInAttack), decay = io.input(kInDecay), sustain = io.input(kInSustain),
                 release = io.input(kInRelease);
    SlotOut out = io.output(0);
    const size_t n = io.frames;
    const bool one = mono::inputs_same(n, gate, trig, in) && mono::same_state(ch_[0], ch_[1]);
    const bool knobs_still = still(attack.left, n) && still(decay.left, n) && still(sustain.left, n) &&
                             still(release.left, n);
    for (size_t c = 0; c < (one ? 1u : 2u); ++c) {
      Channel& h = ch_[c];
      const float *g = (c ? gate.right : gate.left).data(), *t = (c ? trig.right : trig.left).data(),
                  *x = (c ? in.right : in.left).data();
      float* y = (c ? out.right : out.left).data();
      if (knobs_still) {
        const float sr = ctx.sample_rate;
        h.run(g, t, x, y, n, sustain.left[0],
              {stage_coef(attack.left[0], sr), stage_coef(decay.left[0], sr), stage_coef(release.left[0], sr)});
        continue;
      }
      CoefCache ka(ctx.sample_rate), kd(ctx.sample_rate), kr(ctx.sample_rate);
      for (size_t i = 0; i < n; ++i) {
        Coefs k{};
        switch (h.stage(g[i], t[i])) {
          case Stage::Attack: k.attack = ka.at(attack.left[i]); break;
          case Stage::Decay: k.decay = kd.at(decay.left[i]); break;
          case Stage::Release: k.release = kr.at(release.left[i]); break;
        }
        y[i] = x[i] * h.step(g[i], t[i], sustain.left[i], k);
      }
    }
    if (one) {
      ch_[1] = ch_[0];
      mono::copy_left(out);
    }
  }
  // Four voices per pass, one per SIMD lane: the stage logic as masks, each lane with `process`'s
  // operations.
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
  static __m128 flag(bool a, bool b, bool c, bool d) noexcept {
    return _mm_castsi128_ps(_mm_setr_epi32(-int{a}, -int{b}, -int{c}, -int{d}));
  }

  static void four(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    AdsrEnv* n[4];
    SlotIn gate[4], trig[4], in[4], attack[4], decay[4], sustain[4], release[4];
    SlotOut out[4];
    bool one[4], all_one = true;
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      n[l] = static_cast<AdsrEnv*>(voices[l]);
      NodeIo& io = ios[l];
      gate[l] = io.input(kInGate), trig[l] = io.input(kInTrig), in[l] = io.input(kInIn);
      attack[l] = io.input(kInAttack), decay[l] = io.input(kInDecay);
      sustain[l] = io.input(kInSustain), release[l] = io.input(kInRelease);
      out[l] = io.output(0);
      one[l] = mono::inputs_same(frames, gate[l], trig[l], in[l]) && mono::same_state(n[l]->ch_[0], n[l]->ch_[1]);
      all_one = all_one && one[l];
    }
    auto left = [](const SlotIn* s, size_t i) {
      return _mm_setr_ps(s[0].left[i], s[1].left[i], s[2].left[i], s[3].left[i]);
    };
    auto chan = [](const SlotIn* s, size_t c, size_t i) {
      return c ? _mm_setr_ps(s[0].right[i], s[1].right[i], s[2].right[i], s[3].right[i])
               : _mm_setr_ps(s[0].left[i], s[1].left[i], s[2].left[i], s[3].left[i]);
    };
    struct Lanes {
      __m128 level, release_from, attacking, gate_high, trig_high;
    } st[2];
    for (size_t c = 0; c < 2; ++c) {
      const Channel* h[4] = {&n[0]->ch_[c], &n[1]->ch_[c], &n[2]->ch_[c], &n[3]->ch_[c]};
      st[c] = {_mm_setr_ps(h[0]->level, h[1]->level, h[2]->level, h[3]->level),
               _mm_setr_ps(h[0]->release_from, h[1]->release_from, h[2]->release_from, h[3]->release_from),
               flag(h[0]->attacking, h[1]->attacking, h[2]->attacking, h[3]->attacking),
               flag(h[0]->gate_high, h[1]->gate_high, h[2]->gate_high, h[3]->gate_high),
               flag(h[0]->trig_high, h[1]->trig_high, h[2]->trig_high, h[3]->trig_high)};
    }
    const __m128 half = _mm_set1_ps(0.5f), unit = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    __m128 last_a = zero, last_d = zero, last_r = zero, ka = zero, kd = zero, kr = zero;
    for (size_t i = 0; i < frames; ++i) {
      const __m128 a4 = left(attack, i), d4 = left(decay, i), r4 = left(release, i);
      // (a NaN knob differs from itself, as in `process`'s test)
      const __m128 moved = _mm_or_ps(_mm_or_ps(_mm_cmpneq_ps(a4, last_a), _mm_cmpneq_ps(d4, last_d)),
                                     _mm_cmpneq_ps(r4, last_r));
      if (i == 0 || _mm_movemask_ps(moved) != 0) {
        alignas(16) float a[4], d[4], r[4];
        for (size_t l = 0; l < 4; ++l) {
          a[l] = stage_coef(attack[l].left[i], ctx.sample_rate);
          d[l] = stage_coef(decay[l].left[i], ctx.sample_rate);
          r[l] = stage_coef(release[l].left[i], ctx.sample_rate);
        }
        ka = _mm_load_ps(a), kd = _mm_load_ps(d), kr = _mm_load_ps(r);
        last_a = a4, last_d = d4, last_r = r4;
      }
      const __m128 s = left(sustain, i);
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        Lanes& q = st[c];
        const __m128 g = _mm_cmpgt_ps(chan(gate, c, i), half);
        const __m128 t = _mm_cmpgt_ps(chan(trig, c, i), half);
        const __m128 start = _mm_and_ps(g, _mm_or_ps(_mm_andnot_ps(q.gate_high, g), _mm_andnot_ps(q.trig_high, t)));
        const __m128 attacks = _mm_and_ps(g, _mm_or_ps(start, q.attacking));
        const __m128 decays = _mm_andnot_ps(attacks, g);
        // attack
        __m128 la = _mm_add_ps(q.level, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.6f), q.level), ka));
        const __m128 hit = _mm_cmpge_ps(la, unit);
        la = select(hit, unit, la);
        // decay
        const __m128 target_d = _mm_sub_ps(s, _mm_mul_ps(_mm_set1_ps(0.6f), _mm_sub_ps(unit, s)));
        const __m128 nd = _mm_add_ps(q.level, _mm_mul_ps(_mm_sub_ps(target_d, q.level), kd));
        const __m128 reached_d = select(_mm_cmplt_ps(target_d, s), _mm_cmple_ps(nd, s), _mm_cmpge_ps(nd, s));
        const __m128 ld = select(_mm_cmpgt_ps(q.level, s), select(reached_d, s, nd),
                                 _mm_add_ps(q.level, _mm_mul_ps(_mm_sub_ps(s, q.level), kd)));
        // release
        q.release_from = select(_mm_andnot_ps(g, q.gate_high), q.level, q.release_from);
        const __m128 target_r = _mm_mul_ps(_mm_set1_ps(-0.6f), q.release_from);
        const __m128 nr = _mm_add_ps(q.level, _mm_mul_ps(_mm_sub_ps(target_r, q.level), kr));
        const __m128 reached_r = select(_mm_cmplt_ps(target_r, zero), _mm_cmple_ps(nr, zero), _mm_cmpge_ps(nr, zero));
        const __m128 lr = select(reached_r, zero, nr);
        q.level = select(attacks, la, select(decays, ld, lr));
        q.attacking = _mm_andnot_ps(hit, attacks);
        q.gate_high = g;
        q.trig_high = t;
        alignas(16) float y[4];
        _mm_store_ps(y, _mm_mul_ps(chan(in, c, i), q.level));
        for (size_t l = 0; l < 4; ++l) (c ? out[l].right : out[l].left)[i] = y[l];
      }
    }
    for (size_t c = 0; c < 2; ++c) {
      alignas(16) float level[4], from[4];
      _mm_store_ps(level, st[c].level);
      _mm_store_ps(from, st[c].release_from);
      const int att = _mm_movemask_ps(st[c].attacking), gh = _mm_movemask_ps(st[c].gate_high),
                th = _mm_movemask_ps(st[c].trig_high);
      for (size_t l = 0; l < 4; ++l) {
        Channel& h = n[l]->ch_[c];
        h.level = level[l];
        h.release_from = from[l];
        h.attacking = (att >> l) & 1;
        h.gate_high = (gh >> l) & 1;
        h.trig_high = (th >> l) & 1;
      }
    }
    if (!all_one) return;
    for (size_t l = 0; l < 4; ++l) {
      n[l]->ch_[1] = n[l]->ch_[0];
      mono::copy_left(out[l]);
    }
  }

  struct Coefs {
    float attack, decay, release;
  };
  enum class Stage { Attack, Decay, Release };
  struct Channel {
    float level = 0;
    float release_from = 0;
    bool attacking = false;
    bool gate_high = false;
    bool trig_high = false;
    bool unused_ = false;  // no padding: states compare byte by byte

    void attack_step(const Coefs& k) noexcept {
      level = level + (1.6f - level) * k.attack;
      if (level >= 1.0f) {
        level = 1.0f;
        attacking = false;
      }
    }
    void decay_step(float s, const Coefs& k) noexcept {
      if (level > s) {
        const float target = s - 0.6f * (1.0f - s);
        const float next = level + (target - level) * k.decay;
        const bool reached = target < s ? next <= s : next >= s;
        level = reached ? s : next;
      } else {
        level = level + (s - level) * k.decay;
      }
    }
    // The stage the next `step` with gate `g` and trigger `r` runs.
    Stage stage(float g, float r) const noexcept {
      if (!(g > 0.5f)) return Stage::Release;
      return !gate_high || (r > 0.5f && !trig_high) || attacking ? Stage::Attack : Stage::Decay;
    }
    // One frame: the envelope's definition.
    float step(float g, float r, float s, const Coefs& k) noexcept {
      const bool trig = r > 0.5f;
      if (g > 0.5f) {
        if (!gate_high || (trig && !trig_high)) {
          attacking = true;
          gate_high = true;
          trig_high = trig;
          attack_step(k);
        } else {
          gate_high = true;
          trig_high = trig;
          if (attacking) attack_step(k);
          else decay_step(s, k);
        }
      } else {
        if (gate_high) release_from = level;
        trig_high = trig;
        attacking = false;
        gate_high = false;
        const float target = -0.6f * release_from;
        const float next = level + (target - level) * k.release;
        const bool reached = target < 0.0f ? next <= 0.0f : next >= 0.0f;
        level = reached ? 0.0f : next;
      }
      return level;
    }
    // A block of one channel with still knobs: `step` on the frames where the gate or the
    // trigger differs from what the state last saw, `hold` on the runs between.
    void run(const float* g, const float* t, const float* in, float* out, size_t n, float s,
             const Coefs& k) noexcept {
      size_t i = 0;
      while (i < n) {
        const bool gh = g[i] > 0.5f, th = t[i] > 0.5f;
        if (gh != gate_high || th != trig_high) {
          out[i] = in[i] * step(g[i], t[i], s, k);
          ++i;
          continue;
        }
        size_t end = i + 1;
        while (end < n && (g[end] > 0.5f) == gh && (t[end] > 0.5f) == th) ++end;
        hold(in, out, i, end, s, k);
        i = end;
      }
    }
    // Frames [i, end) with the gate and the trigger as the state last saw them, so no stage
    // starts but by its own end: `step`'s operations, stage by stage.
    void hold(const float* in, float* out, size_t i, const size_t end, const float s, const Coefs k) noexcept {
      float y = level;  // a local (and `k` a copy): the stores to `out` cannot touch them
      while (i < end) {
        if (!gate_high) {
          const float target = -0.6f * release_from;
          const bool falling = target < 0.0f;
          for (; i < end; ++i) {
            const float next = y + (target - y) * k.release;
            if (falling ? next <= 0.0f : next >= 0.0f) {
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
          continue;
        }
        if (attacking) {
          for (; i < end; ++i) {
            const float next = y + (1.6f - y) * k.attack;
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
          continue;
        }
        if (y > s) {
          const float target = s - 0.6f * (1.0f - s);
          if (!(target < s)) {  // a sustain of 1 or more: frame by frame
            level = y;
            decay_step(s, k);
            y = level;
            out[i] = in[i] * y;
            ++i;
            continue;
          }
          for (; i < end; ++i) {
            const float next = y + (target - y) * k.decay;
            if (next <= s) {
              y = s;
              out[i] = in[i] * y;
              ++i;
              break;
            }
            y = next;
            out[i] = in[i] * y;
          }
          continue;
        }
        for (; i < end; ++i) {
          const float next = y + (s - y) * k.decay;
          if (same_bits(next, y)) {
            shape_still(in, out, i, end, y);
            i = end;
            break;
          }
          y = next;
          out[i] = in[i] * y;
          if (y > s) {
            ++i;
            break;
          }
        }
      }
      level = y;
    }
  };
  Channel ch_[2];
};

constexpr std::string_view kKeywords[] = {"envelope", "adsr", "attack", "decay", "sustain", "release"};
constexpr PortSpec kPorts[] = {
    PortSpec{.name = "gate", .description = "high (>0.5) holds attack→decay→sustain; low releases", .needs_feed = true,
             .signal = Signal::Gate},
    PortSpec{.name = "trig", .description = "rising edge restarts the attack while the gate is held",
             .signal = Signal::Gate},
    shaped_in(),
    time_knob("attack", 0, 0.005f, 14, "attack-time knob in seconds — cables modulate around it"),
    time_knob("decay", 1, 0.1f, 15, "decay-time knob in seconds: peak to sustain in this long — cables modulate around it"),
    PortSpec{.knob = KnobSpec{.name = "sustain", .group = "envelope", .default_value = 0.7f, .min = 0, .max = 1,
                              .control = 2, .unit = Unit::Percent, .role = 16},
             .name = "sustain",
             .description = "sustain knob — cables modulate around it",
             .signal = Signal::Control},
    time_knob("release", 3, 0.1f, 17,
              "release-time knob in seconds: silence this long after the gate drops — cables modulate around it"),
    level_out(),
};
constexpr auto PARAMS = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec ADSR_ENV{
    .id = "adsr_env",
    .description = "ADSR envelope driven by a gate, with retrigger; each time knob is the time to reach that "
                   "stage's level; multiplies its input (bare envelope unpatched).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<AdsrEnv>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Envelope,
};

}  // namespace vesk::nodes::envelope::adsr_env
