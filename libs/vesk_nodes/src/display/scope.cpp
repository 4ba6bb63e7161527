// Scope: passes audio through; the editor draws its waveform.
#include "decl.hpp"
#include "display/specs.hpp"

namespace vesk::nodes::display::scope {

namespace {

using namespace decl;

// Keeps no state between blocks and never reads the time knob, so turning it cannot alter the
// audio.
class Scope : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override { pass_through(io, ctx); }
};

// Position is the knob step: 0 reads "5 ms", 4 reads "100 ms". Adding or dropping a label means
// changing the knob's 0 to 4 range too.
constexpr std::string_view kLabels[] = {"5 ms", "10 ms", "20 ms", "50 ms", "100 ms"};
constexpr KnobSpec kTime =
    structural(with_labels(knob("time", 0, 1, 0, 4, Taper::Stepped, 6), kLabels));
constexpr std::string_view kKeywords[] = {"scope", "oscilloscope", "waveform", "display", "trigger"};
// `pass_through` copies input 0 by index, not by name, so "in" has to stay ahead of "time";
// swapped, the knob's signal would come out as audio.
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "the signal to look at"),
    knob_input("time", Signal::Control, kTime,
               "how much signal one picture holds: 10 ms is one period of 100 Hz, 100 ms is the "
               "envelope of a pluck (5 / 10 / 20 / 50 / 100 ms)"),
    output("out", Signal::Audio, "the input, untouched"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

// External linkage comes from the `extern` declaration in specs.hpp; without it this const would
// be local to the file and `declare` could not link to it.
const ModuleSpec SCOPE = {
    .id = "scope",
    .description = "See the shape of a sound: its waveform, one window at a time, held still by a "
                   "rising-edge trigger. Passes audio through unchanged.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Scope>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 5,
    .height = 3,
    .category = Category::Display,
};

}  // namespace vesk::nodes::display::scope
