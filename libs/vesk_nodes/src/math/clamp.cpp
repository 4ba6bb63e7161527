// Clamp: the signal pinned between two bounds, in either order.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"

namespace vesk::nodes::math::clamp {

namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInLo = 1, kInHi = 2 };
enum Output : size_t { kOutOut = 0 };

using namespace decl;

class Clamp : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in[3] = {io.input(kInIn), io.input(kInLo), io.input(kInHi)};
    auto out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = pinned(in[0].left[i], in[1].left[i], in[2].left[i]);
      out.right[i] = pinned(in[0].right[i], in[1].right[i], in[2].right[i]);
    }
  }

 private:
  static float pinned(float x, float lo, float hi) noexcept {
    // A NaN bound is replaced by the other; reversed bounds still clamp.
    if (std::isnan(lo)) lo = hi;
    if (std::isnan(hi)) hi = lo;
    const float low = lo < hi ? lo : hi;
    const float high = lo < hi ? hi : lo;
    if (std::isnan(x)) return x;
    if (x < low) return low;
    if (x > high) return high;
    return x;
  }
};

constexpr KnobSpec kLo = with_group(knob("lo", 0, -1, -10, 10, Taper::Linear, 27), "bounds");
constexpr KnobSpec kHi = with_group(knob("hi", 1, 1, -10, 10, Taper::Linear, 28), "bounds");
constexpr std::string_view kKeywords[] = {"clamp", "limit", "bound", "saturate"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to limit"),
    knob_input("lo", Signal::Control, kLo, "lower bound knob — cables modulate around it"),
    knob_input("hi", Signal::Control, kHi, "upper bound knob — cables modulate around it"),
    output("out", Signal::Any, "in pinned into [lo, hi]"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec CLAMP = {
    .id = "clamp",
    .description = "Pins the signal into [lo, hi].",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Clamp>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Math,
};

}  // namespace vesk::nodes::math::clamp
