/*
 * Holds the texts that the schema builders of the lane enums attach to a type and to its values.
 * Each enum has one constant for the type and one per value, the latter named with the value's
 * spelling as suffix. The strings are output rather than comments, so rewording one changes the
 * generated schema. Being inline, they can be included in several translation units and still be
 * one definition each.
 */
#pragma once
// Schema description texts of the lane declarations.

#include <string_view>

namespace vesk::docs {

// Adjacent literals join into one string, so each "\n" is a real line break in the schema, and the
// last line has none to avoid a trailing newline. Backticks, asterisks and brackets are literal
// characters of the text.
inline constexpr std::string_view kDocPositions =
    "How a lane's times are to be read — distinguished **in the type** rather\n"
    "than by convention, so *\"quantise this performance to 1/16\"* is a real\n"
    "operation ([`SeqLane::quantised`]) instead of a lossy accident at\n"
    "whichever call site rounded first.";
// The upper bound is excluded because it would be the next cycle's start: at resolution 16 the
// ticks run from 0 to 15, and tick 4 is exactly a quarter of the cycle.
inline constexpr std::string_view kDocPositions_metrical =
    "Exact rationals of the cycle: every time is an integer tick in\n"
    "`[0, resolution)`. A drawn pattern; what a sequencer plays; what\n"
    "quantises exactly. The default.";
inline constexpr std::string_view kDocPositions_free =
    "Genuinely continuous: every time is a float in `[0, 1)`. A captured\n"
    "performance — forcing it onto a grid destroys the thing capture\n"
    "exists to preserve.";
inline constexpr std::string_view kDocValueSpace =
    "What a lane's numbers mean. **A sequence is portable within a space, not\n"
    "absolutely**: travel is portable across knobs, natural across consumers of\n"
    "the same quantity, and neither dominates.";
// The two ranges quoted here depend on the lane's polarity and appear again in the unipolar and
// bipolar texts below, so a change to one has to reach the others. The "±" takes more than one
// byte in UTF-8, so the view's size is not a character count.
inline constexpr std::string_view kDocValueSpace_travel =
    "Knob travel — portable to any knob. `[0, 1]` unipolar, `[-1, 1]`\n"
    "bipolar. The default, and the only space a cable's depth has (a depth\n"
    "has no manifest at all: no taper, no unit, no range but the ring's own\n"
    "±1).";
// The lone "\n" literal makes a blank line, which splits the short definition from the reasoning
// after it.
inline constexpr std::string_view kDocValueSpace_natural =
    "The value as its consumer reads it: Hz on a cutoff, octaves on a pitch\n"
    "lane, a probability on a gate lane.\n"
    "\n"
    "Travel-normalising these would be wrong rather than merely lossy:\n"
    "`pitch_steps`' pentatonic default normalised against its `ArraySpec`\n"
    "becomes `[0.5, 0.525, …]`, normalised against a bound the manifest\n"
    "itself documents as **advisory** — so widening that bound someday\n"
    "would silently transpose every pattern on disk.";

// The four combinations are two value spaces times two polarities, which is why polarity is a
// separate enum and not extra entries in ValueSpace.
inline constexpr std::string_view kDocPolarity =
    "What a lane's zero means — orthogonal to [`ValueSpace`], which says what\n"
    "its numbers mean. Two axes, and all four combinations are real: a ±3\n"
    "semitone swing is **natural** *and* bipolar, so folding polarity into the\n"
    "space would make that lane inexpressible.\n"
    "\n"
    "Polarity cannot be derived from the [`Role`] either (a pitch lane can be\n"
    "rooted *or* centred), and it is not the binding's signed `amount`: the\n"
    "binding says how much of a pattern reaches a destination, the polarity\n"
    "says what the pattern's zero is. `[0, 3, 5, 7]` semitones (a rooted run)\n"
    "and `[+3, −2, +5, 0]` (a centred swing) are the same numbers to the engine\n"
    "and different music to a person — the editor draws them differently,\n"
    "`describe_gesture` says different things about them, and negating the\n"
    "amount mirrors one and turns the other upside down.";
inline constexpr std::string_view kDocPolarity_unipolar =
    "Absolute positions in `space`: travel is `[0, 1]`. The default, and\n"
    "what every pattern authored by dragging bars is.";
inline constexpr std::string_view kDocPolarity_bipolar =
    "Signed offsets with a meaningful zero: travel is `[-1, 1]`, the same\n"
    "measure `DEPTH_RANGE` and `Sequence::Lfo`'s `depth` already use. A\n"
    "bipolar `points` lane is exactly what an `lfo` lane already is,\n"
    "generalised from a waveform to an arbitrary drawn shape.";
// The signals are named in the order of the role names, pitch, gate, cv, with `Signal::Control`
// being the one spelled "cv".
inline constexpr std::string_view kDocRole =
    "Which signal a lane carries — the three the sequencer family ships,\n"
    "because they are the three a step can hold (`Signal::Pitch`,\n"
    "`Signal::Gate`, `Signal::Control`).\n"
    "\n"
    "A role says nothing about a lane's *range*: whether a `cv` lane is `0..1`\n"
    "or `±1` is its [`Polarity`]. And `trig` is not a fourth — a trig is a gate\n"
    "at the clock's duty, a reading the consumer makes, and a gate lane's value\n"
    "in this system is per-step **probability**, which a `trig` role would\n"
    "inherit unchanged.";
inline constexpr std::string_view kDocRole_pitch =
    "`Signal::Pitch` — octaves relative to A4 in natural space.";
inline constexpr std::string_view kDocRole_gate =
    "`Signal::Gate` — per-step probability. (`vesk_editor::Lane::of`\n"
    "computes the same class from a manifest and calls it `Probability`,\n"
    "which is arguably the more honest name for the *value*; this names\n"
    "the *signal*, which is what a file without a manifest can state.)";
inline constexpr std::string_view kDocRole_cv = "`Signal::Control` — anything else, and the default.";

}  // namespace vesk::docs
