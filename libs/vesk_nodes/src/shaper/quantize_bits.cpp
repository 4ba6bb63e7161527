// Bit-crusher: each sample rounded to a grid of 2^bits levels across ±1.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decl.hpp"
#include "shaper/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::shaper::quantize_bits {

namespace {

using namespace decl;

float formula(float x, float bits) {
  // Counts past 32 (only a cable far beyond the knob reaches them) keep the 32-bit grid.
  int32_t n = util::round_i32(bits);
  if (n > 32) n = 32;
  // 2^(n − 1), exact, built from its exponent bits.
  float levels = 1.0f;
  if (n >= 2) {
    const uint32_t bits = static_cast<uint32_t>(127 + n - 1) << 23;
    std::memcpy(&levels, &bits, sizeof levels);
  }
  return util::round_half(x * levels) / levels;
}
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

constexpr KnobSpec kBits = knob("bits", 0, 8, 1, 16, Taper::Stepped, 18);
constexpr std::string_view kKeywords[] = {"bitcrush", "crush", "quantize", "lofi", "bits"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Audio, "audio to crush"),
    knob_input("bits", Signal::Control, kBits, "bits knob — cables modulate around it"),
    output("out", Signal::Audio, "in quantized to the bit grid"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec QUANTIZE_BITS = {
    .id = "quantize_bits",
    .description = "Bit-crusher: quantizes each sample to 2^bits levels across ±1.",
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

}  // namespace vesk::nodes::shaper::quantize_bits
