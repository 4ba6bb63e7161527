// `gate_length`: a fixed-length pulse on each rising trigger edge.

#include <array>

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"

namespace vesk::nodes::logic::gate_length {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInTrig = 0, kInTime = 1 };
enum Output : size_t { kOutOut = 0 };

// Each channel runs its own countdown in seconds, armed by its own trigger and time input.
class GateLength final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn trig = io.input(kInTrig), time = io.input(kInTime);
    SlotOut out = io.output(kOutOut);
    // The length of one sample in seconds, the unit remaining_ counts in.
    const float tick = 1.0f / ctx.sample_rate;
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = step(0, trig.left[i], time.left[i], tick);
      out.right[i] = step(1, trig.right[i], time.right[i], tick);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    // Drops a pulse in progress. Clearing the edge memory as well means a trigger still high on
    // the next sample starts a new pulse.
    remaining_ = {0, 0};
    trig_ = {};
  }

 private:
  float step(size_t c, float t, float time, float tick) noexcept {
    // The time is read only on the edge, so later knob moves do not alter a running pulse. A new
    // edge replaces what is left instead of adding to it.
    if (trig_[c].rising(t)) remaining_[c] = time;
    // Tested after arming, so the pulse begins on the edge sample itself. Subtracting after the
    // test rounds a part sample up: a time of 2.5 ticks gives three high samples. A time of zero
    // or less gives no pulse and ends a running one.
    if (remaining_[c] > 0.0f) {
      remaining_[c] -= tick;
      return 1.0f;
    }
    return 0.0f;
  }
  std::array<float, 2> remaining_{0, 0};
  std::array<Edge, 2> trig_{};
};

// A logarithmic taper needs a lower bound above zero, here one millisecond.
constexpr KnobSpec kTime = knob("time", 0, 0.1f, 0.001f, 10, Taper::Log, 6, Unit::Seconds);
constexpr std::string_view kTimeAliases[] = {"length"};
constexpr std::string_view kKeywords[] = {"gate", "pulse", "length", "one-shot", "trigger"};
constexpr PortSpec kPorts[] = {
    input("trig", Signal::Gate, "rising edge starts a fixed-length pulse"),
    with_aliases(knob_input("time", Signal::Control, kTime, "pulse time in seconds — cables modulate around it"),
                 kTimeAliases),
    output("out", Signal::Gate, "1 for `time` seconds after each trigger"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec GATE_LENGTH{
    .id = "gate_length",
    .description = "Emits a fixed-length 0/1 pulse on each rising trigger edge.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<GateLength>,
    .primary_in = "trig",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::gate_length
