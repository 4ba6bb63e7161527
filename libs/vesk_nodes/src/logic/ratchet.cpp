// `ratchet`: each trigger fires N pulses packed into the front `spread` of the step.

#include "decl.hpp"
#include "logic/burst.hpp"
#include "logic/specs.hpp"

namespace vesk::nodes::logic::ratchet {

namespace {

using namespace decl;

// All state that outlives a block sits in one Burst: process hands it to run_burst along with the
// ports and the block context, and reset only has to clear that object.
class Ratchet final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override { run_burst(burst_, io, ctx, true); }
  // audio thread: no lock, no allocation
  void reset() noexcept override { burst_.reset(); }

 private:
  // It is a member because a burst may still be running when a block ends; a local in process
  // would start over with each block.
  Burst burst_;
};

constexpr KnobSpec kCount = with_group(knob("count", 0, 3, 1, 16, Taper::Stepped, 18), "burst");
// The floor of 0.05 keeps the knob itself from squeezing a burst to no width. By the port texts,
// count 4 at spread 0.5 puts four pulses in the first half of a step.
constexpr KnobSpec kSpread = with_group(knob("spread", 1, 0.5f, 0.05f, 1, Taper::Linear, 12, Unit::Percent), "burst");
constexpr std::string_view kKeywords[] = {"ratchet", "repeat", "stutter", "roll", "trigger"};
constexpr PortSpec kPorts[] = {
    input("trig", Signal::Gate, "rising edge starts a burst and measures the step"),
    knob_input("count", Signal::Control, kCount,
               "repeat-count knob (rounded ≥ 1) — patch a CV lane here for per-step ratchets"),
    knob_input("spread", Signal::Control, kSpread, "how much of the step the burst fills — cables modulate around it"),
    output("out", Signal::Gate, "count pulses at 50 % duty across the front of each step"),
};

}  // namespace

// Taken from kPorts, so a knob is declared once, in its port.
constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec RATCHET{
    .id = "ratchet",
    .description = "Step repeat: each trigger fires N pulses packed into the front of the step.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Ratchet>,
    .primary_in = "trig",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::ratchet
