// `dc_block`: a 5 Hz one-pole high-pass, an exact null at DC.

#include <cmath>
#include "vesk_node/dsp_math.hpp"

#include "filter/ports.hpp"
#include "mono.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::dc_block {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0 };
enum Output : size_t { kOutOut = 0 };

class DcBlock final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn);
    SlotOut out = io.output(kOutOut);
    const float R = dsp::exp(-31.415928f / ctx.sample_rate);  // a pole at 5 Hz
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(ch_[0], ch_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = ch_[0].step(in.left[i], R);
      if (!one) out.right[i] = ch_[1].step(in.right[i], R);
    }
    if (one) {
      ch_[1] = ch_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { ch_[0] = ch_[1] = {}; }

 private:
  struct Channel {
    float x1 = 0, y1 = 0;
    float step(float x, float R) noexcept {
      const float y = x - x1 + R * y1;
      x1 = x;
      y1 = y;
      return y;
    }
  };
  Channel ch_[2];
};

constexpr std::string_view kKeywords[] = {"dc", "blocker", "highpass", "offset"};
constexpr PortSpec kPorts[] = {
    audio_in("audio with a DC offset to remove"),
    audio_out("out", "input with DC removed"),
};

}  // namespace

const ModuleSpec DC_BLOCK{
    .id = "dc_block",
    .description = "DC blocker: ~5 Hz one-pole highpass — exact null at DC, unity in the audio band.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<DcBlock>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::dc_block
