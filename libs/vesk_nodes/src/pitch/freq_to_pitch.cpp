// `freq_to_pitch`: a Map1 holding log2(max(x, 0.01) / 440).
#include <algorithm>

#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"
#include "pitch/specs.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::pitch::freq_to_pitch {

// log2 in float precision (within 1 ulp, as the double-based one), four frames at a time below.
float formula(float x, float) { return dsp::log2_f32(std::max(x, 0.01f) / 440.0f); }

namespace {

// `formula` of four frames.
__m128 formula4(__m128 x) {
  return dsp::lanes::log2_f32(_mm_div_ps(_mm_max_ps(_mm_set1_ps(0.01f), x), _mm_set1_ps(440.0f)));
}

}  // namespace

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula, &formula4); }

constexpr std::string_view kWords[] = {"frequency", "pitch", "hz", "v/oct", "convert"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Control, "frequency in Hz (floored at 0.01 Hz before the log)"),
    output("out", Signal::Pitch, "pitch in octaves relative to A4: log2(in/440)"),
};

}  // namespace

const ModuleSpec FREQ_TO_PITCH{
    .id = "freq_to_pitch",
    .description = "Frequency in Hz to pitch in octaves relative to A4.",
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

}  // namespace vesk::nodes::pitch::freq_to_pitch
