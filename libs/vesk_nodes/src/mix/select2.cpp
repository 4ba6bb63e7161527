// `select2`: a gate routes input a or b, per sample and channel.

#include "decl.hpp"
#include "mix/common.hpp"
#include "mix/specs.hpp"

namespace vesk::nodes::mix::select2 {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInA = 0, kInB = 1, kInSel = 2 };
enum Output : size_t { kOutOut = 0 };

class Select2 final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn a = io.input(kInA), b = io.input(kInB), sel = io.input(kInSel);
    SlotOut out = io.output(kOutOut);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = sel.left[i] > 0.5f ? b.left[i] : a.left[i];
      out.right[i] = sel.right[i] > 0.5f ? b.right[i] : a.right[i];
    }
  }
};

constexpr std::string_view kKeywords[] = {"select", "switch", "route", "mux", "a/b"};
constexpr PortSpec kPorts[] = {
    in_port("a", "routed while sel is low"),
    in_port("b", "routed while sel is high"),
    in_port("sel", "0/1 selector (0.5 threshold)", Signal::Gate),
    out_port("a or b, chosen by sel per sample"),
};

}  // namespace

const ModuleSpec SELECT2{
    .id = "select2",
    .description = "Binary selector: a gate routes input a or b, per sample.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &decl::make<Select2>,
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Mix,
};

}  // namespace vesk::nodes::mix::select2
