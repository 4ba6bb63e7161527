// `euclid`: a Euclidean rhythm: pulses spread as evenly as possible over the steps of a cycle,
// rotated, each hit carrying the clock's own pulse width. Mono.

#include <algorithm>
#include <cstdint>

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::logic::euclid {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInClock = 0, kInSteps = 1, kInPulses = 2, kInRotate = 3 };
enum Output : size_t { kOutOut = 0 };

// Keeps a position in the cycle and decides on each rising clock edge whether that step is a hit.
// Between edges the decision is only held and gated by the clock.
class Euclid final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn clock = io.input(kInClock), steps = io.input(kInSteps),
                 pulses = io.input(kInPulses), rotate = io.input(kInRotate);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      const float y = step(clock.left[i], steps.left[i], pulses.left[i], rotate.left[i]);
      out.left[i] = out.right[i] = y;
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { *this = Euclid{}; }

 private:
  float step(float clock, float steps, float pulses, float rotate) noexcept {
    // The lower bound of 1 keeps the modulo operations below from dividing by zero.
    const uint64_t e = static_cast<uint64_t>(std::clamp(util::round_i32(steps), 1, 64));
    const bool is_high = high(clock);
    if (is_high && !clock_high_) {
      // The follower measures the period between edges.
      if (measurable_ && since_edge_ > 0.0f) period_ = since_edge_;
      measurable_ = true;
      since_edge_ = 0.0f;
      // The first edge after construction or reset plays step 0; without this flag the cycle would
      // open on step 1.
      if (!started_) {
        started_ = true;
        step_ = 0;
      } else {
        step_ = (step_ + 1) % e;
      }
      pulse_counter_ = 0;
      // Pulses and rotate are used only on an edge, so turning them in the middle of a pulse
      // cannot cut or start a hit.
      const uint64_t m = static_cast<uint64_t>(std::clamp(util::round_i32(pulses), 0, 64));
      const uint64_t r = static_cast<uint64_t>(std::clamp(util::round_i32(rotate), 0, 64));
      // A step hits when its multiple of m, taken modulo e, falls below m, which happens m times
      // per cycle. With 8 steps and 3 pulses the remainders are 0, 3, 6, 1, 4, 7, 2, 5, so steps
      // 0, 3 and 6 hit. A rotation of 1 moves those hits one step earlier, to 7, 2 and 5. Zero
      // pulses silence the cycle, and as many pulses as steps or more fill it.
      hit_ = m == 0 ? false : m >= e ? true : (m * ((step_ + r) % e)) % e < m;
    } else {
      since_edge_ = std::min(since_edge_ + 1.0f, 1e9f);
      // Folds the position back when the cycle is shortened: step 10 becomes 2 once steps drops to
      // 8. Lengthening the cycle again does not restore the old position.
      step_ = step_ % e;
    }
    clock_high_ = is_high;
    // Combining the hit with the clock level ends the output when the clock falls, which gives
    // each hit the clock's own width.
    return is_high && hit_ ? 1.0f : 0.0f;
  }

  uint64_t step_ = 0;
  uint32_t pulse_counter_ = 0;
  float since_edge_ = 0;
  float period_ = 0;
  bool clock_high_ = false;
  bool measurable_ = false;
  bool started_ = false;
  bool ascending_ = true;
  bool hit_ = false;
};

constexpr KnobSpec kSteps = with_group(knob("steps", 0, 16, 1, 64, Taper::Stepped, 18), "pattern");
// May exceed the steps knob; step then treats every step as a hit.
constexpr KnobSpec kPulses = with_group(knob("pulses", 1, 5, 0, 64, Taper::Stepped, 19), "pattern");
constexpr KnobSpec kRotate = with_group(knob("rotate", 2, 0, 0, 63, Taper::Stepped, 23), "pattern");
constexpr std::string_view kKeywords[] = {"euclidean", "rhythm", "trigger", "pattern", "clock"};
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, "rising edges advance one step of the cycle"),
    knob_input("steps", Signal::Control, kSteps, "cycle-length knob in steps (rounded) — cables modulate around it"),
    knob_input("pulses", Signal::Control, kPulses,
               "hit-count knob (rounded, clamped to steps) — cables modulate around it"),
    knob_input("rotate", Signal::Control, kRotate, "rotation knob in steps (rounded) — cables modulate around it"),
    output("out", Signal::Gate, "the Euclidean hits, at the clock's own pulse width"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec EUCLID{
    .id = "euclid",
    .description = "Euclidean rhythm: spreads pulses as evenly as possible over steps, with rotation.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Euclid>,
    .primary_in = "clock",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::euclid
