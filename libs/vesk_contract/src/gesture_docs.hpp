/*
 * Holds the constant UTF-8 texts that describe timed gestures: lanes, sequences, breakpoints,
 * curves, waveforms, release modes, time units and notes. There is no logic here; each constant is
 * a view over a string literal, so it allocates nothing and stays valid for the whole run. Names
 * follow the schema's shape, kDoc plus a type, then a field or enum value, with variant marking
 * the text of a Sequence form as a whole. The texts state ranges and defaults but enforce none, so
 * a change to gesture behaviour needs a matching change here.
 */
#pragma once
// Schema description texts of the gesture types, as the agent tools publish them.

#include <string_view>

namespace vesk::docs {

// Adjacent literals are joined with nothing between them, so the newline escape that ends a piece
// is what keeps the last word of one line apart from the first word of the next. Keep it when
// rewrapping any of these texts.
inline constexpr std::string_view kDocGesture =
    "A timed gesture: parameter lanes plus an optional note score, all on one\n"
    "clock. Times are in seconds unless `units` says otherwise.";
// Lanes are required while notes are optional, so notes without a lane do not make a gesture.
inline constexpr std::string_view kDocGesture_lanes =
    "Trajectories, each driving one knob or one cable's depth. At least\n"
    "one.";
inline constexpr std::string_view kDocGesture_notes =
    "Notes to play under the gesture — the same shape as the tool's own\n"
    "`notes`, and merged with them when both are given.";
// At 120 beats per minute a length of 4 beats becomes 2 seconds, and it stays 2 seconds if the
// tempo then drops to 60.
inline constexpr std::string_view kDocGesture_units =
    "`\"s\"` (default) or `\"beats\"`. Beats are converted to seconds once,\n"
    "against the transport tempo — a conversion, not a running sync.";
// The two values are described again in kDocRelease_restore and kDocRelease_hold; keep the three
// texts in step.
inline constexpr std::string_view kDocGesture_release =
    "What happens to a knob when its lane ends: `\"restore\"` (default) puts\n"
    "the patch's own value back, `\"hold\"` leaves it where the lane\n"
    "stopped and warns that the engine now differs from the document.";
// The address splits at the dot: "7:0.cutoff" gives node 7:0 and control cutoff. The node half is
// the same index:generation form that vesk::parse_id reads, which is why a dot can serve as the
// separator. Giving both bindings, or neither, is outside the described form.
inline constexpr std::string_view kDocLane =
    "One trajectory: a **binding** — what it drives — plus a [`Sequence`] —\n"
    "how the value moves. The split is the whole reason this is a struct with\n"
    "a flattened enum rather than one enum: *shape* is portable between\n"
    "patches and *address* is not, so the two halves are separable by\n"
    "construction (2026-08-29).\n"
    "\n"
    "Exactly one of `param` / `edge` names the binding:\n"
    "\n"
    "- **`param`** — a knob, `\"<node>.<control>\"`, e.g. `\"7:0.cutoff\"`. Node\n"
    "  ids are the stable `\"index:generation\"` strings every other tool\n"
    "  speaks; they contain a colon and never a dot, so the separator is\n"
    "  unambiguous.\n"
    "- **`edge`** — a cable's *depth*, `\"<node>.<port> -> <node>.<port>\"`,\n"
    "  e.g. `\"9:0.out -> 7:0.cutoff\"` — spelled exactly as `connect` and\n"
    "  `set_modulation_amount` already spell a cable. A human mid-performance\n"
    "  drags a modulation ring as readily as a knob, and until this existed no\n"
    "  lane could hold that.\n"
    "\n"
    "The wire form is flat, so a lane reads as one object:\n"
    "`{\"type\":\"ramp\",\"param\":\"7:0.cutoff\",\"from\":200,\"to\":8000,\"dur\":2}`.";
// The word macro carries no colon and a node id must have one, so "macro.3" cannot be mistaken for
// a knob on a node.
inline constexpr std::string_view kDocLane_param =
    "Target knob, `\"<node>.<control>\"` — or a host macro, `\"macro.<slot>\"`\n"
    "with slot `0`–`7`, the numbers `set_macro` takes. Mutually exclusive\n"
    "with `edge`.";
// The left side is the output and the right side the input, the same direction as from and to in
// vesk::Edge.
inline constexpr std::string_view kDocLane_edge =
    "Target cable depth, `\"<node>.<port> -> <node>.<port>\"`. Mutually\n"
    "exclusive with `param`.";
// Say the space is knob travel and the knob sits at 0.9: a lane value of 0.25 sums to 1.15 and is
// clamped to 1.0. Without an offset the lane's number is written as it stands, whatever the knob
// held before.
inline constexpr std::string_view kDocLane_offset =
    "How this lane's numbers reach its target. Absent — the default, and\n"
    "what a captured knob move is — writes them **verbatim**, at the\n"
    "position they were authored at. Present, they are **offsets in this\n"
    "space**, summed around the target's own value and clamped at its\n"
    "ends (`LaneTarget::summed`,): what a `.vesksequence` scalar lane\n"
    "bound to a live knob wants, and a no-op on a cable's depth, which\n"
    "is a signed ±1 measure already.";
// Normalising divides times by the cycle length. In a 2 second cycle, a ramp starting at 1 and
// lasting 1 is stored as starting at 0.5 and lasting 0.5, and a binding can later stretch it to
// another length.
inline constexpr std::string_view kDocSequence =
    "How a value moves over time, addressed to **nothing** — the portable half\n"
    "of a [`Lane`], and what a `.vesksequence` holds on its own.\n"
    "\n"
    "Times here are in the sequence's own **cycle units**; the binding supplies\n"
    "what a cycle is. Inside a [`Gesture`] that is seconds (or beats, resolved\n"
    "once at compile time), because the binding is in the same object; saved\n"
    "alone, a sequence is normalised so its cycle is 1, because a file with no\n"
    "binding has to be self-describing — a pattern stored in seconds stops\n"
    "being a pattern the moment the tempo moves.";
inline constexpr std::string_view kDocSequence_variant_ramp =
    "A single sweep — the common case. Omitting `from` means \"start from\n"
    "wherever the target is now\", which is the one thing a breakpoint list\n"
    "cannot express.";
// Only the end values are natural units. The path between them is set by the curve, which by
// default moves in knob travel, so halfway in time is not halfway in Hz on a log knob.
inline constexpr std::string_view kDocSequence_ramp_from =
    "Start value in natural units (Hz, dB, ms …; a cable's depth is\n"
    "its own unit); defaults to the target's current value.";
inline constexpr std::string_view kDocSequence_ramp_to =
    "End value, natural units.";
inline constexpr std::string_view kDocSequence_ramp_at =
    "Start time (default 0).";
inline constexpr std::string_view kDocSequence_ramp_dur =
    "Length. Must be > 0.";
inline constexpr std::string_view kDocSequence_ramp_curve =
    "Interpolation shape (default `\"lin\"`).";
inline constexpr std::string_view kDocSequence_variant_points =
    "A breakpoint list: arbitrary shapes, one point per turn of the knob.\n"
    "This is also what a **captured** performance comes back as (#35).";
// Two points are the least that bound one segment. Because times must strictly increase, two
// points cannot share a time to make a jump; the step curve on the later point does that.
inline constexpr std::string_view kDocSequence_points_points =
    "Breakpoints `[t, value]` or `[t, value, curve]`, in strictly\n"
    "increasing time order. At least two.";
inline constexpr std::string_view kDocSequence_points_curve =
    "Default curve for points that don't carry one (default `\"lin\"`).";
inline constexpr std::string_view kDocSequence_variant_lfo =
    "A generator — \"what if this wobbled?\" in five numbers instead of two\n"
    "hundred breakpoints, and with no `lfo` node added to the patch (which\n"
    "would be a real edit, and an undo entry per audition).";
inline constexpr std::string_view kDocSequence_lfo_shape =
    "Waveform (default `\"sine\"`).";
// A rate of 0.5 is one cycle every 2 seconds. Counted in beats at 120 beats per minute, the same
// 0.5 comes to one cycle per second.
inline constexpr std::string_view kDocSequence_lfo_rate_hz =
    "Cycles per second — or per beat, when `units` is `\"beats\"`.";
inline constexpr std::string_view kDocSequence_lfo_center =
    "Centre value in natural units; defaults to the target's current\n"
    "value.";
inline constexpr std::string_view kDocSequence_lfo_depth =
    "Excursion either side of `center`, in **travel** units: 1.0 is the\n"
    "target's full range, so 0.4 wobbles ±40 % of it. This is the same\n"
    "measure a modulation cable's `amount` uses.";
// A phase of 0.25 starts a sine at its peak, since sin(π/2) is 1, but starts a triangle at 0 on
// its way up.
inline constexpr std::string_view kDocSequence_lfo_phase =
    "Starting phase, 0..1 (default 0).";
inline constexpr std::string_view kDocSequence_lfo_at =
    "Start time (default 0).";
inline constexpr std::string_view kDocSequence_lfo_dur =
    "How long to run. Must be > 0.";
// In [0, 200], [1, 800], [2, 400, "exp"] the exp curve shapes the move from 800 to 400, while the
// move from 200 to 800 uses the lane's default.
inline constexpr std::string_view kDocPoint =
    "One breakpoint of a `points` lane, written as a compact array:\n"
    "`[t, value]` or `[t, value, curve]`.\n"
    "\n"
    "The third element is the curve of the segment **arriving at** this point\n"
    "(so it is ignored on the first one) — wispen' rule, verbatim.";
inline constexpr std::string_view kDocPoint_three =
    "`[t, value, curve]`.";
inline constexpr std::string_view kDocPoint_two =
    "`[t, value]` — the lane's default curve applies.";
// A sweep from 200 to 8000 Hz on a log knob passes about 1265 Hz at its midpoint, the geometric
// mean of the ends.
inline constexpr std::string_view kDocCurve_lin =
    "Linear in knob travel (the default) — exponential in Hz on a log knob.";
// Here u is progress through the segment, 0 to 1. At u = 0.5 only 0.25 of the travel is covered.
inline constexpr std::string_view kDocCurve_exp =
    "Ease-in, accelerating: `u²`. (Wispen' `exp`.)";
// The mirror image of exp: at u = 0.5 already 0.75 of the travel is covered.
inline constexpr std::string_view kDocCurve_log =
    "Ease-out, decelerating: `1 − (1 − u)²`. (Wispen' `log`.)";
// Between a point at time 0 with value 200 and a step point at time 1 with value 800, the target
// stays at 200 until time 1 and then becomes 800.
inline constexpr std::string_view kDocCurve_step =
    "Hold the segment's start value and jump at its end. (Wispen'\n"
    "`none`, renamed because \"none\" reads like \"no curve\", i.e. linear.)";
// The same 200 to 8000 Hz sweep passes 4100 Hz at its midpoint, the arithmetic mean, so most of
// the audible rise comes early.
inline constexpr std::string_view kDocCurve_nat =
    "Linear in the **natural** value (Hz, dB, ms) rather than in travel.";
// The range is half open: phase 1 is phase 0 of the next cycle. At p = 0.25 the sine gives 1, the
// triangle 0 and the saw -0.5.
inline constexpr std::string_view kDocLfoShape =
    "An `lfo` lane's waveform, over normalized phase `[0, 1)`.\n"
    "\n"
    "Shapes that share a name with an in-tree module share its geometry too\n"
    "(`vesk-nodes`' `wave`): [`LfoShape::Sine`] is `sin(2πp)`,\n"
    "[`LfoShape::Tri`] runs −1 → 1 → −1, [`LfoShape::Saw`] rises `2p − 1`.\n"
    "These are control signals, so they are the naive (non-band-limited)\n"
    "shapes — exactly what the `lfo` module itself emits.";
inline constexpr std::string_view kDocLfoShape_tri =
    "Triangle, −1 at phase 0, +1 at phase ½.";
inline constexpr std::string_view kDocLfoShape_saw =
    "Rising sawtooth, −1 → +1 (the engine's `saw`).";
inline constexpr std::string_view kDocLfoShape_ramp =
    "Falling sawtooth, +1 → −1 — `saw` inverted.";
inline constexpr std::string_view kDocLfoShape_square =
    "+1 for the first half of the cycle, −1 for the second.";
// Drawing from the cycle index means no random state is carried along, so cycle 3 gets the same
// value in each render.
inline constexpr std::string_view kDocLfoShape_sh =
    "Sample-and-hold: one value per cycle, uniform in [−1, 1], drawn from\n"
    "the cycle index so a gesture renders identically every time.";
inline constexpr std::string_view kDocRelease =
    "What happens to a knob when the lane that borrowed it ends.";
inline constexpr std::string_view kDocRelease_restore =
    "Put the document's value back (the default) — a gesture is temporary,\n"
    "and the document was never mutated, so the document is still the\n"
    "truth. The restore is one `set_param`, so it glides across a block.";
inline constexpr std::string_view kDocRelease_hold =
    "Leave the knob where the lane left it. The engine value then differs\n"
    "from the document's; callers are warned loudly.";
inline constexpr std::string_view kDocTimeUnits =
    "The unit a gesture's times (and `lfo` rates) are expressed in. Seconds are\n"
    "canonical for the gesture runner, because it schedules on the ~1 kHz\n"
    "control grid against the wall clock, not the musical position (\n"
    "2026-08-29). `Transport` does carry a musical position since `TRANSPOS`\n"
    "(`beats`, `bar_start`, `bar_beats`), so `Beats` here is a *conversion*\n"
    "applied once when the gesture is compiled, never a running sync — a tempo\n"
    "change mid-gesture does not re-time it. A beat-relative, phase-lockable\n"
    "gesture is a possible future; filed as IDEAS #58.";
inline constexpr std::string_view kDocTimeUnits_s =
    "Seconds (the default).";
inline constexpr std::string_view kDocTimeUnits_beats =
    "Beats at the transport's tempo, resolved to seconds at compile time.";
// A note with start_s 1.5 and duration_s 0.5 is switched on at 1.5 s and off at 2.0 s; sound may
// go on past that while the voice releases.
inline constexpr std::string_view kDocNoteSpec =
    "One scheduled note: note-on at `start_s`, note-off `duration_s` later\n"
    "(the voice's release tail sounds after that). Deterministic — events land\n"
    "on exact sample offsets.\n"
    "\n"
    "The same type the offline `render`/`analyze`/`listen` tools take and the\n"
    "one a [`Gesture`] carries: **there is one note schema in this system**.";
// Both ends are included, which makes 128 keys. In equal temperament key 60 is about 261.6 Hz.
inline constexpr std::string_view kDocNoteSpec_key =
    "MIDI key number, 0..=127 (69 = A4 = 440 Hz).";
// This is not the 0 to 127 scale of MIDI messages: a MIDI velocity of 100 corresponds to about
// 0.79 here.
inline constexpr std::string_view kDocNoteSpec_velocity =
    "Note-on velocity, 0..1 (default 0.8).";
inline constexpr std::string_view kDocNoteSpec_start_s =
    "When the note starts, in seconds from the beginning of the render.";
inline constexpr std::string_view kDocNoteSpec_duration_s =
    "How long the note is held, in seconds.";
inline constexpr std::string_view kDocCurve =
    "How a lane interpolates across one segment.\n"
    "\n"
    "Every curve but [`Curve::Nat`] works in **knob-travel** space — the\n"
    "normalized `[0, 1]` position a [`Taper`] maps to a natural value,\n"
    "and the same space cable modulation already sums in. On a log-tapered\n"
    "frequency knob that makes `lin` linear *in octaves*, which is what a\n"
    "musician means by \"sweep\". `nat` is the escape hatch for genuinely\n"
    "linear-in-natural-units motion, kept distinct because the temporal\n"
    "analysis descriptors need to tell the two shapes apart.";

}  // namespace vesk::docs
