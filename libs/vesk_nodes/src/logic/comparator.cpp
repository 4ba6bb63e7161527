// `comparator`: 1 while a > b, with hysteresis around b.

#include <array>

#include "decl.hpp"
#include "logic/specs.hpp"

namespace vesk::nodes::logic::comparator {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInA = 0, kInB = 1, kInHyst = 2 };
enum Output : size_t { kOutOut = 0 };

// Left and right are two independent comparators, each with its own remembered state and its own
// threshold and hysteresis samples.
class Comparator final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn a = io.input(kInA), b = io.input(kInB), hyst = io.input(kInHyst);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = step(0, a.left[i], b.left[i], hyst.left[i]);
      out.right[i] = step(1, a.right[i], b.right[i], hyst.right[i]);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { state_ = {false, false}; }

 private:
  // The threshold depends on the current state. With b at 0.5 and hysteresis at 0.2, the output
  // goes high once a exceeds 0.6 and falls only when a drops below 0.4; in between it keeps its
  // last value, so small ripple around b does not make it chatter.
  float step(size_t c, float a, float b, float hysteresis) noexcept {
    const float h = hysteresis * 0.5f;
    if (state_[c]) {
      // Both tests are strict, so a value exactly on a threshold changes nothing. Not-a-number
      // fails both and also holds the state.
      if (a < b - h) state_[c] = false;
    } else if (a > b + h) {
      state_[c] = true;
    }
    return state_[c] ? 1.0f : 0.0f;
  }
  std::array<bool, 2> state_{false, false};
};

// The default of 0 puts both thresholds at b itself.
constexpr KnobSpec kHysteresis = knob("hysteresis", 0, 0, 0, 1, Taper::Linear, 22);
constexpr std::string_view kKeywords[] = {"comparator", "threshold", "schmitt", "gate"};
// Listed in the order of the Input enum, which process uses as indices.
constexpr PortSpec kPorts[] = {
    input("a", Signal::Any, "compared signal"),
    input("b", Signal::Any, "threshold signal"),
    knob_input("hysteresis", Signal::Control, kHysteresis, "hysteresis knob — cables modulate around it"),
    output("out", Signal::Gate, "1 when a > b, else 0"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec COMPARATOR{
    .id = "comparator",
    .description = "1 while a > b, else 0, with optional hysteresis.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Comparator>,
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::comparator
