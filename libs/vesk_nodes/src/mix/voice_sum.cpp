// `voice_sum`: the seam where a keyboard's voices become one signal. The compiler sums the voices
// into the input; the node passes it on.

#include <algorithm>

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::voice_sum {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0 };
enum Output : size_t { kOutOut = 0 };

class VoiceSum final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn);
    SlotOut out = io.output(kOutOut);
    std::copy(in.left.begin(), in.left.end(), out.left.begin());
    std::copy(in.right.begin(), in.right.end(), out.right.begin());
  }
};

constexpr std::string_view kKeywords[] = {"sum", "voices", "sigma", "seam", "poly", "mono"};
constexpr PortSpec kPorts[] = {
    in_port("in", "the per-voice signal to sum — every voice of the keyboard behind it, together"),
    out_port("the sum of the voices, one global signal; a global signal in comes out unchanged"),
};

}  // namespace

const ModuleSpec VOICE_SUM{
    .id = "voice_sum",
    .description = "Σ — sums a keyboard's voices into one signal, so a per-voice cable can reach another "
                   "keyboard's block: their mix, drawn where the compiler would otherwise refuse a pitch or gate.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &decl::make<VoiceSum>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::voice_sum
