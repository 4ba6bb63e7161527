// `adsr_env`: attack, decay, sustain and release driven by a gate, with a retrigger input.

#include "mono.hpp"
#include "envelope/stage.hpp"
#include "vesk_node/node.hpp"
#include "envelope/specs.hpp"

namespace vesk::nodes::envelope::adsr_env {
namespace {

class AdsrEnv final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn gate = io.input(0), trig = io.input(1), in = io.input(2), attack = io.input(3),
                 decay = io.input(4), sustain = io.input(5), release = io.input(6);
    SlotOut out = io.output(0);
    float last[3] = {NAN, NAN, NAN};
    Coefs k{};
    const bool one = mono::inputs_same(io.frames, gate, trig, in) && mono::same_state(ch_[0], ch_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      const float a = attack.left[i], d = decay.left[i], r = release.left[i];
      if (!(a == last[0] && d == last[1] && r == last[2])) {
        k = {stage_coef(a, ctx.sample_rate), stage_coef(d, ctx.sample_rate), stage_coef(r, ctx.sample_rate)};
        last[0] = a;
        last[1] = d;
        last[2] = r;
      }
      const float s = sustain.left[i];
      out.left[i] = in.left[i] * ch_[0].step(gate.left[i], trig.left[i], s, k);
      if (!one) out.right[i] = in.right[i] * ch_[1].step(gate.right[i], trig.right[i], s, k);
    }
    if (one) {
      ch_[1] = ch_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { ch_[0] = ch_[1] = {}; }

 private:
  struct Coefs {
    float attack, decay, release;
  };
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
constexpr ParamSpec PARAMS[] = {
    {"attack", 0.005f, 0, 10, 0},
    {"decay", 0.1f, 0, 10, 1},
    {"sustain", 0.7f, 0, 1, 2},
    {"release", 0.1f, 0, 10, 3},
};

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
