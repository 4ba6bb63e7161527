// `flip_flop`: each rising trigger flips the 0/1 output.

#include <array>

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"

namespace vesk::nodes::logic::flip_flop {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInTrig = 0 };
enum Output : size_t { kOutOut = 0 };

class FlipFlop final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn trig = io.input(kInTrig);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = step(0, trig.left[i]);
      out.right[i] = step(1, trig.right[i]);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    state_ = {false, false};
    trig_ = {};
  }

 private:
  float step(size_t c, float t) noexcept {
    if (trig_[c].rising(t)) state_[c] = !state_[c];
    return state_[c] ? 1.0f : 0.0f;
  }
  std::array<bool, 2> state_{false, false};
  std::array<Edge, 2> trig_{};
};

constexpr std::string_view kKeywords[] = {"flip-flop", "toggle", "divider", "t-flip-flop"};
constexpr PortSpec kPorts[] = {
    input("trig", Signal::Gate, "rising edge toggles the output"),
    output("out", Signal::Gate, "0/1 state, flipping on each trigger"),
};

}  // namespace

const ModuleSpec FLIP_FLOP{
    .id = "flip_flop",
    .description = "Toggle flip-flop: each trigger flips the 0/1 output — a clock divide-by-two.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<FlipFlop>,
    .primary_in = "trig",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::flip_flop
