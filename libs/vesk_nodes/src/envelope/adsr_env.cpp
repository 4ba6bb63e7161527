// `adsr_env`: attack, decay, sustain and release driven by a gate, with a retrigger input.

#include <type_traits>

#include "decl.hpp"
#include "envelope/runs.hpp"
#include "envelope/stage.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/fill.hpp"
#include "vesk_node/node.hpp"
#include "envelope/specs.hpp"

namespace vesk::nodes::envelope::adsr_env {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInGate = 0, kInTrig = 1, kInIn = 2, kInAttack = 3, kInDecay = 4, kInSustain = 5,
                      kInRelease = 6 };
enum Output : size_t { kOutOut = 0 };
constexpr size_t kInputs = 7;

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
    SlotOut out = io.output(kOutOut);
    const size_t n = io.frames;
    const bool one = mono::inputs_same(io, kInGate, kInTrig, kInIn) && mono::same_state(ch_[0], ch_[1]);
    const bool knobs_still = io.holds_all(kKnobs) ||
                             still({attack.left.data(), decay.left.data(), sustain.left.data(), release.left.data()}, n);
    for (size_t c = 0; c < (one ? 1u : 2u); ++c) {
      Channel& h = ch_[c];
      const float *g = (c ? gate.right : gate.left).data(), *t = (c ? trig.right : trig.left).data(),
                  *x = (c ? in.right : in.left).data();
      float* y = (c ? out.right : out.left).data();
      if (knobs_still) {
        const float sr = ctx.sample_rate;
        const auto [ka, kd, kr] = coefs_.at({attack.left[0], decay.left[0], release.left[0]}, sr);
        h.run(g, t, x, y, n, sustain.left[0], {ka, kd, kr});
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
      io.twins(kOutOut);
    }
  }
  // Voices whose knobs hold still go up to sixteen lanes at a time through `run_lanes`: a voice
  // whose two channels see the gate and the trigger alike (and whose channel states agree) is
  // one lane writing both outputs, since its two levels are the same; any other voice is two
  // lanes. Voices with moving knobs run `process` (their cost is the coefficients).
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                      const BlockContext& ctx) noexcept override {
    const size_t n = ios.empty() ? 0 : ios[0].frames;
    Batch batch(n);
    const bool shortcut = mono::enabled();
    HighsAlike gate_alike, trig_alike;
    NeverHigh trig_low;
    const float sr = ctx.sample_rate;
    // Each voice's knob values are read first, a stretch of voices at a time: the knobs' slots lie
    // far apart in the pool, and read side by side their trips to memory overlap, where read voice
    // by voice each would wait on its own. (What a batch's runs read none of them writes.)
    constexpr size_t kStretch = 32;
    float knob[kStretch][4];  // attack, decay, sustain, release
    for (size_t v = 0; v < voices.size(); ++v) {
      if (v % kStretch == 0)
        for (size_t u = v; u < voices.size() && u < v + kStretch; ++u) {
          lanes::require_inputs(ios[u], kInputs);
          for (size_t q = 0; q < 4; ++q) knob[u - v][q] = lanes::left_of(ios[u], kInAttack + q)[0];
        }
      const float (&kv)[4] = knob[v % kStretch];
      auto* e = static_cast<AdsrEnv*>(voices[v]);
      NodeIo& io = ios[v];
      if (!knobs_still(io)) {
        e->process(io, ctx);
        continue;
      }
      const size_t stride = io.stride;
      const float* const gl = lanes::left_of(io, kInGate);
      const float* const tl = lanes::left_of(io, kInTrig);
      const SlotIn gate{{gl, n}, {gl + stride, n}}, trig{{tl, n}, {tl + stride, n}};
      // The input the lanes multiply by, or nulls where it holds 1 through the block (in · level is
      // then the level).
      const float* in[2] = {lanes::left_of(io, kInIn), nullptr};
      in[1] = in[0] + stride;
      const bool in_held = io.holds(kInIn);
      // (A right channel marked alike holds the left's bits: its line is not read.)
      if (in_held && in[0][0] == 1.0f && (io.both_alike(kInIn) || in[1][0] == 1.0f)) in[0] = in[1] = nullptr;
      // A gate that holds through the block has the same value on both channels and no edge past
      // frame 0.
      const bool gate_held = io.holds(kInGate);
      const bool one = shortcut && mono::same_state(e->ch_[0], e->ch_[1]) &&
                       (gate_held || io.both_alike(kInGate) || gate_alike(gate, n)) &&
                       (io.both_alike(kInTrig) || trig_alike(trig, n));
      if (batch.count + (one ? 1 : 2) > Batch::kMax) batch.flush();
      const float s = kv[kInSustain - kInAttack];
      const auto [ka, kd, kr] =
          e->coefs_.at({kv[kInAttack - kInAttack], kv[kInDecay - kInAttack], kv[kInRelease - kInAttack]}, sr);
      const Coefs k{ka, kd, kr};
      const SlotOut out = io.output(kOutOut);
      if (one) {
        const Lane lane{&e->ch_[0], gl, tl, {in[0], in[1]}, {out.left.data(), out.right.data()}, s, k,
                        trig_low(trig, n), gate_held};
        if ((in[0] == nullptr || in_held) && rests_through(lane, n)) {
          // A level at rest that no gate or trigger moves this block, times an input that holds:
          // every frame's in · level is the first's.
          const float level = e->ch_[0].level;
          fill_output(io, kOutOut, out, in[0] == nullptr ? level : in[0][0] * level);
          e->ch_[1] = e->ch_[0];
          continue;
        }
        batch.add(lane, &e->ch_[1]);
        io.twins(kOutOut);  // the lane writes its level into both channels
        continue;
      }
      batch.add(Lane{&e->ch_[0], gl, tl, {in[0], nullptr}, {out.left.data(), nullptr}, s, k, trig_low(trig, n),
                     gate_held});
      batch.add(Lane{&e->ch_[1], gl + stride, tl + stride, {in[1], nullptr}, {out.right.data(), nullptr}, s, k,
                     false, gate_held});
    }
    batch.flush();
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { ch_[0] = ch_[1] = {}; }

 private:
  // The time and sustain knobs, as input bits.
  static constexpr uint32_t kKnobs = 1u << kInAttack | 1u << kInDecay | 1u << kInSustain | 1u << kInRelease;
  static bool knobs_still(const NodeIo& io) noexcept {
    const size_t n = io.frames;
    return io.holds_all(kKnobs) || still({io.input(kInAttack).left.data(), io.input(kInDecay).left.data(), io.input(kInSustain).left.data(),
                  io.input(kInRelease).left.data()},
                 n);
  }

  struct Channel;
  struct Coefs {
    float attack, decay, release;
  };
  struct Lane;
  // Whether a lane's level rests through all `n` frames: at rest now, and no gate or trigger
  // event anywhere in the block (its level then never leaves its bits).
  static bool rests_through(const Lane& lane, size_t n) noexcept {
    if (!lane.rests()) return false;
    // A gate that holds and a trigger that stays low make an event only at frame 0.
    if (lane.g_held && lane.t_low) return n == 0 || lane.events(0, 1) == 0;
    for (size_t from = 0; from < n; from += 64)
      if (lane.events(from, n - from < 64 ? n - from : 64) != 0) return false;
    return true;
  }

  // One voice's channel (or both, sharing the level) as a lane of `run_lanes`.
  struct Lane {
    Channel* ch;
    const float *g, *t;
    const float* x[2];
    float* y[2];
    float s;
    Coefs k;
    bool t_low;   // the trigger stays low through the block: it changes only where the state saw it high
    bool g_held;  // the gate holds one value through the block: it changes only at frame 0

    uint64_t events(size_t from, size_t n) const noexcept {
      const bool g0 = from == 0 ? ch->gate_high : g[from - 1] > 0.5f;
      const uint64_t e = g_held ? uint64_t{(g[0] > 0.5f) != g0} : changes(highs(g, from, n), g0);
      if (t_low) return e | uint64_t{from == 0 && ch->trig_high};
      const bool t0 = from == 0 ? ch->trig_high : t[from - 1] > 0.5f;
      return e | changes(highs(t, from, n), t0);
    }
    // The release's target, and whether its next step toward it leaves the level as it is (it
    // ends at 0: a step past 0 gives 0).
    float release_target() const noexcept { return -0.6f * ch->release_from; }
    bool release_still(float target) const noexcept {
      const float next = ch->level + (target - ch->level) * k.release;
      return same_bits((target < 0.0f ? next <= 0.0f : next >= 0.0f) ? 0.0f : next, ch->level);
    }
    // Whether the decay's next step toward the sustain from below leaves the level as it is.
    bool sustain_still() const noexcept { return same_bits(ch->level + (s - ch->level) * k.decay, ch->level); }

    LanePlan plan() const noexcept {
      const Channel& c = *ch;
      if (!c.gate_high) {
        const float target = release_target();
        if (release_still(target)) return LanePlan::rest(c.level);
        LanePlan p{.target = target, .coef = k.release};
        (target < 0.0f ? p.lo : p.hi) = 0.0f;  // ends at 0
        return p;
      }
      if (c.attacking) return {.target = 1.6f, .coef = k.attack, .hi = 1.0f};
      if (c.level > s) {
        const float target = s - 0.6f * (1.0f - s);
        if (!(target < s)) return LanePlan::always();  // a sustain of 1 or more
        return {.target = target, .coef = k.decay, .lo = s};
      }
      if (sustain_still()) return LanePlan::rest(c.level);
      return {.target = s, .coef = k.decay, .hi = LanePlan::above(s)};  // from below: an event once above
    }
    // `plan().rests`, without the plan.
    bool rests() const noexcept {
      const Channel& c = *ch;
      if (!c.gate_high) return release_still(release_target()) && LanePlan::keeps(c.level);
      if (c.attacking || c.level > s) return false;
      return sustain_still() && LanePlan::keeps(c.level);
    }
    float& level() noexcept { return ch->level; }
    float step(size_t i) noexcept { return ch->step(g[i], t[i], s, k); }
    const float* in(size_t c) const noexcept { return x[c]; }
    float* out(size_t c) const noexcept { return y[c]; }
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
      for (size_t from = 0; from < n; from += 64) {
        const size_t m = n - from < 64 ? n - from : 64;
        const uint64_t edges = changes(highs(g, from, m), gate_high) | changes(highs(t, from, m), trig_high);
        size_t i = 0;
        while (i < m) {
          if ((edges >> i) & 1) {
            out[from + i] = in[from + i] * step(g[from + i], t[from + i], s, k);
            ++i;
            continue;
          }
          const uint64_t ahead = edges >> i;
          const size_t stop = ahead == 0 ? m : i + static_cast<size_t>(std::countr_zero(ahead));
          hold(in, out, from + i, from + stop, s, k);
          i = stop;
        }
      }
    }
    // Frames [i, end) with the gate and the trigger as the state last saw them, so no stage
    // starts but by its own end: `step`'s operations, stage by stage.
    void hold(const float* in, float* out, size_t i, const size_t end, const float s, const Coefs k) noexcept {
      float y = level;  // a local (and `k` a copy): the stores to `out` cannot touch them
      while (i < end) {
        if (!gate_high) {
          const float target = -0.6f * release_from;
          auto release = [&](auto falling) {
            for (; i < end; ++i) {
              const float next = y + (target - y) * k.release;
              if (falling() ? next <= 0.0f : next >= 0.0f) {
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
          };
          if (target < 0.0f) release(std::true_type{});
          else release(std::false_type{});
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
  using Batch = LaneBatch<Lane, Channel>;

  Channel ch_[2];
  BlockCoefs<3> coefs_;  // of the attack, decay and release knobs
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
