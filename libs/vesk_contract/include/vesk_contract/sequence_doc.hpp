#pragma once
// Sequence documents: the portable form of a pattern. Named lanes over one cycle and no address
// anywhere: where a lane goes is supplied only when the document is played or landed (a
// `SeqBinding`). Each lane carries a value movement (a gesture `Sequence`) or a note score, plus
// the declarations a file needs because it has no patch to consult (resolution, positions, role,
// space, polarity, and optionally its length in bars).
//
// Also the conversions between documents and the things that play: a gesture bound by lane name,
// a document made from a captured gesture, and one lane retimed (into cycle fractions, onto a grid,
// or split into a pitch and a gate step lane). Conversions never fail; what a caller should hear
// about comes back as warning sentences, in a fixed order.
//
// JSON (a `.vesksequence` file and the agent tools): a document {"version", "name", "lanes",
// "ref_dur_s"}; a lane is one flat object, its declarations first, then its content: a gesture
// sequence's keys (its "type" first) or "type": "notes" with "notes". Declarations at their
// defaults are left out, except "role", which is always written.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"
#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_contract/sequence_space.hpp"

namespace vesk {

// The document version this build writes and reads.
inline constexpr uint32_t SEQUENCE_VERSION = 1;
// The resolution of every lane made from a gesture (such lanes are free: only a quantise grid).
inline constexpr uint32_t CAPTURE_RESOLUTION = 3840;

// A lane's content: a value movement, or a note score in the author's order.
using LaneContent = std::variant<Sequence, std::vector<NoteEvent>>;

// What a scalar lane is bound to: a knob ("7:0.cutoff") or a cable's depth.
enum class TargetKind : uint8_t { Knob, Depth };

struct PitchGate;
struct BoundNotes;

// One lane of a sequence document.
struct SeqLane {
  std::string name;         // metadata, never an address; may be empty
  uint32_t resolution = 1;  // ticks per cycle (a step lane's step count)
  Positions positions = Positions::Metrical;
  Role role = Role::Cv;
  ValueSpace space = ValueSpace::Travel;
  Polarity polarity = Polarity::Unipolar;
  std::optional<float> bars;  // the cycle length in bars (a clip's); absent for a clocked pattern
  LaneContent content;
  bool operator==(const SeqLane&) const = default;

  // A note lane holding `lane`'s notes, resolution and positions; role pitch, space natural,
  // polarity unipolar, no bars.
  static SeqLane notes(std::string name, const NoteLane& lane);

  // The notes arm, or nothing on a value lane.
  const std::vector<NoteEvent>* note_events() const;
  // The value arm, or nothing on a note lane.
  const Sequence* movement() const;
  bool is_notes() const { return note_events() != nullptr; }
  // 1 on a free lane, else the resolution (0 counting as 1).
  float cycle() const;
  // "notes", or the sequence's kind word: "points", "ramp" or "lfo".
  std::string_view kind_word() const;

  // ---- Conversions (conversion.cpp) ----

