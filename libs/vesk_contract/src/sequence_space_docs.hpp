#pragma once
// Schema description texts of the lane declarations.

#include <string_view>

namespace vesk::docs {

inline constexpr std::string_view kDocPositions =
    "How a lane's times are to be read — distinguished **in the type** rather\n"
    "than by convention, so *\"quantise this performance to 1/16\"* is a real\n"
    "operation ([`SeqLane::quantised`]) instead of a lossy accident at\n"
    "whichever call site rounded first.";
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
inline constexpr std::string_view kDocValueSpace_travel =
    "Knob travel — portable to any knob. `[0, 1]` unipolar, `[-1, 1]`\n"
    "bipolar. The default, and the only space a cable's depth has (a depth\n"
    "has no manifest at all: no taper, no unit, no range but the ring's own\n"
    "±1).";
inline constexpr std::string_view kDocValueSpace_natural =
    "The value as its consumer reads it: Hz on a cutoff, octaves on a pitch\n"
    "lane, a probability on a gate lane.\n"
    "\n"
    "Travel-normalising these would be wrong rather than merely lossy:\n"
    "`pitch_steps`' pentatonic default normalised against its `ArraySpec`\n"
    "becomes `[0.5, 0.525, …]`, normalised against a bound the manifest\n"
    "itself documents as **advisory** — so widening that bound someday\n"
    "would silently transpose every pattern on disk.";

}  // namespace vesk::docs
