// Port in: reads silence when nothing outside feeds it, which is what its own step writes.
#include <algorithm>

#include "decl.hpp"
#include "structure/specs.hpp"

namespace vesk::nodes::structure::port_in {

namespace {

using namespace decl;

// The output, the kind's one port of that side.
enum Output : size_t { kOutOut = 0 };

class PortIn : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext&) noexcept override {
    SlotOut out = io.output(kOutOut);
    std::fill_n(out.left.begin(), io.frames, 0.0f);
    std::fill_n(out.right.begin(), io.frames, 0.0f);
  }
};

constexpr std::string_view kKeywords[] = {"subgrid", "input", "boundary", "terminal"};
constexpr PortSpec kPorts[] = {
    output("out", Signal::Any,
           "whatever the matching exterior input port of the enclosing subgrid receives"),
};

}  // namespace

const ModuleSpec PORT_IN = {
    .id = "port_in",
    .description = "Subgrid boundary terminal: the interior face of one exterior input port.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<PortIn>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 1,
    .category = Category::Structure,
};

}  // namespace vesk::nodes::structure::port_in
