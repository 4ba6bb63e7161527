// `crossfade`: a linear blend of two inputs at a clamped mix.

#include <algorithm>

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::mix::crossfade {

using simd::F4;
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInA = 0, kInB = 1, kInMix = 2 };
enum Output : size_t { kOutOut = 0 };

// Keeps no state between blocks: each output frame depends on the same frame of a, b and mix
// alone. The blend is linear, so equal inputs pass unchanged at any finite mix.
class Crossfade final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn a = io.input(kInA), b = io.input(kInB), mix = io.input(kInMix);
    SlotOut out = io.output(kOutOut);
    // Shared by both loops: with 10 frames the first handles 0 to 7 and the second picks up at 8.
    size_t i = 0;
    // Four frames at a time: min(1, max(0, m)) is std::clamp's order (not-a-number stays).
    const F4 zero = F4::zero(), one = F4::splat(1.0f);
    // Written as a sum because i and frames are unsigned: frames - 4 would wrap round for a block
    // under four frames.
    for (; i + 4 <= io.frames; i += 4)
      for (size_t c = 0; c < 2; ++c) {
        // c picks the channel, 0 for left and 1 for right, for all three inputs and the output.
        const float* pa = (c ? a.right : a.left).data() + i;
        const float* pb = (c ? b.right : b.left).data() + i;
        const float* pm = (c ? mix.right : mix.left).data() + i;
        const F4 m = min(one, max(zero, F4::load(pm)));
        const F4 x = F4::load(pa);
        (x + (F4::load(pb) - x) * m).store((c ? out.right : out.left).data() + i);
      }
    // Must compute the same blend as the loop above, or the last frames of a block would differ
    // from the rest.
    for (; i < io.frames; ++i) {
      // Each channel has its own mix, so a stereo cable can blend the two sides differently.
      const float ml = std::clamp(mix.left[i], 0.0f, 1.0f), mr = std::clamp(mix.right[i], 0.0f, 1.0f);
      // With a = 1, b = 3 and mix 0.25 this gives 1 + 2 × 0.25 = 1.5.
      out.left[i] = a.left[i] + (b.left[i] - a.left[i]) * ml;
      out.right[i] = a.right[i] + (b.right[i] - a.right[i]) * mr;
    }
  }
};

constexpr std::string_view kKeywords[] = {"crossfade", "xfade", "blend", "cv", "morph"};
constexpr std::string_view kMixAliases[] = {"cv", "position"};
// The order must match the Input enum, which process uses to fetch the ports.
constexpr PortSpec kPorts[] = {
    in_port("a", "source at mix 0"),
    in_port("b", "source at mix 1"),
    PortSpec{.knob = KnobSpec{.name = "mix", .default_value = 0.5f, .min = 0, .max = 1, .control = 0,
                              .unit = Unit::Percent, .role = 10},
             .name = "mix",
             .description = "mix knob — cables add onto it (clamped 0..1)",
             .aliases = kMixAliases,
             .signal = Signal::Control},
    out_port("linear blend of a and b at the effective mix"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

// A const at namespace scope is local to its file by default; the extern declaration from the
// included specs header is what lets mix.cpp link to it.
const ModuleSpec CROSSFADE{
    .id = "crossfade",
    .description = "Two-input crossfade with a CV mix input added to the knob (clamped 0..1).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = &decl::make<Crossfade>,
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::crossfade
