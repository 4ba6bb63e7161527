// `dice`: a new uniform value in ±1 latched on each rising trigger, per channel.

#include <array>

#include "decl.hpp"
#include "random/specs.hpp"
#include "random/xorshift.hpp"

namespace vesk::nodes::random::dice {

namespace {

using namespace decl;

constexpr uint32_t kSeed = 0xD1CED1CE;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInTrig = 0 };
enum Output : size_t { kOutOut = 0 };

class Dice final : public Node {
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
  void reset() noexcept override { *this = Dice{}; }

 private:
  float step(size_t c, float t) noexcept {
    const bool high = t > 0.5f;
    if (high && !high_[c]) held_[c] = gen_.bipolar();
    high_[c] = high;
    return held_[c];
  }
  Xorshift32 gen_{kSeed};
  std::array<float, 2> held_{0, 0};
  std::array<bool, 2> high_{false, false};
};

constexpr std::string_view kKeywords[] = {"random", "dice", "s&h", "sample and hold", "stepped"};
constexpr PortSpec kPorts[] = {
    input("trig", Signal::Gate, "rising edge rolls a new value"),
    output("out", Signal::Control, "last rolled uniform value in ±1, held"),
};

}  // namespace

const ModuleSpec DICE{
    .id = "dice",
    .description = "New uniform random value latched on each trigger (S&H of noise).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<Dice>,
    .primary_in = "trig",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Random,
};

}  // namespace vesk::nodes::random::dice
