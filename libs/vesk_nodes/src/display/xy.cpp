// XY: x's left and y's right pass through as the output; the editor plots one against the other.
#include <algorithm>

#include "decl.hpp"
#include "display/specs.hpp"

namespace vesk::nodes::display::xy {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInX = 0, kInY = 1 };
enum Output : size_t { kOutOut = 0 };

class Xy : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn x = io.input(kInX), y = io.input(kInY);
    SlotOut out = io.output(kOutOut);
    std::copy_n(x.left.begin(), io.frames, out.left.begin());
    std::copy_n(y.right.begin(), io.frames, out.right.begin());
  }
};

constexpr std::string_view kKeywords[] = {"xy", "lissajous", "stereo", "field", "display", "phase"};
constexpr PortSpec kPorts[] = {
    input("x", Signal::Audio, "drives the picture sideways; its left is the output's left"),
    input("y", Signal::Audio, "drives the picture up; its right is the output's right"),
    output("out", Signal::Audio, "x's left paired with y's right"),
};

}  // namespace

const ModuleSpec XY = {
    .id = "xy",
    .description = "See two signals against each other: a stereo field, or the Lissajous figure of "
                   "two tones. x's left and y's right pass through as the output.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<Xy>,
    .primary_in = "x",
    .primary_out = "out",
    .width = 3,
    .height = 3,
    .category = Category::Display,
};

}  // namespace vesk::nodes::display::xy
