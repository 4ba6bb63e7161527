// Block delay: the previous block's input — the node that may close a feedback cycle of whole blocks.
#include <algorithm>
#include <vector>

#include "decl.hpp"
#include "delay/specs.hpp"

namespace vesk::nodes::delay::block_delay {

namespace {

using namespace decl;

constexpr size_t kHeldFrames = 8192;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0 };
enum Output : size_t { kOutOut = 0 };

class BlockDelay : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    (void)ctx;
    const size_t n = std::min(io.frames, kHeldFrames);
    const SlotIn in = io.input(kInIn);
    if (!io.outputs.empty()) {
      const SlotOut out = io.output(kOutOut);
      const size_t shown = std::min(n, held_);
      for (size_t i = 0; i < n; ++i) {
        out.left[i] = i < shown ? left_[i] : 0.0f;
        out.right[i] = i < shown ? right_[i] : 0.0f;
      }
    }
    std::copy_n(in.left.begin(), n, left_.begin());
    std::copy_n(in.right.begin(), n, right_.begin());
    held_ = n;
  }
  // Forgets the held block; the next block is silent.
  // audio thread: no lock, no allocation
  void reset() noexcept override { held_ = 0; }

 private:
  std::vector<float> left_ = std::vector<float>(kHeldFrames, 0.0f);
  std::vector<float> right_ = std::vector<float>(kHeldFrames, 0.0f);
  size_t held_ = 0;
};

constexpr std::string_view kKeywords[] = {"feedback", "delay", "z-1", "loop", "cycle"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any, "signal to delay — route feedback through here"),
    output("out", Signal::Any, "the previous block's input (one-block delay)"),
};

}  // namespace

const ModuleSpec BLOCK_DELAY = {
    .id = "block_delay",
    .description = "One-block feedback delay — the only node allowed inside a cycle.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<BlockDelay>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Delay,
};

}  // namespace vesk::nodes::delay::block_delay
