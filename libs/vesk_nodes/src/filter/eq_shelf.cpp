// `eq_shelf`: a low or high shelving biquad.

#include "decl.hpp"
#include "filter/eq_band.hpp"
#include "filter/ports.hpp"
#include "filter/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::filter::eq_shelf {
namespace {

// The low (mode below 0.5) or high shelf at freq, gain_db beyond it.
Biquad shelf(float freq, float gain_db, float mode, float sample_rate) noexcept {
  // The argument order changes here: the flag and the sample rate go first, then freq and gain. A
  // mode of 0.49 still gives the low shelf and 0.5 the high one; not-a-number compares false and
  // gives the low shelf.
  const auto s = util::BiquadCoeffs::shelf(mode >= 0.5f, sample_rate, freq, gain_db);
  // Filled by position, so the order b0, b1, b2, a1, a2 has to match Biquad's members.
  return Biquad{s.b0, s.b1, s.b2, s.a1, s.a2};
}

constexpr std::string_view kKeywords[] = {"eq", "shelf", "tone", "biquad", "bass", "treble"};
// Indexed by the knob's step: label 0 must name what shelf builds below 0.5, label 1 what it
// builds from 0.5 up.
constexpr std::string_view kModeLabels[] = {"low", "high"};
// The ports between in and out follow the order of shelf's parameters: freq, gain, mode. The mode
// takes the third place, where the bell has its q.
constexpr PortSpec kPorts[] = {
    audio_in("audio to equalize"),
    eq_freq_in(500),
    eq_gain_in(),
    PortSpec{.knob = KnobSpec{.taper = Taper::Stepped, .name = "mode", .labels = kModeLabels,
                              .default_value = 0, .min = 0, .max = 1, .control = 2, .role = 33},
             .name = "mode",
             .description = "mode knob: 0 low shelf, 1 high shelf",
             .signal = Signal::Control},
    audio_out("out", "input with the shelf applied"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec EQ_SHELF{
    .id = "eq_shelf",
    .description = "Shelving EQ: gain dB below freq (low shelf, mode 0) or above it (high shelf, mode 1).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = make_eq_band<shelf>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::eq_shelf
