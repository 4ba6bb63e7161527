// Integrator: a running total of its rate, one frame late; a rising reset edge lands it on `set`.
#include <array>

#include "decl.hpp"
#include "math/specs.hpp"

namespace vesk::nodes::math::integrator {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInRate = 0, kInSet = 1, kInGate = 2 };
enum Output : size_t { kOutOut = 0 };

// Left and right are two separate integrators that share only the sample rate; each has its own
// total and its own memory of the reset gate, indexed 0 and 1.
class Integrator : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    // The local called gate is the port named "reset", third in kPorts.
    const SlotIn rate = io.input(kInRate), set = io.input(kInSet), gate = io.input(kInGate);
    auto out = io.output(kOutOut);
    const double sr = ctx.sample_rate;
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = step(0, rate.left[i], set.left[i], gate.left[i], sr);
      out.right[i] = step(1, rate.right[i], set.right[i], gate.right[i], sr);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    // A node reset goes to zero, not to the `set` input; only a gate edge uses that.
    total_ = {0, 0};
    // With the memory cleared, a gate still held high counts as a new rising edge on the next
    // frame and lands the total on set.
    high_ = {false, false};
  }

 private:
  float step(size_t c, float rate, float set, float gate, double sr) noexcept {
    // A not-a-number gate fails the comparison and reads as low.
    const bool high = gate > 0.5f;
    // This comes before the read below, so the frame with the edge already puts out set itself. A
    // gate held high does not hold the total: it moves on from set.
    if (high && !high_[c]) total_[c] = set;
    // Read before this frame's rate is added, which makes the rate show one frame late; the timing
    // entry in math.cpp depends on this order.
    const float out = static_cast<float>(total_[c]);
    // Dividing by the sample rate makes the rate per second: 48 at 48000 Hz adds 0.001 a frame.
    // The total is a double because near 100 a float would drop steps as small as 0.000002.
    total_[c] += static_cast<double>(rate) / sr;
    high_[c] = high;
    return out;
  }

  std::array<double, 2> total_{0, 0};
  std::array<bool, 2> high_{false, false};
};

// The knob spans 200 units, and 200 × 0.005 = 1, which agrees with the port's "one for one"; a
// change of range needs a new factor.
constexpr KnobSpec kRate = with_mod_scale(knob("rate", 0, 0, -100, 100, Taper::Linear, 3),
                                          ModScale::travel(0.005f));
constexpr KnobSpec kSet = with_mod_scale(knob("set", 1, 0, -100, 100, Taper::Linear, 23),
                                         ModScale::travel(0.005f));
constexpr std::string_view kRateAliases[] = {"in"};
constexpr std::string_view kKeywords[] = {"integrate", "accumulate", "ramp", "position",
                                          "velocity"};
constexpr PortSpec kPorts[] = {
    with_aliases(knob_input("rate", Signal::Control, kRate,
                            "how much is added per second, signed — a cable adds to the knob one "
                            "for one"),
                 kRateAliases),
    knob_input("set", Signal::Control, kSet, "the value a reset lands on"),
    input("reset", Signal::Gate, "rising edge drops the total to set"),
    output("out", Signal::Control, "the running total: the integral of in, in units"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec INTEGRATOR = {
    .id = "integrator",
    .description = "Running total of its input: a rate in, a position out.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Integrator>,
    .primary_in = "rate",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Math,
};

}  // namespace vesk::nodes::math::integrator
