// `ad_env`: an attack/decay envelope fired by a gate's rising edge.

#include "decl.hpp"
#include "mono.hpp"
#include "envelope/runs.hpp"
#include "envelope/stage.hpp"
#include "vesk_node/node.hpp"
#include "envelope/specs.hpp"

namespace vesk::nodes::envelope::ad_env {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInGate = 0, kInIn = 1, kInAttack = 2, kInDecay = 3 };
enum Output : size_t { kOutOut = 0 };
// The time knobs, as input bits.
constexpr uint32_t kKnobs = 1u << kInAttack | 1u << kInDecay;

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
    SlotOut out = io.output(kOutOut);
    const size_t n = io.frames;
    const bool one = mono::inputs_same(n, gate, in) && mono::same_state(ch_[0], ch_[1]);
    const bool knobs_still = io.holds_all(kKnobs) || still({attack.left.data(), decay.left.data()}, n);
    const auto [ka, kd] = knobs_still ? coefs_.at({attack.left[0], decay.left[0]}, ctx.sample_rate)
                                      : std::array<float, 2>{};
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
  // Voices whose knobs hold still go up to sixteen lanes at a time through `run_lanes`: a voice
  // whose two channels see the gate alike (and whose channel states agree) is one lane writing
  // both outputs, since its two levels are the same; any other voice is two lanes. Voices with
  // moving knobs run `process` (their cost is the coefficients).
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                      const BlockContext& ctx) noexcept override {
    const size_t n = ios.empty() ? 0 : ios[0].frames;
    Batch batch(n);
    // (the state's note of the gate is kept only on events: bring it up to the block's last frame)
    const auto note_gate = [n](const Lane& l) noexcept {
      if (n > 0) l.ch->gate_high = l.g[n - 1] > 0.5f;
    };
    const bool shortcut = mono::enabled();
    HighsAlike gate_alike;
    const float sr = ctx.sample_rate;
    for (size_t v = 0; v < voices.size(); ++v) {
      auto* e = static_cast<AdEnv*>(voices[v]);
      NodeIo& io = ios[v];
      const SlotIn attack = io.input(kInAttack), decay = io.input(kInDecay);
      if (!io.holds_all(kKnobs) && !still({attack.left.data(), decay.left.data()}, n)) {
        e->process(io, ctx);
        continue;
      }
      const SlotIn gate = io.input(kInGate);
      const auto in = lane_input(io, kInIn);
      const bool one = shortcut && mono::same_state(e->ch_[0], e->ch_[1]) && gate_alike(gate, n);
      if (batch.count + (one ? 1 : 2) > Batch::kMax) batch.flush(note_gate);
      const auto [ka, kd] = e->coefs_.at({attack.left[0], decay.left[0]}, sr);
      const SlotOut out = io.output(kOutOut);
      if (one) {
        batch.add(Lane{&e->ch_[0], gate.left.data(), {in[0], in[1]}, {out.left.data(), out.right.data()},
                       ka, kd},
                  &e->ch_[1]);
        continue;
      }
      batch.add(Lane{&e->ch_[0], gate.left.data(), {in[0]}, {out.left.data()}, ka, kd});
      batch.add(Lane{&e->ch_[1], gate.right.data(), {in[1]}, {out.right.data()}, ka, kd});
    }
    batch.flush(note_gate);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { ch_[0] = ch_[1] = {}; }

 private:
  struct Channel;

  // One voice's channel (or both, sharing the level) as a lane of `run_lanes`.
  struct Lane {
    Channel* ch;
    const float* g;
    const float* x[2];
    float* y[2];
    float ka, kd;

    uint64_t events(size_t from, size_t n) const noexcept {
      return rises(highs(g, from, n), from == 0 ? ch->gate_high : g[from - 1] > 0.5f);
    }
    LanePlan plan() const noexcept {
      const float level = ch->level;
      if (ch->attacking) return {.target = 1.6f, .coef = ka, .hi = 1.0f};
      const float next = level + (-0.6f - level) * kd;
      if (same_bits(next <= 0.0f ? 0.0f : next, level)) return LanePlan::rest(level);
      return {.target = -0.6f, .coef = kd, .lo = 0.0f};
    }
    float& level() noexcept { return ch->level; }
    // (the state's note of the gate is kept only on events: bring it up to the frame before)
    float step(size_t i) noexcept {
      if (i > 0) ch->gate_high = g[i - 1] > 0.5f;
      return ch->step(g[i], ka, kd);
    }
    const float* in(size_t c) const noexcept { return x[c]; }
    float* out(size_t c) const noexcept { return y[c]; }
  };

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
      for (size_t from = 0; from < n; from += 64) {
        const size_t m = n - from < 64 ? n - from : 64;
        const uint64_t edges = rises(highs(g, from, m), from == 0 ? gate_high : g[from - 1] > 0.5f);
        size_t i = 0;
        while (i < m) {
          if ((edges >> i) & 1) {
            const size_t f = from + i;
            if (f > 0) gate_high = g[f - 1] > 0.5f;
            out[f] = in[f] * step(g[f], ka, kd);
            ++i;
            continue;
          }
          const uint64_t ahead = edges >> i;
          const size_t stop = ahead == 0 ? m : i + static_cast<size_t>(std::countr_zero(ahead));
          hold(in, out, from + i, from + stop, ka, kd);
          i = stop;
        }
      }
      if (n > 0) gate_high = g[n - 1] > 0.5f;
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
  using Batch = LaneBatch<Lane, Channel>;

  Channel ch_[2];
  BlockCoefs<2> coefs_;  // of the attack and decay knobs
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
