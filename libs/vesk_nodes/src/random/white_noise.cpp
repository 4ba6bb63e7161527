// `white_noise`: uniform noise; the right channel is the draw after the left one.

#include "decl.hpp"
#include "random/specs.hpp"
#include "random/xorshift.hpp"

namespace vesk::nodes::random::white_noise {

namespace {

using namespace decl;

constexpr uint32_t kSeed = 0x9E3779B9;

// The output, the kind's one port of that side.
enum Output : size_t { kOutOut = 0 };

class WhiteNoise final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = gen_.bipolar();
      out.right[i] = gen_.bipolar();
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { gen_ = {kSeed}; }

 private:
  Xorshift32 gen_{kSeed};
};

constexpr std::string_view kKeywords[] = {"noise", "white", "random", "hiss"};
constexpr PortSpec kPorts[] = {
    output("out", Signal::Audio, "uniform white noise, decorrelated L/R"),
};

}  // namespace

const ModuleSpec WHITE_NOISE{
    .id = "white_noise",
    .description = "Uniform white noise, decorrelated L/R (RT-safe xorshift PRNG).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<WhiteNoise>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Random,
};

}  // namespace vesk::nodes::random::white_noise
