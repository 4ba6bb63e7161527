// `clock_mult`: N evenly spaced pulses per input clock period, locked to its edges.

#include "decl.hpp"
#include "logic/burst.hpp"
#include "logic/specs.hpp"

namespace vesk::nodes::logic::clock_mult {

namespace {

using namespace decl;

class ClockMult final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override { run_burst(burst_, io, ctx, false); }
  // audio thread: no lock, no allocation
  void reset() noexcept override { burst_.reset(); }

 private:
  Burst burst_;
};

constexpr KnobSpec kMult = knob("mult", 0, 2, 1, 32, Taper::Stepped, 26);
constexpr std::string_view kKeywords[] = {"clock", "multiply", "multiplier", "rhythm", "sync"};
constexpr PortSpec kPorts[] = {
    input("clock", Signal::Gate, "incoming 0/1 clock gate"),
    knob_input("mult", Signal::Control, kMult, "multiplication knob (rounded ≥ 1) — cables modulate around it"),
    output("out", Signal::Gate, "mult pulses per input period at 50 % duty, locked to the input edge"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec CLOCK_MULT{
    .id = "clock_mult",
    .description = "Emits N evenly spaced pulses per input clock period, phase-locked to its edges.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<ClockMult>,
    .primary_in = "clock",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::clock_mult
