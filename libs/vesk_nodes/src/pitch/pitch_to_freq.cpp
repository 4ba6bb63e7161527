// `pitch_to_freq`: a Map1 holding 440 · 2^clamp(x, −10, 10).
#include <algorithm>

#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"
#include "pitch/specs.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::pitch::pitch_to_freq {

using simd::F4;

// Converts octaves around A4 to hertz: 1 gives 880, and 12 is clamped to 10 and gives 450560. The
// scalar formula and its four-lane form are both handed to Map1, so a change to one must be made
// in the other.
float formula(float x, float) { return 440.0f * dsp::exp2(std::clamp(x, -10.0f, 10.0f)); }

namespace {

// `formula` of four frames (the clamp lets a not-a-number through, as std::clamp does).
F4 formula4(F4 x) {
  const F4 lo = F4::splat(-10.0f), hi = F4::splat(10.0f);
  // A not-a-number fails both comparisons, so both masks are clear and the selection below falls
  // through to x.
  const F4 below = x < lo, above = hi < x;
  // Picks lo where below is set, else hi where above is set, else x, without a branch.
  const F4 c = (below & lo) | andnot(below, (above & hi) | andnot(above, x));
  return F4::splat(440.0f) * dsp::lanes::exp2(c);
}

}  // namespace

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula, &formula4); }

constexpr std::string_view kWords[] = {"pitch", "frequency", "hz", "v/oct", "convert"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Pitch, "pitch in octaves relative to A4 (clamped ±10)"),
    output("out", Signal::Control, "frequency in Hz: 440 · 2^in"),
};

}  // namespace

const ModuleSpec PITCH_TO_FREQ{
    .id = "pitch_to_freq",
    .description = "Pitch (octaves from A4) to frequency in Hz: 440 × 2^in.",
    .keywords = kWords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Pitch,
};

}  // namespace vesk::nodes::pitch::pitch_to_freq
