// Curve: an odd-symmetric power curve, sign(x)·|x|^(2^(2·bend)); bend 0 is the identity.
#include <cmath>

#include "decl.hpp"
#include "shaper/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::shaper::curve {

namespace {

using namespace decl;

// The power is taken of the magnitude and the sign put back, since a negative base with a
// fractional exponent gives NaN. Bend 1 means exponent 4, so 0.5 becomes 0.0625; bend -1 means
// exponent 1/4, so 0.5 becomes about 0.84. ±1 stays put at any bend, and nothing clamps louder
// input: 2 at bend 1 gives 16.
float formula(float x, float bend) {
  return std::copysign(1.0f, x) * dsp::pow(std::fabs(x), dsp::exp2(2.0f * bend));
}
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr KnobSpec kBend = knob("bend", 0, 0, -1, 1, Taper::Linear, 2);
constexpr std::string_view kKeywords[] = {"curve", "bend", "waveshaper", "expander"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Audio, "audio to shape"),
    knob_input("bend", Signal::Control, kBend, "bend knob — cables modulate around it"),
    output("out", Signal::Audio, "sign(in)·|in|^(2^(2·bend)); bend 0 is identity"),
};

}  // namespace

// Derived from the port table, so a knob changed there carries over.
constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec CURVE = {
    .id = "curve",
    .description =
        "Odd-symmetric power-curve waveshaper from expanded to pinched; bend 0 is identity.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Shaper,
};

}  // namespace vesk::nodes::shaper::curve
