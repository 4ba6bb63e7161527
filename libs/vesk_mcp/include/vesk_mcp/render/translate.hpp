#pragma once
// Score translation for an offline render: a composite Kavel score becomes what the render plays
// through one compiled patch. Notes (velocity, start and length in seconds, the channel each was
// written on), gesture lanes for the macro slots and knobs the controller lanes reach, per-note
// expression events (expressions.hpp), the musical length, and one warning sentence for each thing
// the patch cannot play as written.
//
// Loops are unrolled: `{"times": n}` plays the score n times end to end (0 counts as 1); `loop`
// and `ping_pong` have no end and are refused. A score longer than the render ceiling (900 s) or
// asking for more than 1,000,000 scheduled events is refused too; each refusal is one text and
// nothing else is reported.
//
// A controller lane c reaches, in this order: the macro bank (c in 1..8, when the patch reads it
// through a macro_in block), the knob bound to macro slot c, else the first machine-local mapping
// row for c whose knob the compiled patch plays (with a warning: the lane renders differently on
// another machine). A controller number names the lane whatever its channel.
//
// A pure function of its inputs: the document, the plan, the registry and the mapping rows are
// read and never changed. Any thread but the audio thread; no lock.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dorvek_kavel/composite.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_mcp/render/expressions.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk {
struct Plan;
}

namespace vesk::mcp {

// The render's ceiling on the musical length, and the release tail added after it.
inline constexpr double kRenderCeilingSeconds = 900;
inline constexpr double kReleaseTailSeconds = 1;
// The most events (passes × events of one pass) one offline render schedules.
inline constexpr uint64_t kMaxScheduledEvents = 1'000'000;

// What the render hands over besides the score.
struct TranslationInput {
  const Document& document;
  const Registry& registry;
  const Plan& plan;                          // compiled from `document` for this render
  double tempo = 120;                        // beats per minute, at least 1
  std::span<const midi::CcMapping> mapping;  // the machine-local `[[mapping]]` rows, in file order
  float sample_rate = 48000;
};

// The notes of a translation as they are scheduled.
struct Score {
  std::vector<NoteSpec> notes;
  std::vector<std::optional<uint8_t>> streams;  // per note, the channel it was written on
  std::vector<NoteSpan> spans;                  // per note, in beats
  double seconds_per_beat = 0.5;
  std::set<uint8_t> channels;                   // every channel the score uses
  uint64_t skipped = 0;                         // notes without a positive finite length

  // Schedules a note (velocity as the MIDI byte, start and duration in beats), or counts it as
  // skipped when its duration is not a positive finite number; its channel counts as used either way.
  void push(uint8_t channel, uint8_t note, uint8_t velocity, double beat, double duration);
};

// A target a controller lane reaches.
struct Binding {
  struct Knob {
    std::string label;  // "{node name}.{knob name}"
    Taper taper = Taper::Linear;
    float min = 0;
    float max = 1;
    float knee = 0;
  };
  std::string target;       // "macro.{slot}" (slot 0..7), or "{node}.{control}" as gesture lanes name knobs
  std::optional<Knob> knob;  // absent for a macro slot, whose values run 0..1
};

// The result, fields in this order.
struct Translation {
  std::vector<NoteSpec> notes;
  std::vector<std::optional<uint8_t>> streams;
  std::vector<Lane> lanes;  // seconds-based, bound by `param`
  std::vector<ExpressionEvent> expressions;
  std::vector<std::string> warnings;
  double seconds = 0;       // the musical length, without the release tail
};

// The score translated against the input, or the one refusal.
dorvek::Result<Translation, std::string> translate(const dorvek::kavel::CompositeKavel& score,
                                                   const TranslationInput& input);

// A knob target ("3:0.cutoff") the render can sweep, or why not: "carries no knob to sweep", or
// "carries a knob the compiled patch has no slot for — …".
dorvek::Result<Binding, std::string> bind(const TranslationInput& input, std::string_view target);

// The channels a score uses, ascending, joined by ", " ("0, 1").
std::string routing(const Score& score);

}  // namespace vesk::mcp
