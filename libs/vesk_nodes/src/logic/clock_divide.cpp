// `clock_divide`: passes the 1st, (N+1)th, (2N+1)th … pulse of a clock, each at its own width.

#include <array>
#include <cstdint>

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::logic::clock_divide {

namespace {

using namespace decl;

// Before the first pulse: the next edge wraps the counter to 0, so the first pulse passes.
constexpr uint32_t kFresh = UINT32_MAX;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInClock = 0, kInDivisor = 1 };
enum Output : size_t { kOutOut = 0 };

class ClockDivide final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn clock = io.input(kInClock), divisor = io.input(kInDivisor);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = step(0, clock.left[i], divisor.left[i]);
      out.right[i] = step(1, clock.right[i], divisor.right[i]);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    counter_ = {kFresh, kFresh};
    clock_ = {};
  }

 private:
  float step(size_t c, float clock, float divisor) noexcept {
    const uint32_t n = util::round_u32(divisor);
    if (clock_[c].rising(clock)) counter_[c] = (counter_[c] + 1u) % (n > 1 ? n : 1u);
    return high(clock) && counter_[c] == 0 ? 1.0f : 0.0f;
  }
  std::array<uint32_t, 2> counter_{kFresh, kFresh};
  std::array<Edge, 2> clock_{};
};

constexpr KnobSpec kDivisor = knob("divisor", 0, 2, 1, 64, Taper::Stepped, 26);
constexpr std::string_view kDivisorAliases[] = {"div"};
constexpr std::string_view kKeywords[] = {"clock", "divider", "divide", "rhythm"};
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, "incoming 0/1 clock gate"),
    with_aliases(knob_input("divisor", Signal::Control, kDivisor,
                            "divisor knob (rounded ≥ 1): every Nth pulse passes — cables modulate around it"),
                 kDivisorAliases),
    output("out", Signal::Gate, "every Nth input pulse, others muted"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec CLOCK_DIVIDE{
    .id = "clock_divide",
    .description = "Passes every Nth pulse of the incoming clock, muting the rest.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<ClockDivide>,
    .primary_in = "clock",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::clock_divide
