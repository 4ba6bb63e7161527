// Audio in: the plan's input slot, copied to `out`.
#include "decl.hpp"
#include "io/specs.hpp"

namespace vesk::nodes::io::audio_in {

namespace {

using namespace decl;

// Passes the audio bound to input 0 straight through to `out` by way of the shared `thru`, and
// holds no state between blocks. `AUDIO_IN` ties the ports, keywords and factory together for the
// I/O row.
class AudioIn : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override { thru(io, ctx); }
};

constexpr std::string_view kKeywords[] = {"input", "audio in", "host", "device", "source",
                                          "sidechain"};
constexpr PortSpec kPorts[] = {
    output("out", Signal::Audio,
           "the audio the host or device is sending in (silence where there is none)"),
};

}  // namespace

// `primary_in` is empty because `kPorts` declares no input: the slot `thru` reads is bound by the
// compiler, so a cable has no port here to land on.
const ModuleSpec AUDIO_IN = {
    .id = "audio_in",
    .description = "The patch's stereo input — audio from the host or device arrives here.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<AudioIn>,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Io,
};

}  // namespace vesk::nodes::io::audio_in
