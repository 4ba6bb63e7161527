// Unit delay: z⁻¹, one frame of delay per channel — the node that may close a feedback cable.
#include "decl.hpp"
#include "delay/specs.hpp"

namespace vesk::nodes::delay::unit_delay {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0 };
enum Output : size_t { kOutOut = 0 };

class UnitDelay : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    (void)ctx;
    const size_t n = io.frames;
    const SlotIn in = io.input(kInIn);
    const SlotOut out = io.output(kOutOut);
    if (n == 0) return;
    shift(in.left, out.left, held_[0], n);
    shift(in.right, out.right, held_[1], n);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { held_[0] = held_[1] = 0; }

 private:
  static void shift(std::span<const float> in, std::span<float> out, float& held,
                    size_t n) noexcept {
    const float last = in[n - 1];
    for (size_t i = n - 1; i >= 1; --i) out[i] = in[i - 1];
    out[0] = held;
    held = last;
  }

  float held_[2] = {0, 0};
};

constexpr std::string_view kKeywords[] = {"feedback", "z-1", "loop", "cycle", "sample"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to delay by one sample"),
    output("out", Signal::Any, "the previous sample of the input"),
};

}  // namespace

const ModuleSpec UNIT_DELAY = {
    .id = "unit_delay",
    .description = "One sample of delay (z⁻¹) — put one in a feedback cable to close the loop.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<UnitDelay>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::unit_delay
