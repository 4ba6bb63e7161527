// Port out: whatever is cabled in becomes the enclosing subgrid's exterior output; the step itself
// does nothing.
#include "decl.hpp"
#include "structure/specs.hpp"

namespace vesk::nodes::structure::port_out {

namespace {

using namespace decl;

class PortOut : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo&, const BlockContext&) noexcept override {}
};

constexpr std::string_view kKeywords[] = {"subgrid", "output", "boundary", "terminal"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Any,
          "becomes the matching exterior output port of the enclosing subgrid (fan-in sums)"),
};

}  // namespace

const ModuleSpec PORT_OUT = {
    .id = "port_out",
    .description = "Subgrid boundary terminal: the interior face of one exterior output port.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<PortOut>,
    .primary_in = "in",
    .primary_out = std::nullopt,
    .width = 2,
    .height = 1,
    .category = Category::Structure,
};

}  // namespace vesk::nodes::structure::port_out
