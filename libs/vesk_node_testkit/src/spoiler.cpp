// The spoiler kind.

#include "vesk_node_testkit/spoiler.hpp"

#include <limits>
#include <memory>

#include "vesk_node/io.hpp"
#include "vesk_node/node.hpp"

namespace vesk::rig {

namespace {

class Spoiler final : public Node {
 public:
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    SlotOut out = io.output(0);
    for (size_t i = 0; i < ctx.frames; ++i) out.left[i] = out.right[i] = 0.25f;
    // The count is compared before it goes up, so calls 0, 1 and 2 pass and the fourth matches.
    // This must follow the fill, which would overwrite the bad sample. The count belongs to the
    // instance, so each new node spoils its own fourth block.
    if (blocks_++ == 3) out.left[0] = std::numeric_limits<float>::quiet_NaN();
  }

 private:
  int blocks_ = 0;
};

const PortSpec kSpoilerPorts[] = {{.name = "out", .dir = PortDir::Output}};

}  // namespace

const ModuleSpec& spoiler_kind() {
  static const ModuleSpec spec{.id = "spoiler",
                               .ports = kSpoilerPorts,
                               .make = [] { return std::unique_ptr<Node>(new Spoiler); },
                               .primary_out = "out"};
  return spec;
}

}  // namespace vesk::rig
