// `db_to_lin`: decibels to a linear amplitude

#include <cmath>

#include "vesk_nodes/util.hpp"
#include "level/common.hpp"
#include "level/specs.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::level::db_to_lin {
namespace {

// Turns a level in decibels into a linear factor, one sample at a time and without state. The
// clamp comes first, so the result lies between about 0.000016 (−96 dB) and 15.8 (+24 dB) and
// never reaches 0; −6 dB gives about 0.5. The second argument is ignored, and `DB_TO_LIN`
// accordingly lists no params.
float map(float x, float) noexcept { return dsp::pow(10.0f, std::clamp(x, -96.0f, 24.0f) / 20.0f); }

constexpr std::string_view kKeywords[] = {"db", "decibel", "gain", "convert"};
constexpr PortSpec kPorts[] = {
    PortSpec{.name = "in", .description = "level in decibels (clamped to −96…+24 dB)", .signal = Signal::Control},
    out_port("linear amplitude 10^(in/20)", Signal::Control),
};

}  // namespace

const ModuleSpec DB_TO_LIN{
    .id = "db_to_lin",
    .description = "Decibels to linear amplitude: 10^(in/20), clamped to −96…+24 dB.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<util::Map1>(&map); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Level,
};

}  // namespace vesk::nodes::level::db_to_lin
