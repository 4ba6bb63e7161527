// The keyboard and the retired single-value note terminals.

#include <memory>

#include "decl.hpp"
#include "note_io/specs.hpp"
#include "dorvek_serial/fatal.hpp"
#include "note_io/voice_knobs.hpp"
#include "vesk_nodes/note_io.hpp"

namespace vesk::nodes::note_io {

using namespace decl;

// Treats being entered as an internal error, for the keyboard as well as the five terminals,
// because make_note_value builds this one class for them all. Their output values are written into
// the slots from elsewhere, so there is no work to do here.
void NoteValue::process(NodeIo&, const BlockContext&) noexcept {
  dorvek::fatal(
      "internal error: entered unreachable code: note terminals are written slots; the compiler "
      "emits no step for them");
}

namespace {

// One factory serves six specs. The node is built without arguments, so what sets one kind apart
// from another is its ModuleSpec and not the object made here.
std::unique_ptr<Node> make_note_value() { return std::make_unique<NoteValue>(); }

}  // namespace

namespace keyboard {
namespace {

// Indexed by the knob's value: entry 0 is any and entry n is channel n. The 17 labels have to stay
// in step with the 0 to 16 range of kChannel.
constexpr std::string_view kChannelLabels[] = {"any", "1",  "2",  "3",  "4",  "5",  "6",  "7", "8",
                                               "9",   "10", "11", "12", "13", "14", "15", "16"};

// Control id 0 is free for this knob because kKeyboardControls starts at 1. The two fields set in
// the lambda come on top of what stepped() fills in, and the default of 0 listens to any channel.
constexpr KnobSpec kChannel = [] {
  KnobSpec k = stepped("channel", 0, 0, 0, 16, 33, kChannelLabels);
  k.voice = true;
  k.modulation = Modulation::Structural;
  return k;
}();

// Control ids of the keyboard's voice knobs (the arp section sits at 9..12, hold at 13).
constexpr VoiceControls kKeyboardControls{1, 2, 3, 4, 5, 6, 7, 8, 13, 9, 10, 11, 12};
// The braces above fill VoiceControls in member order, and hold sits between width and rate there:
// mode to width take 1 to 8, hold takes 13, and rate to duty take 9 to 12. Moving a member of that
// struct would silently hand these ids to other knobs.
constexpr VoiceKnobs kVoice = voice_knobs(kKeyboardControls);

constexpr std::string_view kKeyboardWords[] = {"note", "voice", "keyboard", "mpe", "midi", "arp"};

// The five outputs come first and carry the same names, signals and texts as the single-value
// terminals below. The knob inputs follow in the same order as kKeyboardParams.
constexpr PortSpec kKeyboardPorts[] = {
    output("pitch", Signal::Pitch, kPitchText),
    output("gate", Signal::Gate, kGateText),
    output("velocity", Signal::Control, kVelocityText),
    output("pressure", Signal::Control, kPressureText),
    output("timbre", Signal::Control, kTimbreText),
    knob_input("channel", Signal::Control, kChannel,
            "which MIDI channel this keyboard listens to — any, or one of the sixteen"),
    voice_port(kVoice.mode),
    voice_port(kVoice.priority),
    voice_port(kVoice.voices),
    voice_port(kVoice.glide),
    voice_port(kVoice.fingered),
    voice_port(kVoice.unison),
    voice_port(kVoice.detune),
    voice_port(kVoice.width),
    voice_port(kVoice.hold),
    voice_port(kVoice.rate),
    voice_port(kVoice.direction),
    voice_port(kVoice.range),
    voice_port(kVoice.duty),
};

// Written out by hand rather than derived from the ports as macro_in does it, so a knob added to
// or dropped from the port table has to be changed here too.
constexpr ParamSpec kKeyboardParams[] = {
    param_of(kChannel),         param_of(kVoice.mode),    param_of(kVoice.priority),
    param_of(kVoice.voices),    param_of(kVoice.glide),   param_of(kVoice.fingered),
    param_of(kVoice.unison),    param_of(kVoice.detune),  param_of(kVoice.width),
    param_of(kVoice.hold),      param_of(kVoice.rate),    param_of(kVoice.direction),
    param_of(kVoice.range),     param_of(kVoice.duty),
};

}  // namespace
}  // namespace keyboard

namespace {

constexpr std::string_view kPitchWords[] = {"note", "pitch", "v/oct", "keyboard", "midi"};
constexpr std::string_view kGateWords[] = {"note", "gate", "trigger", "keyboard", "midi"};
constexpr std::string_view kVelocityWords[] = {"note", "velocity", "dynamics", "midi"};
constexpr std::string_view kPressureWords[] = {"note", "pressure", "aftertouch", "mpe", "expression"};
constexpr std::string_view kTimbreWords[] = {"note", "timbre", "slide", "mpe", "brightness"};

// These one-entry tables take their texts from the same constants as the keyboard's sockets, so a
// terminal and the matching socket cannot drift apart in wording.
constexpr PortSpec kPitchPorts[] = {output("pitch", Signal::Pitch, kPitchText)};
constexpr PortSpec kGatePorts[] = {output("gate", Signal::Gate, kGateText)};
constexpr PortSpec kVelocityPorts[] = {output("velocity", Signal::Control, kVelocityText)};
constexpr PortSpec kPressurePorts[] = {output("pressure", Signal::Control, kPressureText)};
constexpr PortSpec kTimbrePorts[] = {output("timbre", Signal::Control, kTimbreText)};

// The ports span must hold at least one entry, since the primary output is read from ports[0].
// Both spans are views that own nothing; the callers pass constants at namespace scope, which
// outlive the specs.
constexpr ModuleSpec terminal(std::string_view id, std::string_view description,
                              std::span<const std::string_view> words, std::span<const PortSpec> ports) {
  return ModuleSpec{
      .id = id,
      .description = description,
      .keywords = words,
      .ports = ports,
      .params = {},
      .make = make_note_value,
      .primary_in = std::nullopt,
      .primary_out = ports[0].name,
      .width = 2,
      .height = 2,
      .category = Category::NoteIo,
  };
}

}  // namespace

// Spelled out instead of built by terminal() because it has knobs and a taller face. The qualified
// name compiles because specs.hpp declares it first, and that extern declaration also gives the
// const external linkage.
const ModuleSpec keyboard::KEYBOARD{
    .id = "keyboard",
    .description =
        "The keyboard: pitch, gate, velocity, pressure and timbre of every note you play, and how "
        "notes become voices — poly, mono, legato or arp, glide, unison. The arpeggiator lives "
        "here, as the fourth entry of the mode row: set it and the chord under your fingers walks "
        "out of these same sockets.",
    .keywords = kKeyboardWords,
    .ports = kKeyboardPorts,
    .params = kKeyboardParams,
    .make = make_note_value,
    .primary_in = std::nullopt,
    .primary_out = "pitch",
    .width = 2,
    .height = 5,
    .category = Category::NoteIo,
};

// This spec and the four below differ in id, texts and port table alone. They are still added to
// the row in declare(), which lists them as retired as well.
const ModuleSpec pitch_in::PITCH_IN = terminal(
    "pitch_in",
    "The held note's pitch as a signal, in octaves relative to A4 — feed an oscillator's pitch input.",
    kPitchWords, kPitchPorts);
const ModuleSpec gate_in::GATE_IN = terminal(
    "gate_in", "The voice's gate: 1.0 from note-on to note-off — the canonical envelope trigger.",
    kGateWords, kGatePorts);
const ModuleSpec velocity_in::VELOCITY_IN = terminal(
    "velocity_in", "The note-on velocity as a constant 0..1 signal for the life of the voice.",
    kVelocityWords, kVelocityPorts);
const ModuleSpec pressure_in::PRESSURE_IN = terminal(
    "pressure_in",
    "This voice's own pressure (MPE aftertouch) as a 0..1 signal, live for the life of the note.",
    kPressureWords, kPressurePorts);
const ModuleSpec timbre_in::TIMBRE_IN = terminal(
    "timbre_in",
    "This voice's own timbre (MPE slide / brightness) as a 0..1 signal, live for the life of the "
    "note.",
    kTimbreWords, kTimbrePorts);

}  // namespace vesk::nodes::note_io
