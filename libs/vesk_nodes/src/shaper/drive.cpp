// Drive: a tanh saturator, first-order anti-aliased.
#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "shaper/specs.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::shaper::drive {

namespace {

using namespace decl;

float f(float x, float d) { return dsp::tanh(x * d); }

// ln(cosh(x·d))/d in a form that cannot overflow.
double f1(float x, float d) {
  // The floor keeps the division below finite when a cable pulls drive to 0 or lower.
  const double dd = std::max(static_cast<double>(d), 1e-6);
  const double c = std::fabs(x * dd);
  // Rests on ln(cosh c) = c + ln(1 + e^(-2c)) - ln 2. At c = 1000 cosh itself would overflow, but
  // here the exponential just fades to 0 and leaves 1000 - ln 2; at c = 0 the logarithms cancel to
  // 0.
  return (std::log1p(std::exp(-2.0 * c)) + c - std::log(2.0)) / dd;
}

std::unique_ptr<Node> make_node() {
  // f1 has to remain the antiderivative of f in x: a change to the curve needs the matching change
  // there.
  return std::make_unique<util::Shaper>(util::ShaperFns{&f, &f1});
}

constexpr KnobSpec kDrive = knob("drive", 0, 2, 0.1f, 20, Taper::Log, 2);
constexpr std::string_view kKeywords[] = {"drive", "saturate", "tanh", "overdrive", "distortion"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to saturate"),
    knob_input("drive", Signal::Control, kDrive, "drive knob — cables modulate around it"),
    output("out", Signal::Audio, "tanh(in × drive)"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec DRIVE_SPEC = {
    .id = "drive",
    .description = "tanh saturator: bounded ±1, adds odd harmonics with drive.",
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

}  // namespace vesk::nodes::shaper::drive
