// `pan`: equal-power placement.

#include <algorithm>
#include <cmath>

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/panner.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::pan {
namespace {

constexpr std::string_view kPanKeywords[] = {"pan", "stereo", "balance", "position"};
// Panner reads its inputs by index, so "in" must stay first and "pan" second. Position 0 becomes
// 0.125 turns, where both gains are about 0.707.
constexpr PortSpec kPanPorts[] = {
    in_port("in", "source to position", Signal::Audio, true),
    PortSpec{.knob = KnobSpec{.name = "pan", .default_value = 0, .min = -1, .max = 1, .control = 0, .role = 24},
             .name = "pan",
             .description = "pan knob (−1..1) — cables modulate around it",
             .signal = Signal::Control},
    out_port("equal-power stereo placement", Signal::Audio),
};

constexpr auto kParams = decl::params_of<kPanPorts>();

}  // namespace

const ModuleSpec PAN{
    .id = "pan",
    .description = "Equal-power stereo pan, constant total power at every position.",
    .keywords = kPanKeywords,
    .ports = kPanPorts,
    .params = kParams,
    .make = &decl::make<Pan>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::pan
