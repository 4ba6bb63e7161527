// `pan_cv`: equal-power placement with the position clamped to ±1.

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/panner.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::pan_cv {
namespace {

constexpr std::string_view kPanCvKeywords[] = {"pan", "cv", "autopan", "stereo", "balance"};
constexpr std::string_view kPanCvAliases[] = {"cv"};
// Same input order as `pan`, because both kinds run the same Panner and its input enum fixes "in"
// at 0 and "pan" at 1.
constexpr PortSpec kPanCvPorts[] = {
    in_port("in", "source to position", Signal::Audio),
    PortSpec{.knob = KnobSpec{.mod_scale = ModScale::travel(0.5f), .name = "pan", .default_value = 0, .min = -1,
                              .max = 1, .control = 0, .role = 24},
             .name = "pan",
             .description = "pan knob — CV adds in pan units (−1 left … 1 right)",
             .aliases = kPanCvAliases,
             .signal = Signal::Control},
    out_port("equal-power stereo placement", Signal::Audio),
};
constexpr auto kParams = decl::params_of<kPanCvPorts>();

}  // namespace

// PanCv is Panner<true>, which limits the position before computing gains: 1.3 is read as 1, or
// 0.25 turns, so the signal sits fully right. A position that is not a number passes through the
// clamp unchanged.
const ModuleSpec PAN_CV{
    .id = "pan_cv",
    .description = "Equal-power pan with a CV input added to the knob (clamped to ±1).",
    .keywords = kPanCvKeywords,
    .ports = kPanCvPorts,
    .params = kParams,
    .make = &decl::make<PanCv>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::pan_cv
