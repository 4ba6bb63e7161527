// `pitch_to_freq`: a Map1 holding 440 · 2^clamp(x, −10, 10).
#include <algorithm>

#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"
#include "pitch/specs.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::pitch::pitch_to_freq {

float formula(float x, float) { return 440.0f * dsp::exp2(std::clamp(x, -10.0f, 10.0f)); }

namespace {

// `formula` of four frames (the clamp lets a not-a-number through, as std::clamp does).
__m128 formula4(__m128 x) {
  const __m128 lo = _mm_set1_ps(-10.0f), hi = _mm_set1_ps(10.0f);
  const __m128 below = _mm_cmplt_ps(x, lo), above = _mm_cmplt_ps(hi, x);
  const __m128 c = _mm_or_ps(_mm_and_ps(below, lo), _mm_andnot_ps(below, _mm_or_ps(_mm_and_ps(above, hi),
                                                                                   _mm_andnot_ps(above, x))));
  return _mm_mul_ps(_mm_set1_ps(440.0f), dsp::lanes::exp2(c));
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
