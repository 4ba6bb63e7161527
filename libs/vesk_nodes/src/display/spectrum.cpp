// Spectrum: passes audio through; the editor draws its frequency content.
#include "decl.hpp"
#include "display/specs.hpp"

namespace vesk::nodes::display::spectrum {

namespace {

using namespace decl;

// Does no analysis on the audio thread: `process` only copies, so a larger window size adds no
// work here.
class Spectrum : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override { pass_through(io, ctx); }
};

// Steps 0 to 3 each double the window, 512 << step: step 2 gives 2048 points, about 43 ms at 48
// kHz. Bins then lie 48000 / 2048, about 23 Hz, apart, against 94 Hz at step 0.
constexpr std::string_view kLabels[] = {"512 pt", "1024 pt", "2048 pt", "4096 pt"};
constexpr KnobSpec kSize =
    structural(with_labels(knob("size", 0, 1, 0, 3, Taper::Stepped, 33), kLabels));
constexpr std::string_view kKeywords[] = {"spectrum", "analyser", "display", "fft", "frequency"};
// The audio input comes first because `pass_through` takes input 0; "size" is input 1 and plays no
// part in the copy.
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "the signal to look at"),
    knob_input("size", Signal::Control, kSize,
               "analysis window: short reacts fast and blurs low notes together, long resolves "
               "low notes and reacts slowly (512 / 1024 / 2048 / 4096 points — 11 / 21 / 43 / 85 "
               "ms at 48 kHz)"),
    output("out", Signal::Audio, "the input, untouched"),
};

}  // namespace

// Built from `kPorts` at compile time, so a knob is edited in the port table and not here.
constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SPECTRUM = {
    .id = "spectrum",
    .description = "See what is in a sound: its frequency content, drawn live. Passes audio "
                   "through unchanged.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make<Spectrum>,
    .primary_in = "in",
    .primary_out = "out",
    .width = 5,
    .height = 3,
    .category = Category::Display,
};

}  // namespace vesk::nodes::display::spectrum
