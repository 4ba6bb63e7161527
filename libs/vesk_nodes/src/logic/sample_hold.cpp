// `sample_hold`: latches the input on each rising trigger edge.

#include <array>

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"

namespace vesk::nodes::logic::sample_hold {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInTrig = 1 };
enum Output : size_t { kOutOut = 0 };

class SampleHold final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn), trig = io.input(kInTrig);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      if (trig_[0].rising(trig.left[i])) held_[0] = in.left[i];
      if (trig_[1].rising(trig.right[i])) held_[1] = in.right[i];
      out.left[i] = held_[0];
      out.right[i] = held_[1];
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    held_ = {0, 0};
    trig_ = {};
  }

 private:
  std::array<float, 2> held_{0, 0};
  std::array<Edge, 2> trig_{};
};

constexpr std::string_view kKeywords[] = {"s&h", "sample and hold", "latch", "stepped"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to sample"),
    input("trig", Signal::Gate, "rising edge latches the current value"),
    output("out", Signal::Any, "last held value"),
};

}  // namespace

const ModuleSpec SAMPLE_HOLD{
    .id = "sample_hold",
    .description = "Latches the input on each rising trigger edge.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<SampleHold>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::sample_hold