  // For a note lane: its notes, resolution (0 becomes 1) and positions. Nothing for a value lane.
  std::optional<NoteLane> note_lane() const;
  // The content with every time as a fraction of the cycle (a free lane's is returned as it is).
  LaneContent in_cycles() const;
  // The sounding notes as scheduled notes over a cycle of `cycle_s` seconds (key from the pitch,
  // detune and expression dropped); empty for a value lane or a cycle that is not finite and > 0.
  std::vector<NoteSpec> to_note_specs(float cycle_s) const;
  // A gesture lane driving `target` over a cycle of `cycle_s` seconds, its values offsets in the
  // lane's space. Nothing for a note lane.
  std::optional<Lane> to_lane(TargetKind kind, const std::string& target, float cycle_s) const;
  // What is worth saying when this lane is bound to a target of that kind, if anything.
  std::optional<std::string> bind_warning(TargetKind kind) const;
  // `to_note_specs` with the warnings a note lane earns (rounded pitches, same-key overlaps, notes
  // past the end of the cycle).
  BoundNotes bind_notes(float cycle_s) const;
  // The lane on whole ticks of `resolution` (0 counting as 1): metrical, times rounded, breakpoints
  // that land on one tick merged (the last wins).
  SeqLane quantised(uint32_t resolution) const;
  // A note lane split into a pitch and a gate step lane, one voice kept. Nothing for a value lane.
  std::optional<PitchGate> to_pitch_gate() const;
};

// Scheduled notes with the warnings their binding earned.
struct BoundNotes {
  std::vector<NoteSpec> specs;
  std::vector<std::string> warnings;
};

// A note lane as two step lanes, named "<name> pitch" and "<name> gate".
struct PitchGate {
  SeqLane pitch;
  SeqLane gate;
  std::vector<std::string> warnings;
};

// One scalar lane's address, supplied at bind time. Exactly one of param and edge is meant to be
// present; `to_gesture_bound` reports the other cases.
struct SeqBinding {
  std::string lane;                  // the lane's name
  std::optional<std::string> param;  // a knob, "<node>.<control>"
  std::optional<std::string> edge;   // a cable's depth, "<node>.<port> -> <node>.<port>"
  bool operator==(const SeqBinding&) const = default;
};

// A gesture made from a document, with the warnings of its binding.
struct BoundGesture {
  Gesture gesture;
  std::vector<std::string> warnings;
};

// Why a document cannot be accepted: one sentence naming the lane (and note) at fault.
struct SequenceFault {
  std::string message;
  bool operator==(const SequenceFault&) const = default;
};

// A sequence document.
struct SequenceDoc {
  std::string name;  // free text, may be empty
  std::vector<SeqLane> lanes;
  uint32_t version = SEQUENCE_VERSION;
  std::optional<float> ref_dur_s;  // provenance: the seconds a capture was performed over
  bool operator==(const SequenceDoc&) const = default;

  // A version-1 document with these lanes and no `ref_dur_s`.
  static SequenceDoc make(std::string name, std::vector<SeqLane> lanes);

  // The first fault, checked in a fixed order (version, lanes, then each lane and its notes); the
  // document is not changed.
  dorvek::Result<dorvek::Ok, SequenceFault> validate() const;

  // ---- Conversions (conversion.cpp) ----

  // A gesture over one cycle of `cycle_s` seconds: value lanes bound by name, note lanes turned
  // into the gesture's notes. Unbound or misbound lanes are left out with a warning.
  BoundGesture to_gesture_bound(const std::vector<SeqBinding>& bindings, float cycle_s) const;
  // A document from a gesture over a cycle of `span_s` seconds (the gesture's own duration when
  // `span_s` is not finite and above 0): free lanes at CAPTURE_RESOLUTION, notes in a lane "notes".
  static SequenceDoc from_gesture_in(std::string name, const Gesture& gesture, float span_s);
  // The same over the gesture's own duration.
  static SequenceDoc from_gesture(std::string name, const Gesture& gesture);
};

// The time a gesture spans: the latest lane end or note end, at least 0 (not-a-number passed over).
float gesture_duration(const Gesture& gesture);

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::SeqLane> {
  static vesk::SeqLane read(In in);
  static void write(Writer& w, const vesk::SeqLane& l);
};
template <>
struct Serial<vesk::SeqBinding> {
  static vesk::SeqBinding read(In in);
  static void write(Writer& w, const vesk::SeqBinding& b);
};
template <>
struct Serial<vesk::SequenceDoc> {
  static vesk::SequenceDoc read(In in);
  static void write(Writer& w, const vesk::SequenceDoc& d);
};

DORVEK_DECLARE_SCHEMA(vesk::SeqLane)
DORVEK_DECLARE_SCHEMA(vesk::SeqBinding)
DORVEK_DECLARE_SCHEMA(vesk::SequenceDoc)

}  // namespace dorvek::serial
