/*
 * Holds the description texts that the launch schemas attach to their types, variants and fields.
 * Launch.cpp pulls in the namespace and passes these constants to the schema helpers, so editing a
 * text changes the published schema but not how a launch is parsed. The views point at string
 * literals, which live as long as the program, and inline lets several source files include the
 * header without clashing definitions. Adjacent literals are joined with nothing between them, so
 * every line break or space has to be written inside the quotes.
 */
#pragma once
// Schema description texts of launches and launch quantization, as the agent tools publish them.

#include <string_view>

namespace vesk::docs {

// With bar_start at beat 0 and an interval of 4 beats, presses at beats 5 and 6.5 both land on
// beat 8.
inline constexpr std::string_view kDocLaunchQuantize =
    "When a launch takes effect ( §12.3). Every grid line is `bar_start + k ×\n"
    "interval`, measured from the **transport** and never from the moment a\n"
    "button was pressed — so two parts launched a second apart land on the\n"
    "same line, and a launch that took 4 ms to travel through a ring buffer\n"
    "lands where a launch that took 0 ms would have.";
inline constexpr std::string_view kDocLaunchQuantize_Immediate =
    "Now — the next block boundary. Wispen' `Immediate`.";
// In 3/4 the bar lines fall on beats 0, 3, 6, 9 and 12, while whole notes fall on 0, 4, 8 and 12,
// so the two agree only on every twelfth beat.
inline constexpr std::string_view kDocLaunchQuantize_Bar =
    "On the next bar line, or every `count` bars. **The bar is the\n"
    "transport's own unit** (`Transport::bar_beats`), so this is the one\n"
    "quantisation that follows the time signature.\n"
    "\n"
    "§12.3's table mapped wispen' `Bar` onto `Grid { div: \"1/1\" }`, and\n"
    "that is only true in 4/4: a whole note is four beats in every\n"
    "signature, while a bar in 3/4 is three. Vesk carries `bar_beats`\n"
    "precisely so it does not have to guess, so \"next bar\" is its own\n"
    "variant rather than a division that happens to coincide with one.";
// The count multiplies the division: a count of 3 with `1/4` gives a line every three beats, since
// a whole note is four.
inline constexpr std::string_view kDocLaunchQuantize_Grid =
    "On the next grid line of `count ×` the [`DIVISIONS`] entry `div`.\n"
    "A whole note (`1/1`) is four beats regardless of the signature.";

// Attached to the whole launch object, whose four properties are target, state, quantize and
// from_top.
inline constexpr std::string_view kDocLaunch =
    "One thing to do, on the grid.\n"
    "\n"
    "`quantize` and `from_top` are properties of *this playing*, not of the\n"
    "part: they live on the binding or the scene action that fires it. The\n"
    "mute state a node comes back with when the patch loads lives in the\n"
    "document as an authored default, and nothing of a launch reaches a\n"
    "sequence file.";
// Two lanes of 3 and 4 steps line up again only after 12 steps, which is why starting from the top
// matters for such a part. The schema gives this property the default `false`.
inline constexpr std::string_view kDocLaunch_from_top =
    "Wispen' `start_mode`, in Vesk's spelling: does turning this on also\n"
    "reset its heads?\n"
    "\n"
    "`false` is wispen' `Phase`: join the running grid at its current phase.\n"
    "`true` is its `Boundary`: play from the top, which for a multi-lane part\n"
    "with coprime lanes is the one moment they are all aligned. `false` is not\n"
    "free: a skipped node does not run at all, so `false` resumes its head\n"
    "where it stopped rather than where an always-running head would be.\n"
    "Anything whose state is a function of the transport position (`clock`,\n"
    "say) is phase-correct the instant it comes back regardless.";
// Describes the choice as a whole; each of the four states below adds its own text to its
// alternative.
inline constexpr std::string_view kDocLaunchState =
    "What a launch does to its target.\n"
    "\n"
    "The wire form speaks names: a pattern is named, and the name is resolved\n"
    "to a slot number on the control thread before anything crosses a ring.";
inline constexpr std::string_view kDocLaunchState_On = "Unmute — the part comes back.";
inline constexpr std::string_view kDocLaunchState_Off =
    "Mute — the part goes away and stops costing its CPU.";
// Since the outcome depends on the state at firing time, a toggle cannot be replaced by On or Off
// when it is queued.
inline constexpr std::string_view kDocLaunchState_Toggle =
    "Whichever it currently is not, decided **when the launch fires**\n"
    "rather than when it was armed: two toggles armed to the same bar line\n"
    "must not cancel each other out on the way there.";
// The only state that is an object and not a plain string: its single key `Pattern` holds the
// pattern's name.
inline constexpr std::string_view kDocLaunchState_Pattern =
    "Select the named pattern on the target's bank (`SEQBANK`), on the\n"
    "grid line — the launch verb's fourth move.\n"
    "\n"
    "Absolute, like `On` and `Off`, which is why a scene may store it and\n"
    "`Toggle` may not. On a subgrid shell it selects the name on every banked\n"
    "node inside. Orthogonal to the mute, so a scene can bring a part in and\n"
    "switch its pattern on one line.";
// The three target texts that follow describe single-key objects, so the key tells the reader
// which kind of value to expect.
inline constexpr std::string_view kDocLaunchTarget =
    "What a launch is aimed at.\n"
    "\n"
    "Not a subgrid target: a containerized part is a node record whose `owner`\n"
    "names its parent, so one target kind covers both a module and a whole\n"
    "part, and the compiler adds the membership the plan needs to skip every\n"
    "node inside the shell.";
inline constexpr std::string_view kDocLaunchTarget_Node =
    "A node — which is also how a whole containerized part is named.";
// Still listed in the schema because the reader and writer both handle this variant; dropping it
// from one place alone would make them disagree.
inline constexpr std::string_view kDocLaunchTarget_Tag =
    "Reserved, consumed by nothing.\n"
    "\n"
    "Gesture tags live on the control thread's deck while a launch lands on\n"
    "an audio-thread grid line, and nodes carry no tags: the named group a\n"
    "node tag would buy is exactly what a scene is. It remains so that old\n"
    "wire data still parses; a scene refuses to store one.";
// The payload is the scene's name, a plain string like that of a tag, so only the key tells the
// two apart.
inline constexpr std::string_view kDocLaunchTarget_Scene =
    "A [`Scene`] in this document, by name: firing it fires every action\n"
    "the scene holds, each landing on **this launch's** grid — one grid\n"
    "line for the whole scene.\n"
    "\n"
    "A scene's own per-action quantize (the staggered scene) is reached by\n"
    "firing it by name instead (`fire_scene` with no override).";

}  // namespace vesk::docs
