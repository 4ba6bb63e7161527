// Phase mirror: each cycle reflected at its midpoint.
#include "decl.hpp"
#include "phase/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::phase::phase_mirror {

namespace {

using namespace decl;

// Folds a wrapped phase with two straight lines of slope 2 and −2 that meet at 1, so the output
// has no jump at the midpoint or at the cycle's end: 0.25 gives 0.5, 0.5 gives 1, 0.75 gives 0.5.
// The second argument is ignored; it keeps the two-argument shape that Map1 is also given in
// phase_bend.
float mirrored(float x, float) {
  const float q = wave::wrap(x);
  return q < 0.5f ? 2.0f * q : 2.0f - 2.0f * q;
}
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&mirrored); }

constexpr std::string_view kKeywords[] = {"phase", "mirror", "reflect", "pingpong"};
constexpr PortSpec kPorts[] = {
    input("phase", Signal::Phase, "0..1 phase to reflect (wraps first)"),
    output("out", Signal::Phase, "triangle-folded phase: 0→1→0 over one cycle"),
};

}  // namespace

// No port carries a knob, hence the empty params.
const ModuleSpec PHASE_MIRROR = {
    .id = "phase_mirror",
    .description =
        "Reflects each phase cycle at its midpoint: the mapped waveform plays forward then backward.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "phase",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Phase,
};

}  // namespace vesk::nodes::phase::phase_mirror
