// `stereo_split`: a stereo cable broken into two one-channel halves.

#include <algorithm>

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::stereo_split {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0 };
enum Output : size_t { kOutL = 0, kOutR = 1 };

class StereoSplit final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(kInIn);
    SlotOut l = io.output(kOutL), r = io.output(kOutR);
    // A one-channel port carries its value on both channels of its slot.
    std::copy(in.left.begin(), in.left.end(), l.left.begin());
    std::copy(in.left.begin(), in.left.end(), l.right.begin());
    std::copy(in.right.begin(), in.right.end(), r.left.begin());
    std::copy(in.right.begin(), in.right.end(), r.right.begin());
  }
};

constexpr std::string_view kKeywords[] = {"stereo", "split", "left", "right", "channels"};
constexpr PortSpec kPorts[] = {
    in_port("in", "stereo signal to split", Signal::Audio, true),
    PortSpec{.name = "l", .description = "left channel", .dir = PortDir::Output, .signal = Signal::Audio,
             .channels = 1},
    PortSpec{.name = "r", .description = "right channel", .dir = PortDir::Output, .signal = Signal::Audio,
             .channels = 1},
};

}  // namespace

const ModuleSpec STEREO_SPLIT{
    .id = "stereo_split",
    .description = "Breaks a stereo cable into its two one-channel halves, left and right.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &decl::make<StereoSplit>,
    .primary_in = "in",
    .primary_out = "l",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::stereo_split
