/*
 * Holds the description texts for note lanes, notes and expression curves. Note_lane.cpp hands
 * most of them to its record tables next to the member they describe, and the schemas are built
 * from those tables; the destination texts go into a hand-built list of choices. Changing a text
 * therefore alters the published schema, while field names, defaults and parsing are set in the
 * tables.
 */
#pragma once
// Schema description texts of the note-lane types, as the agent tools publish them.

#include <string_view>

namespace vesk::docs {

// Goes on the lane object as a whole, whose fields are resolution, notes and the optional
// positions.
inline constexpr std::string_view kDocNoteLane =
    "A note score **bound to a player**: the notes, plus the cycle they loop\n"
    "on (§9.3, `NOTESEQ`).\n"
    "\n"
    "This is what a [`SeqLane`]'s note arm becomes once it is inside a patch,\n"
    "and it is deliberately the two fields a player needs and no more —\n"
    "`role`, `space` and `polarity` say nothing about a note (a pitch is\n"
    "octaves relative to A4 and a velocity is `0..1`, by definition of\n"
    "[`NoteEvent`]), and `name` and `positions` are the file's metadata.\n"
    "\n"
    "**Why it is not a [`LaneContent`] in `SequenceValue`.** A sequence-valued\n"
    "control holds one scalar movement, and every reader of it (the pattern\n"
    "lanes, the sequencer kinds, the document's own operations) is built on\n"
    "that: widening it to carry notes would make every one of them handle an\n"
    "arm it can do nothing with. A note lane is its own additive tail field of\n"
    "plain records instead, so a patch that holds none is written exactly as\n"
    "before note lanes existed, and a player that reads notes never sees a\n"
    "curve.";
// The overlap and polyphony measurements derive the end from `at + len`, so there is no separate
// off event to keep in step.
inline constexpr std::string_view kDocNoteEvent =
    "One note: on at `at`, off `len` later.\n"
    "\n"
    "**One event, not an on/off pair** — the author writes a note and the\n"
    "player synthesises the off, which is the form an LLM emits and the form a\n"
    "step editor produces, because a note's right edge is one drag.";
// Because a curve belongs to its note, copying or removing the note takes the curve along, and
// freed() can rescale the note without touching the points.
inline constexpr std::string_view kDocExprLane =
    "A per-note expression curve, over the note's own life.\n"
    "\n"
    "**Nested inside the note, and that is a stronger claim than tidiness.**\n"
    "MIDI 2.0 addresses an expression to a note by `(channel, key)` and MPE\n"
    "spends a channel per note, both because the expression is a separate\n"
    "message that has to be re-associated with one. A note here is an object,\n"
    "so its expression lives inside it: two notes at the same pitch each carry\n"
    "their own curve with nothing to address, which is MPE's whole problem\n"
    "solved by not having it (§7)."
;
// The five texts at the end of this header belong to the individual choices.
inline constexpr std::string_view kDocExprDest =
    "Where a per-note expression lands — exactly `voice::NoteExpression`'s\n"
    "five variants, because the destination set is the one the engine already\n"
    "publishes and `Plan::note_expression`'s argument is the one thing a\n"
    "driver has to build.";
// NoteLane::cycle() returns this number for a metrical lane, taking 0 as 1, and returns 1 for a
// free lane whatever is stored here.
inline constexpr std::string_view kDocNoteLane_resolution =
    "Ticks per cycle — the lane's own length, in the units its notes are\n"
    "written in. A player driven by clock edges plays one tick per edge,\n"
    "so this is also the cycle length **in clock edges** (§4.2). On a\n"
    "[`Positions::Free`] lane it is advisory: the grid a quantise would\n"
    "snap onto.";
// The order shows in the checks too: the first offending note or overlapping pair is the first in
// this list, not the earliest in time.
inline constexpr std::string_view kDocNoteLane_notes =
    "The score. Order is the author's; a player sorts nothing.";
// The same quarter of a cycle is 4 in a metrical lane of resolution 16 and 0.25 in a free one. A
// null is read as metrical.
inline constexpr std::string_view kDocNoteLane_positions =
    "How to read the notes' `at` and `len` (§4.2): whole ticks of\n"
    "`resolution` (the default — a pattern on a clock), or fractions of\n"
    "the cycle in `[0, 1)` (a clip, VOICING §8.2).\n"
    "\n"
    "An additive tail field under the document's tail rule: omitted when\n"
    "metrical, so a `note_seq`'s stored form did not change when clips arrived.";
// The polyphony count folds an onset outside the cycle back into it, so 17 in a cycle of 16 counts
// as 1.
inline constexpr std::string_view kDocNoteEvent_at =
    "Onset, in the lane's own units (§4.2) — an integer tick on a\n"
    "[`Positions::Metrical`] lane, a float in `[0, 1)` on a captured one.";
// At resolution 16, a note at 14 with length 4 sounds through ticks 14, 15, 0 and 1. The code
// treats a negative length like zero.
inline constexpr std::string_view kDocNoteEvent_len =
    "Length as a position **delta**, not an absolute end — so moving a\n"
    "note in time is one number, and a note that crosses the cycle\n"
    "boundary (`at + len > resolution`) is expressible rather than a\n"
    "special case.\n"
    "\n"
    "**Zero means the note does not exist**: no note-on, no note-off, no\n"
    "voice claimed (§5.4 №3). That is what a user means by dragging a\n"
    "note's length to nothing, and it removes the shape most likely to\n"
    "leave a stuck voice.";
// For example, 0.25 is three semitones above A4: about 523.25 Hz, and key 72 with no detune apart
// from float rounding.
inline constexpr std::string_view kDocNoteEvent_pitch =
    "Pitch in **octaves relative to A4**: `freq = 440·2^pitch`, pitch\n"
    "class 0 is A, a semitone is 1/12. A float, so microtonality is free\n"
    "— see [`pitch_key`] / [`pitch_detune`] for how it reaches a voice.";
// Dividing a wire value by 127 brings it into this range, so 64 becomes about 0.504.
inline constexpr std::string_view kDocNoteEvent_velocity =
    "Note-on velocity, `0..1` (default [`DEFAULT_VELOCITY`]). 0–127 is a\n"
    "wire's unit, not a musical one.";
// May be left out, and a note without it is passed over when expression lanes are counted.
inline constexpr std::string_view kDocNoteEvent_expr =
    "Per-note expression, in the note's own `[0, 1]` life (§7).";
// Required in every curve and read by name, so an unknown destination is an error and not a new
// address.
inline constexpr std::string_view kDocExprLane_dest =
    "Which note-source this feeds — a member of a fixed vocabulary, so it\n"
    "is **content and not an address**: every patch's `pressure_in` means\n"
    "the same thing, which is how a note lane stays fully expressive and\n"
    "still carries nothing patch-local.";
// A point at t = 0.5 falls 2 ticks after the onset of a note of length 4, and 4 ticks after it
// when the length is 8.
inline constexpr std::string_view kDocExprLane_points =
    "Breakpoints in the note's own normalized life: `t ∈ [0, 1]` of `len`,\n"
    "so the curve survives the note being lengthened or shortened. The\n"
    "landed [`Point`] vocabulary, unchanged.";
inline constexpr std::string_view kDocExprLane_curve =
    "Default curve for points that carry none (default `\"lin\"`).";
inline constexpr std::string_view kDocExprDest_pressure =
    "Aftertouch, `0..1` — lands on `pressure_in`.";
inline constexpr std::string_view kDocExprDest_timbre =
    "MPE slide / CLAP brightness, `0..1` — lands on `timbre_in`.";
// In the same unit as the note's pitch, so 1/12 bends up by one semitone and -1 down by an octave.
inline constexpr std::string_view kDocExprDest_tuning =
    "A bend in **octaves** on the voice's pitch slot.";
// The centre is 0.5 and not 0, so a curve resting at 0 holds the note hard left.
inline constexpr std::string_view kDocExprDest_pan =
    "0 left … 0.5 centre … 1 right.";
inline constexpr std::string_view kDocExprDest_volume =
    "Linear volume on the voice's accumulation.";

}  // namespace vesk::docs
