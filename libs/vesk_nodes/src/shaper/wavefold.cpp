// Wavefolder: the driven signal reflected back into ±1. Second-order anti-aliased; a signal that
// never reaches the fold passes exactly.
#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "shaper/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::shaper::wavefold {

namespace {

using namespace decl;

// The position within the fold's period of 4, in [0, 4).
template <class T>
T folded(T u) {
  T m = std::fmod(u, T(4));
  // fmod keeps the sign of its input, so -1 comes back as -1 and has to become 3.
  if (m < 0) m += T(4);
  return m;
}

float f(float x, float d) {
  // The offset of 1 puts the unfolded range -1..1 on the rising half, m from 0 to 2, where
  // subtracting 1 gives the input back. A driven value of 1.5 has m = 2.5 and folds to 0.5.
  const float m = folded(x * d + 1.0f);
  return m < 2.0f ? m - 1.0f : 3.0f - m;
}

double f1(float x, float d) {
  const double dd = std::max(static_cast<double>(d), 1e-6);
  const double m = folded(x * dd + 1.0);
  // The branches meet at 0 for m = 2, and the second returns to 0 at m = 4. The triangle averages
  // zero, so its integral repeats with the fold and has no jump at the wrap.
  return (m < 2.0 ? m * m / 2.0 - m : -m * m / 2.0 + 3.0 * m - 4.0) / dd;
}

double f2(float x, float d) {
  const double dd = std::max(static_cast<double>(d), 1e-6);
  const double m = folded(x * dd + 1.0);
  // The constant 8/3 joins the pieces: both give -2/3 at m = 2, and the second reaches 0 at m = 4,
  // where the first starts again.
  const double v = m < 2.0 ? m * m * m / 6.0 - m * m / 2.0
                           : -m * m * m / 6.0 + 1.5 * m * m - 4.0 * m + 8.0 / 3.0;
  return v / (dd * dd);
}

// The slope of the unfolded stretch, uncapped, unlike the hard clipper's.
float g(float d) { return d; }

std::unique_ptr<Node> make_node() {
  return std::make_unique<util::Shaper>(util::ShaperFns{&f, &f1, &f2, &g, -1.0f, 1.0f});
}

constexpr KnobSpec kDrive = knob("drive", 0, 1, 1, 10, Taper::Linear, 2);
constexpr std::string_view kDriveAliases[] = {"gain"};
constexpr std::string_view kKeywords[] = {"fold", "wavefolder", "west coast", "distortion"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "audio to fold"),
    with_aliases(
        knob_input("drive", Signal::Control, kDrive, "drive knob — cables modulate around it"),
        kDriveAliases),
    output("out", Signal::Audio, "triangle-folded in × drive"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec WAVEFOLD = {
    .id = "wavefold",
    .description = "Wavefolder: reflects the driven signal back into ±1, stacking odd harmonics.",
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

}  // namespace vesk::nodes::shaper::wavefold
