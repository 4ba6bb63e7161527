#pragma once
// The fixed sentences of controller resolution, OSC firing and OSC learning, in one place. Each
// refusal is prefixed by the row's label and ": " where it is used; "{}" marks an argument, and a
// quoted argument is written with `dorvek::serial::debug_str`.

#include <string_view>

namespace vesk::midi::text {

// ---- MIDI rows ----
inline constexpr std::string_view kNotMidiSourceLong =
    "{}: {} is not a MIDI source (0..=127 are CCs, 128 = pitch bend, 129 = aftertouch)";
inline constexpr std::string_view kNotMidiSource = "{}: {} is not a MIDI source";
inline constexpr std::string_view kNoNode = "{}: no node {} in this patch";
inline constexpr std::string_view kAmbiguous = "{}: more than one block is named {} — use the id";
inline constexpr std::string_view kNoParam = "{}: {} has no param {} (its params: {})";
inline constexpr std::string_view kStructural =
    "{}'s {} is a setting, not a performance control — it changes what gets compiled, so no controller "
    "can move it";
inline constexpr std::string_view kThatControl = "that control";
inline constexpr std::string_view kNotGrid = "{}: {} is not a grid";
inline constexpr std::string_view kNeverFires = "{}: a launch on that grid could never fire";
inline constexpr std::string_view kNodeOrScene = "{}: a launch row names a node or a scene";
inline constexpr std::string_view kNoScene = "{}: no scene {} in this patch";
inline constexpr std::string_view kEmptyScene = "{}: scene {} holds no live actions — re-capture it";
inline constexpr std::string_view kNoPattern = "{}: no pattern {} on that block";
inline constexpr std::string_view kNoSteps = "{}: {} ({}) draws no step pattern to randomize";
inline constexpr std::string_view kNoArray = "{}: {} has no array {} (its arrays: {})";

// ---- OSC rows ----
inline constexpr std::string_view kOneTarget =
    "{}: a row names exactly one target — node+control, macro, transport, launch, randomize, or take";
inline constexpr std::string_view kNoWidth = "{}: range [{}, {}] has no width";
inline constexpr std::string_view kNeedsBoth = "{}: a knob row needs both node and control";
inline constexpr std::string_view kMacroSlotRule =
    "macro slots are 0-{} (slot 0 is \"Macro 1\", the same as set_macro); midi.toml counts them `macro = 1`…{}";
inline constexpr std::string_view kNotTransport = "{} is not a transport target (play, stop, toggle, tempo)";
inline constexpr std::string_view kTempoNatural =
    "{}: tempo is natural units — the float is the BPM, so range and invert do not apply";
inline constexpr std::string_view kTakePress = "{}: a take row fires on a press — range and invert do not apply";

// ---- OSC learning ----
inline constexpr std::string_view kTypeAddress = "type an OSC address — it starts with /";
inline constexpr std::string_view kAddressEmpty = "an OSC address names something after the /";

}  // namespace vesk::midi::text
