// `walk`: a bounded random walk, a ±step move `rate` times a second, reflected into ±1.

#include <array>
#include <cmath>

#include "decl.hpp"
#include "random/specs.hpp"
#include "random/xorshift.hpp"

namespace vesk::nodes::random::walk {

namespace {

using namespace decl;

// Produces two drifting values that move at a set rate and hold still in between. An accumulator
// counts fractions of a move per frame; when it reaches 1, both positions take a random step and
// are folded back at the bounds.
constexpr uint32_t kSeed = 0x5EEDA11C;

// Folds once, so 1.2 becomes 0.8. The result stays within ±1 for x within ±3.
float reflect(float x) noexcept {
  if (x > 1.0f) return 2.0f - x;
  if (x < -1.0f) return -2.0f - x;
  return x;
}

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInStep = 0, kInRate = 1 };
enum Output : size_t { kOutOut = 0 };

class Walk final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn step = io.input(kInStep), rate = io.input(kInRate);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      // At 10 Hz and 48000 frames a second this adds about 0.0002, a move every 4800 frames.
      acc_ += static_cast<double>(rate.left[i] / ctx.sample_rate);
      if (acc_ >= 1.0) {
        // Keeps the fraction, so the average rate holds when moves fall between frames. Dropping
        // the whole part means at most one move per frame.
        acc_ -= std::trunc(acc_);
        pos_[0] = reflect(pos_[0] + gen_.bipolar() * step.left[i]);
        // Uses the left step input as well; the channels differ only through their separate draws,
        // left first.
        pos_[1] = reflect(pos_[1] + gen_.bipolar() * step.left[i]);
      }
      out.left[i] = pos_[0];
      out.right[i] = pos_[1];
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { *this = Walk{}; }

 private:
  std::array<float, 2> pos_{0, 0};
  double acc_ = 0;
  Xorshift32 gen_{kSeed};
};

constexpr KnobSpec kStep = knob("step", 0, 0.1f, 0.001f, 1, Taper::Log, 9);
constexpr KnobSpec kRate = knob("rate", 1, 10, 0.1f, 1000, Taper::Log, 3, Unit::Hz);
constexpr std::string_view kKeywords[] = {"random", "walk", "drift", "brownian", "smooth"};
constexpr PortSpec kPorts[] = {
    knob_input("step", Signal::Control, kStep, "step-size knob — cables modulate around it"),
    knob_input("rate", Signal::Control, kRate, "rate knob in Hz — cables modulate around it"),
    output("out", Signal::Control, "random walk in ±1: a ±step move, rate times a second"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec WALK{
    .id = "walk",
    .description = "Random walk: bounded drifting randomness for slow modulation.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Walk>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Random,
};

}  // namespace vesk::nodes::random::walk
