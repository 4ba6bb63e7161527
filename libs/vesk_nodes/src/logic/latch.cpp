// `latch`: a set/reset latch; reset wins a tie.

#include <array>

#include "decl.hpp"
#include "logic/gates.hpp"
#include "logic/specs.hpp"

namespace vesk::nodes::logic::latch {

namespace {

using namespace decl;

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInSet = 0, kInRst = 1 };
enum Output : size_t { kOutOut = 0 };

class Latch final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn set = io.input(kInSet), rst = io.input(kInRst);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = step(0, set.left[i], rst.left[i]);
      out.right[i] = step(1, set.right[i], rst.right[i]);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override {
    state_ = {false, false};
    set_ = {};
    reset_ = {};
  }

 private:
  float step(size_t c, float s, float r) noexcept {
    const bool set = set_[c].rising(s);
    const bool rst = reset_[c].rising(r);
    if (rst) state_[c] = false;
    else if (set) state_[c] = true;
    return state_[c] ? 1.0f : 0.0f;
  }
  std::array<bool, 2> state_{false, false};
  std::array<Edge, 2> set_{};
  std::array<Edge, 2> reset_{};
};

constexpr std::string_view kKeywords[] = {"latch", "set", "reset", "sr", "memory"};
constexpr PortSpec kPorts[] = {
    input("set", Signal::Gate, "rising edge drives the output high"),
    input("reset", Signal::Gate, "rising edge drives the output low (wins a tie)"),
    output("out", Signal::Gate, "latched 0/1 state"),
};

}  // namespace

const ModuleSpec LATCH{
    .id = "latch",
    .description = "Set/reset latch: set drives the output high, reset drives it low.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<Latch>,
    .primary_in = "set",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Logic,
};

}  // namespace vesk::nodes::logic::latch
