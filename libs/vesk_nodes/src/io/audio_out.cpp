// Audio out: everything cabled into `in`, copied to the patch's output slot.
#include "decl.hpp"
#include "io/specs.hpp"

namespace vesk::nodes::io::audio_out {

namespace {

using namespace decl;

class AudioOut : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override { thru(io, ctx); }
};

constexpr std::string_view kKeywords[] = {"output", "master", "speakers", "main", "sink"};
constexpr PortSpec kPorts[] = {
    fed_input("in", Signal::Audio, "the patch's stereo output (fan-in sums)"),
};

}  // namespace

const ModuleSpec AUDIO_OUT = {
    .id = "audio_out",
    .description = "The patch's stereo output — everything audible flows into here.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make<AudioOut>,
    .primary_in = "in",
    .primary_out = std::nullopt,
    .width = 2,
    .height = 2,
    .category = Category::Io,
};

}  // namespace vesk::nodes::io::audio_out
