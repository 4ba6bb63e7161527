// Lerp: a + (b − a)·t, t not clamped.
#include "decl.hpp"
#include "math/specs.hpp"

namespace vesk::nodes::math::lerp {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInA = 0, kInB = 1, kInT = 2 };
enum Output : size_t { kOutOut = 0 };

class Lerp : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn a = io.input(kInA), b = io.input(kInB), t = io.input(kInT);
    auto out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = (b.left[i] - a.left[i]) * t.left[i] + a.left[i];
      out.right[i] = (b.right[i] - a.right[i]) * t.right[i] + a.right[i];
    }
  }
};

constexpr std::string_view kKeywords[] = {"lerp", "interpolate", "crossfade", "blend", "mix"};
constexpr PortSpec kPorts[] = {
    input("a", Signal::Any, "value at t = 0"),
    input("b", Signal::Any, "value at t = 1"),
    input("t", Signal::Any, "interpolation position (not clamped)"),
    output("out", Signal::Any, "a + (b − a) · t"),
};

}  // namespace

const ModuleSpec LERP = {
    .id = "lerp",
    .description = "Linear interpolation: a + (b − a) × t, with the position as a signal.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<Lerp>,
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Math,
};

}  // namespace vesk::nodes::math::lerp
