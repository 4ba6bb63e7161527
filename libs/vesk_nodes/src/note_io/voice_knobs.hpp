/*
 * Builds thirteen voice and arp knobs from a set of control ids and turns a knob into an input
 * port with its help text. A kind fills VoiceControls with its own ids, passes it to voice_knobs,
 * and hands the members of the result to voice_port for its port table. Defaults, ranges and
 * labels are thus shared, and the ids are what a kind chooses. The knob's name links the two
 * steps, because voice_port picks the text by comparing it.
 */
#pragma once
// The voice and arp knobs that the keyboard, the clip and the note sequencer share (the runtime's
// voice allocation reads them through `VoiceConfig`), and the texts of their note outputs.

#include <array>
#include <cstdint>
#include <string_view>

#include "decl.hpp"
#include "vesk_contract/division.hpp"

namespace vesk::nodes::note_io {

// By this formula v = 0 is 440 Hz, v = 1 is 880 Hz and v = -1 is 220 Hz.
inline constexpr std::string_view kPitchText =
    "the voice's note pitch in octaves relative to A4 (freq = 440·2^v); constant while the note is held";
inline constexpr std::string_view kGateText =
    "the voice's gate: 1.0 while the note is held, 0.0 after note-off";
inline constexpr std::string_view kVelocityText =
    "the voice's note-on velocity, 0..1, constant for the life of the voice";
inline constexpr std::string_view kPressureText =
    "this voice's per-note pressure, 0..1; 0 until the host sends a pressure expression";
inline constexpr std::string_view kTimbreText =
    "this voice's per-note timbre, 0..1; 0 until the host sends a brightness expression";

// Copies the labels in table order, so a rate value indexes the same entry here as in kDivisions.
// The rate knob's top value, 17, is written as a number in voice_knobs and does not follow
// kDivisionCount by itself.
inline constexpr std::array<std::string_view, kDivisionCount> kDivisionLabels = [] {
  std::array<std::string_view, kDivisionCount> labels{};
  for (size_t i = 0; i < kDivisionCount; ++i) labels[i] = kDivisions[i].label;
  return labels;
}();

// In these label tables the position is the knob's value: mode 3 is arp and priority 0 is last.
// Inserting a label anywhere but at the end renumbers those after it, and the knob's maximum must
// grow with the table.
inline constexpr std::string_view kModeLabels[] = {"poly", "mono", "legato", "arp"};
inline constexpr std::string_view kPriorityLabels[] = {"last", "low", "high"};
inline constexpr std::string_view kOffOn[] = {"off", "on"};
inline constexpr std::string_view kArpDirectionLabels[] = {"up", "down", "bounce", "played", "random"};
// The value is one less than the number of octaves: 0 is one octave and 3 is four.
inline constexpr std::string_view kRangeLabels[] = {"1 oct", "2 oct", "3 oct", "4 oct"};

// Control ids of the thirteen voice knobs on one kind.
struct VoiceControls {
  // The member order matters to callers that fill this with bare numbers in braces, as the
  // keyboard does; hold comes before the arp's four ids.
  uint16_t mode, priority, voices, glide, fingered, unison, detune, width, hold, rate, direction,
      range, duty;
};

// Mirrors VoiceControls member for member, with a finished knob in place of its id.
struct VoiceKnobs {
  KnobSpec mode, priority, voices, glide, fingered, unison, detune, width, hold, rate, direction,
      range, duty;
};

// After the name and the id, the numbers in each call are default, minimum and maximum, so voices
// starts at 8 and runs from 1 to 32. The second argument of voice() is a group: nine knobs go
// under voice and the last four under arp.
constexpr VoiceKnobs voice_knobs(VoiceControls c) {
  using namespace decl;
  // Designated initialisers must follow the declaration order of VoiceKnobs, so a new knob goes in
  // the same place in both. The minimum of 0.05 for duty keeps the arp's gate high for at least a
  // twentieth of a step.
  return VoiceKnobs{
      .mode = voice(stepped("mode", c.mode, 0, 0, 3, 33, kModeLabels), "voice"),
      .priority = voice(stepped("priority", c.priority, 0, 0, 2, 33, kPriorityLabels), "voice"),
      .voices = voice(stepped("voices", c.voices, 8, 1, 32, 18), "voice"),
      .glide = voice(knob("glide", c.glide, 0, 0, 60, Taper::Linear, 13, Unit::Seconds), "voice"),
      .fingered = voice(stepped("fingered", c.fingered, 0, 0, 1, 33, kOffOn), "voice"),
      .unison = voice(stepped("unison", c.unison, 1, 1, 16, 12), "voice"),
      .detune = voice(knob("detune", c.detune, 0, 0, 1200, Taper::Linear, 5, Unit::Cents), "voice"),
      .width = voice(knob("width", c.width, 0, 0, 1, Taper::Linear, 25, Unit::Percent), "voice"),
      .hold = voice(stepped("hold", c.hold, 0, 0, 1, 33, kOffOn), "voice"),
      .rate = voice(stepped("rate", c.rate, 13, 0, 17, 3, kDivisionLabels), "arp"),
      .direction = voice(stepped("direction", c.direction, 0, 0, 4, 33, kArpDirectionLabels), "arp"),
      .range = voice(stepped("range", c.range, 0, 0, 3, 33, kRangeLabels), "arp"),
      .duty = voice(knob("duty", c.duty, 0.5f, 0.05f, 1, Taper::Linear, 26, Unit::Percent), "arp"),
  };
}

inline constexpr std::string_view kModeText =
    "how held notes become voices: poly (one voice per note), mono (one voice, every note "
    "retriggers), legato (one voice; an overlapping note only re-pitches it) or arp (one voice "
    "walking the whole held chord, a step at a time, on the transport). With hold on, legato is the "
    "one that drones with no seam: mono's retrigger restarts the sound at every key";
inline constexpr std::string_view kPriorityText =
    "which held key the single voice of mono/legato follows when several are down: the last "
    "pressed, the lowest or the highest — unread under arp, which plays every held note in turn";
inline constexpr std::string_view kVoicesText =
    "how many notes may sound at once in poly mode; the host's voice budget caps it";
inline constexpr std::string_view kGlideText =
    "portamento: how long the pitch takes to travel from the previous note to the new one, "
    "whatever the interval; 0 is off";
inline constexpr std::string_view kFingeredText =
    "fingered portamento: on, only a note struck while another is held glides and a note after "
    "silence starts on pitch; off, every note glides from the last";
inline constexpr std::string_view kUnisonText =
    "voices stacked per note; 1 is off, and a deeper stack spends the voice budget faster";
// A detune of 20 cents puts the outer voices at +10 and -10; the knob's maximum of 1200 puts them
// half an octave either side.
inline constexpr std::string_view kDetuneText =
    "total detune across the unison stack, in cents — the outer voices sit at plus and minus half of it";
inline constexpr std::string_view kWidthText =
    "stereo width of the unison stack: 0 centred, 1 the outer voices hard-panned";
inline constexpr std::string_view kHoldText =
    "hold: on, this block's voice stays open when you let go — the sound holds the last note and "
    "re-pitches to whatever you play next, so a keyboard into a bare oscillator drones and follows "
    "the keys; turn it off and the sound ends through whatever release the patch has. Read under "
    "mono and legato only: poly would leave one open drone per note played and nothing could "
    "reclaim them, and an arp stops when you lift the chord. Legato for a drone with no seam — mono "
    "restarts the sound at every key, which is what mono means";
inline constexpr std::string_view kRateText =
    "the arp's rate, as a division of the transport — it walks one note per pulse, phase-locked to "
    "the bar, so an arp and a clip started together stay together";
inline constexpr std::string_view kDirectionText =
    "which way the arp walks the held chord: up, down, bounce (up and back, the ends once per "
    "turn), played (the order the keys went down) or random — the step family's own three words, "
    "and two more a chord needs";
inline constexpr std::string_view kRangeText =
    "how many octaves the walk spans: 1 oct is the chord as held, 2 oct plays it again an octave up "
    "before wrapping";
// The knob stores this as a fraction, so the default of 0.5 is shown as a percentage and means
// half a step.
inline constexpr std::string_view kDutyText =
    "how much of each arp step sounds — the fraction of the step its gate is high: 100% runs each "
    "step into the next, half of it is staccato";

// The input port carrying a voice knob, with the knob's shared description.
constexpr PortSpec voice_port(const KnobSpec& k) {
  std::string_view text;
  const std::string_view n = k.name;
  // The comparisons must match the names given in voice_knobs letter for letter. The last branch
  // has no test, so duty and any name not listed get the duty text; a new or renamed knob needs
  // its own branch here.
  if (n == "mode") text = kModeText;
  else if (n == "priority") text = kPriorityText;
  else if (n == "voices") text = kVoicesText;
  else if (n == "glide") text = kGlideText;
  else if (n == "fingered") text = kFingeredText;
  else if (n == "unison") text = kUnisonText;
  else if (n == "detune") text = kDetuneText;
  else if (n == "width") text = kWidthText;
  else if (n == "hold") text = kHoldText;
  else if (n == "rate") text = kRateText;
  else if (n == "direction") text = kDirectionText;
  else if (n == "range") text = kRangeText;
  else text = kDutyText;
  // The port takes the knob's own name, so port and knob cannot be spelled differently.
  return decl::knob_input(k.name, Signal::Control, k, text);
}

}  // namespace vesk::nodes::note_io
