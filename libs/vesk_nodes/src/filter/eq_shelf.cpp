// `eq_shelf`: a low or high shelving biquad.

#include <cmath>

#include "decl.hpp"
#include "filter/core.hpp"
#include "mono.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::filter::eq_shelf {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInFreq = 1, kInGain = 2, kInMode = 3 };
enum Output : size_t { kOutOut = 0 };

class EqShelf final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), freq = io.input(kInFreq), gain = io.input(kInGain), mode = io.input(kInMode);
    SlotOut out = io.output(kOutOut);
    CoefCache<3> cache;
    Biquad c;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({freq.left[i], gain.left[i], mode.left[i]})) {
        const auto s = util::BiquadCoeffs::shelf(mode.left[i] >= 0.5f, ctx.sample_rate, freq.left[i], gain.left[i]);
        c = Biquad{s.b0, s.b1, s.b2, s.a1, s.a2};
      }
      out.left[i] = st_[0].step(c, in.left[i]);
      if (!one) out.right[i] = st_[1].step(c, in.right[i]);
    }
    if (one) {
      st_[1] = st_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  Tdf2 st_[2];
};

constexpr std::string_view kKeywords[] = {"eq", "shelf", "tone", "biquad", "bass", "treble"};
constexpr std::string_view kModeLabels[] = {"low", "high"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to equalize"),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "freq", .group = "band", .default_value = 500,
                              .min = 20, .max = 20000, .control = 0, .unit = Unit::Hz, .role = 0},
             .name = "freq",
             .description = "freq knob — cables modulate around it",
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.name = "gain", .group = "band", .default_value = 0, .min = -24, .max = 24,
                              .control = 1, .unit = Unit::Decibels, .role = 4},
             .name = "gain",
             .description = "gain knob in dB — cables modulate around it",
             .signal = Signal::Control},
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
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<EqShelf>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::eq_shelf
