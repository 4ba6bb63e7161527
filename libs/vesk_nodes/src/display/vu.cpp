// VU meter: passes audio through; the editor shows peak and RMS per channel.
#include "decl.hpp"
#include "display/specs.hpp"

namespace vesk::nodes::display::vu {

namespace {

using namespace decl;

class Vu : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override { pass_through(io, ctx); }
};

constexpr std::string_view kKeywords[] = {"vu", "meter", "level", "display", "peak", "rms"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "the signal to meter"),
    output("out", Signal::Audio, "the input, untouched"),
};

}  // namespace

const ModuleSpec VU = {
    .id = "vu",
    .description = "See how loud a sound is: peak and RMS per channel on a dBFS scale. Passes "
                   "audio through unchanged.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<Vu>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 3,
    .category = Category::Display,
};

}  // namespace vesk::nodes::display::vu
