// Hard clipper: in × drive clamped to ±1. Second-order anti-aliased; the slope up to 1 passes.
#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "shaper/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::shaper::hard_clip {

namespace {

using namespace decl;

float f(float x, float d) { return std::clamp(x * d, -1.0f, 1.0f); }

// The integral of f from 0 to x. For x = 1 and drive 2, u is 2 and the result is (2 - 0.5) / 2 =
// 0.75. Both branches give 0.5 at |u| = 1, so there is no jump where clipping starts.
double f1(float x, float d) {
  const double dd = std::max(static_cast<double>(d), 1e-6);
  const double u = x * dd;
  const double a = std::fabs(u);
  return (a <= 1.0 ? u * u / 2.0 : a - 0.5) / dd;
}

double f2(float x, float d) {
  const double dd = std::max(static_cast<double>(d), 1e-6);
  const double u = x * dd;
  const double a = std::fabs(u);
  // Integrates f1 once more. The pieces meet at 1/6 where |u| = 1, and the sign factor keeps the
  // outer one odd like the cubic.
  const double v = a <= 1.0 ? u * u * u / 6.0
                            : (u < 0 ? -1.0 : 1.0) * (u * u / 2.0 - a / 2.0 + 1.0 / 6.0);
  // Integrating over x rather than u costs one division by the drive each time, hence the square
  // here.
  return v / (dd * dd);
}

// The slope of f around zero, capped: drive 0.5 gives 0.5, drive 4 gives 1.
float g(float d) { return std::min(d, 1.0f); }

std::unique_ptr<Node> make_node() {
  return std::make_unique<util::Shaper>(util::ShaperFns{&f, &f1, &f2, &g, -1.0f, 1.0f});
}

constexpr KnobSpec kDrive = knob("drive", 0, 1, 0.1f, 20, Taper::Log, 2);
constexpr std::string_view kKeywords[] = {"clip", "distortion", "limiter", "saturate"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to clip"),
    knob_input("drive", Signal::Control, kDrive, "drive knob — cables modulate around it"),
    output("out", Signal::Audio, "in × drive, clamped to ±1"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec HARD_CLIP = {
    .id = "hard_clip",
    .description = "Hard clipper: in × drive clamped to ±1.",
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

}  // namespace vesk::nodes::shaper::hard_clip
