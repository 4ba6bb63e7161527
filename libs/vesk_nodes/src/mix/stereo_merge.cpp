// `stereo_merge`: the left of one input paired with the right of another.

#include <algorithm>

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::stereo_merge {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInL = 0, kInR = 1 };
enum Output : size_t { kOutOut = 0 };

class StereoMerge final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn l = io.input(kInL), r = io.input(kInR);
    SlotOut out = io.output(kOutOut);
    std::copy(l.left.begin(), l.left.end(), out.left.begin());
    std::copy(r.right.begin(), r.right.end(), out.right.begin());
  }
};

constexpr std::string_view kKeywords[] = {"stereo", "merge", "join", "left", "right"};
constexpr PortSpec kPorts[] = {
    in_port("l", "source for the left channel (its own L is used)", Signal::Audio),
    in_port("r", "source for the right channel (its own R is used)", Signal::Audio),
    out_port("l's left paired with r's right", Signal::Audio),
};

}  // namespace

const ModuleSpec STEREO_MERGE{
    .id = "stereo_merge",
    .description = "Builds a stereo signal from the left of one input and the right of another.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &decl::make<StereoMerge>,
    .primary_in = "l",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::stereo_merge
