/*
 * Holds the description strings that the record tables and schema builders of sequence documents
 * attach to their types and fields. They are views of string literals, valid for the whole run,
 * and `inline` lets several source files include them without clashing. The text states rules and
 * defaults that code elsewhere applies, so a change in behaviour has to be carried over here by
 * hand.
 */
#pragma once
// Schema description texts of sequence documents, their lanes and bindings.

#include <string_view>

namespace vesk::docs {

inline constexpr std::string_view kDocSequenceDoc =
    "A `.vesksequence`: named lanes over one cycle, and no address anywhere.";
// The 1 is spelled out, while the schema default and the reading of null come from
// `SEQUENCE_VERSION`; the two have to be kept in step.
inline constexpr std::string_view kDocSequenceDoc_version =
    "Schema version. Absent means 1, so a hand-written file works.";
inline constexpr std::string_view kDocSequenceDoc_name =
    "What this pattern is called — free text, not an address.";
inline constexpr std::string_view kDocSequenceDoc_lanes =
    "The lanes. Each keeps its own resolution, so coprime lengths (the\n"
    "shipped 5/7/8 defaults) coexist with no rounding and no common grid.";
// `SequenceDoc::validate` does not look at this value, and the writer emits the key only when one
// is set.
inline constexpr std::string_view kDocSequenceDoc_ref_dur_s =
    "**Provenance, never semantics**: the real duration a captured\n"
    "performance was performed at.\n"
    "\n"
    "A gesture binding *defaults* to it, so capture → save → load → queue\n"
    "reproduces the performance with no arguments; a sequencer binding\n"
    "ignores it, because a sequencer has a clock. Nothing is required to\n"
    "honour it, which is what keeps one number authoritative.";

inline constexpr std::string_view kDocSeqLane =
    "One lane of a sequence: a [`Sequence`] plus the four declarations a file\n"
    "needs because it has no manifest and no document to consult.\n"
    "\n"
    "The shape half is **flattened**, exactly as [`Lane`] flattens it, so a\n"
    "lane reads as one object and `type` sits where it always did:\n"
    "`{\"name\":\"accent\",\"role\":\"cv\",\"resolution\":9,\"type\":\"points\",\"points\":…}`.";
// A missing name is valid: validation then speaks of "a lane", and the writer drops the key. Such
// a lane has no name for a binding to use.
inline constexpr std::string_view kDocSeqLane_name =
    "Metadata, never an address: `\"velocity\"`, `\"accent\"`, `\"lead\"`. The\n"
    "editor draws it and an agent reads it; *where the lane goes* lives on\n"
    "the binding side, because a sequence that named its destination would\n"
    "stop being portable. A **note** lane's binding is the voice pool,\n"
    "which is patch-global, so it has no address either — which is why\n"
    "notes fit under a wrapper built for lanes that carry none.";
// Advisory on a free lane does not mean optional: the reader demands the key for every lane, and
// validation refuses 0 in either mode.
inline constexpr std::string_view kDocSeqLane_resolution =
    "Ticks per cycle. For a plain step lane this is the step count\n"
    "— a nine-step pattern is a lane at resolution 9 with a point at\n"
    "every integer, the array's own indices, no division anywhere. On a\n"
    "[`Positions::Free`] lane it is advisory: the grid a quantise would\n"
    "snap onto, and nothing else.";
// Metrical times are ticks, which validation wants whole; a free lane's cycle is 1 long, so a note
// at 0.5 starts halfway through it.
inline constexpr std::string_view kDocSeqLane_positions =
    "How to read this lane's times (default [`Positions::Metrical`]).\n"
    "A note lane's `at` and `len` are read the same way.";
// The pinning happens in `SeqLane::notes` only. A note lane read from JSON keeps whatever role,
// space and polarity its file gave.
inline constexpr std::string_view kDocSeqLane_role =
    "Which signal the lane carries.\n"
    "\n"
    "On a **note** lane these next three declarations say nothing a note\n"
    "does not already fix — a pitch is octaves relative to A4 and a\n"
    "velocity is `0..1`, by definition of [`NoteEvent`] — so nothing reads\n"
    "them back, and [`SeqLane::notes`] pins them to what is true.";
inline constexpr std::string_view kDocSeqLane_space =
    "What the numbers mean (default [`ValueSpace::Travel`]).";
inline constexpr std::string_view kDocSeqLane_polarity =
    "What their zero means (default [`Polarity::Unipolar`]). A second\n"
    "axis, not a third space — see [`Polarity`].";
// Absent and 0 are distinct, since the field is optional and the writer emits a stored 0.
inline constexpr std::string_view kDocSeqLane_bars =
    "**How long one cycle is, in bars** — the one thing a *clip* has that\n"
    "a note lane does not (VOICING §8.2). Optional: an older reader\n"
    "ignores it and plays the lane as a gesture from `ref_dur_s`, and a\n"
    "lane that is a pattern on a clock declares nothing here because a\n"
    "clock, not a bar count, decides its length. Per lane rather than per\n"
    "document because lanes own their length (§4.3), and bars rather than\n"
    "beats because a lane's beats derive from the transport's signature\n"
    "(DECISIONS 2026-09-03).";

inline constexpr std::string_view kDocNoteLaneSchema =
    "The notes arm of a lane as the schema describes it — the shape the\n"
    "hand-written writer produces, so an agent reading the tool schema sees\n"
    "the file.";
inline constexpr std::string_view kDocNoteLaneSchema_type = "`\"notes\"`.";
// Used twice, by the record that reads the notes and by the schema of the notes arm, so one edit
// changes both.
inline constexpr std::string_view kDocNoteLaneSchema_notes = "The note score.";

inline constexpr std::string_view kDocSeqBinding =
    "One scalar lane's **address**, supplied at bind time: the half a\n"
    "`.vesksequence` deliberately does not carry (§2, §6).\n"
    "\n"
    "Spelled exactly as a gesture [`Lane`]'s binding is — `param` for a knob,\n"
    "`edge` for a cable's depth, and read by the same [`read_target`] — so\n"
    "there is one spelling for *\"the thing a lane can drive\"* in this system\n"
    "and not a third.";
inline constexpr std::string_view kDocSeqBinding_lane =
    "Which lane of the sequence this addresses, by its `name`. A lane the\n"
    "sequence does not have is a caller mistake worth naming, so binding\n"
    "is by name rather than by position.";
// Both targets are separate fields of `kSeqBinding`, whose entries do not themselves express the
// exclusion.
inline constexpr std::string_view kDocSeqBinding_param =
    "Target knob, `\"<node>.<control>\"`. Mutually exclusive with `edge`.";
inline constexpr std::string_view kDocSeqBinding_edge =
    "Target cable depth, `\"<node>.<port> -> <node>.<port>\"`. Mutually\n"
    "exclusive with `param`.";

}  // namespace vesk::docs
