// `chance`: each incoming pulse passes whole or is muted, at random.

#include <array>

#include "decl.hpp"
#include "random/specs.hpp"
#include "random/xorshift.hpp"

namespace vesk::nodes::random::chance {

namespace {

using namespace decl;

// Decides at the start of each pulse whether to let it through, and holds that decision until the
// pulse ends. The process loop runs step for left and then right on every frame; each channel
// keeps its own edge and decision, while both draw from one generator.
constexpr uint32_t kSeed = 0xC0FFEE01;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInProbability = 1 };
enum Output : size_t { kOutOut = 0 };

class Chance final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn), probability = io.input(kInProbability);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = step(0, in.left[i], probability.left[i]);
      out.right[i] = step(1, in.right[i], probability.right[i]);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { *this = Chance{}; }

 private:
  // The output is rebuilt as 0 or 1, so the input's level beyond the 0.5 threshold is lost.
  float step(size_t c, float in, float probability) noexcept {
    const bool high = in > 0.5f;
    const bool rose = high && !high_[c];
    // Stored before the early return, so that a fall is remembered and the next high frame counts
    // as a new pulse.
    high_[c] = high;
    if (!high) return 0.0f;
    // Drawn on the rising frame alone, so moving the probability cannot cut a pulse midway. At 0.5
    // a draw of 0.3 passes; at 0 nothing does, as no draw is below 0.
    if (rose) roll_[c] = probability > gen_.unipolar();
    return roll_[c] ? 1.0f : 0.0f;
  }
  Xorshift32 gen_{kSeed};
  std::array<bool, 2> roll_{false, false};
  std::array<bool, 2> high_{false, false};
};

constexpr KnobSpec kProbability = knob("probability", 0, 0.5f, 0, 1, Taper::Linear, 31, Unit::Percent);
constexpr std::string_view kKeywords[] = {"random", "probability", "chance", "gate", "bernoulli"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Gate, "0/1 gate; each pulse is passed or muted at random"),
    knob_input("probability", Signal::Control, kProbability, "probability knob — cables modulate around it"),
    output("out", Signal::Gate, "the surviving pulses, full length"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec CHANCE{
    .id = "chance",
    .description = "Probability gate: each incoming pulse passes or is muted at random.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Chance>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Random,
};

}  // namespace vesk::nodes::random::chance
