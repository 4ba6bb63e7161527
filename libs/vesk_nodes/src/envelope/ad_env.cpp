// `ad_env`: an attack/decay envelope fired by a gate's rising edge.

#include "decl.hpp"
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
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn gate = io.input(kInGate), in = io.input(kInIn), attack = io.input(kInAttack),
                 decay = io.input(kInDecay);
    SlotOut out = io.output(0);
    float last_a = NAN, last_d = NAN, ka = 0, kd = 0;
    const bool one = mono::inputs_same(io.frames, gate, in) && mono::same_state(ch_[0], ch_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      const float a = attack.left[i], d = decay.left[i];
      if (!(a == last_a && d == last_d)) {
        ka = stage_coef(a, ctx.sample_rate);
        kd = stage_coef(d, ctx.sample_rate);
        last_a = a;
        last_d = d;
      }
      out.left[i] = in.left[i] * ch_[0].step(gate.left[i], ka, kd);
      if (!one) out.right[i] = in.right[i] * ch_[1].step(gate.right[i], ka, kd);
    }
    if (one) {
      ch_[1] = ch_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { ch_[0] = ch_[1] = {}; }

 private:
  struct Channel {
    float level = 0;
    bool attacking = false;
    bool gate_high = false;
    bool unused_[2] = {};  // no padding: states compare byte by byte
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
