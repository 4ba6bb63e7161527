// `transpose`: a Map1 holding x + k / 12.
#include "decl.hpp"
#include "decl.hpp"
#include "pitch/specs.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::pitch::transpose {

// Shifts a pitch by semitones, dividing by 12 to reach octaves: 7 semitones add about 0.583.
// Nothing is rounded, so 0.5 detunes by a quarter tone.
float formula(float x, float k) { return x + k / 12.0f; }

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<util::Map1>(&formula); }

// The knob travels 96 semitones, and 0.125 of that is 12. One unit of cable thus adds 12
// semitones, which the formula turns into exactly one octave, so a pitch signal patched here adds
// one to one.
constexpr KnobSpec kSemitones =
    with_mod_scale(knob("semitones", 0, 0, -48, 48, Taper::Linear, 5, Unit::Semitones), ModScale::travel(0.125f));
constexpr std::string_view kWords[] = {"transpose", "semitone", "pitch", "detune", "interval"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Pitch, "pitch signal (octaves relative to A4)"),
    knob_input("semitones", Signal::Control, kSemitones,
            "semitones knob — cables add in v/oct (one unit is twelve semitones)"),
    output("out", Signal::Pitch, "pitch shifted by semitones/12 octaves"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec TRANSPOSE{
    .id = "transpose",
    .description = "Shifts a pitch signal by semitones (fractional values detune).",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Pitch,
};

}  // namespace vesk::nodes::pitch::transpose
