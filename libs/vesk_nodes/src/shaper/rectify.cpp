// Rectifier: full-wave below mode 0.5, half-wave from 0.5 (and NaN). First-order anti-aliased.
#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "shaper/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::shaper::rectify {

namespace {

using namespace decl;

// Both f and f1 ask here, so curve and antiderivative change over at the same mode value.
bool full_wave(float mode) { return mode < 0.5f; }

float f(float x, float mode) { return full_wave(mode) ? std::fabs(x) : std::max(x, 0.0f); }

double f1(float x, float mode) {
  const double xd = x;
  // Multiplying by the magnitude keeps the sign, so the result rises throughout, as the integral
  // of |x| must: -2 gives -2 and 2 gives 2. A plain square would fall for negative input.
  if (full_wave(mode)) return xd * std::fabs(xd) / 2.0;
  const double h = std::max(xd, 0.0);
  // Flat at 0 for negative input, where the half-wave curve is 0: 3 gives 4.5 and -3 gives 0.
  return h * h / 2.0;
}

std::unique_ptr<Node> make_node() {
  return std::make_unique<util::Shaper>(util::ShaperFns{&f, &f1});
}

constexpr std::string_view kLabels[] = {"full", "half"};
// The labels follow the knob's values, 0 for full and 1 for half, in line with the 0.5 threshold
// in full_wave.
constexpr KnobSpec kMode = with_labels(knob("mode", 0, 0, 0, 1, Taper::Stepped, 33), kLabels);
constexpr std::string_view kKeywords[] = {"rectify", "full-wave", "half-wave", "abs"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "signal to rectify"),
    knob_input("mode", Signal::Control, kMode, "mode knob — cables modulate around it"),
    output("out", Signal::Audio, "full- or half-wave rectified in"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec RECTIFY = {
    .id = "rectify",
    .description = "Full- or half-wave rectifier.",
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

}  // namespace vesk::nodes::shaper::rectify
