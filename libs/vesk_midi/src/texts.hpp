/*
 * Holds message templates as compile-time views of string literals, so they need no setup, can be
 * shared by several source files and never dangle. Arguments fill the "{}" marks from left to
 * right, which makes their number and order part of each constant's contract: rewording a sentence
 * so that two marks swap places means changing its callers as well. The active-set tests compare
 * several finished sentences word for word, so a change of punctuation shows up there too.
 */
#pragma once
// The fixed sentences of controller resolution, OSC firing, OSC learning, the bindings overview and
// the binding set in force, in one place. Each refusal of a row is prefixed by the row's label and
// ": " where it is used; "{}" marks an argument, and a quoted argument is written with
// `dorvek::serial::debug_str`.

#include <string_view>

namespace vesk::midi::text {

// ---- MIDI rows ----
inline constexpr std::string_view kNotMidiSourceLong =
    "{}: {} is not a MIDI source (0..=127 are CCs, 128 = pitch bend, 129 = aftertouch)";
// Takes the same two arguments as the long form, label then number, but leaves out the list of
// valid sources.
inline constexpr std::string_view kNotMidiSource = "{}: {} is not a MIDI source";
inline constexpr std::string_view kNoNode = "{}: no node {} in this patch";
// Names may repeat within a patch, so the way out offered is the id.
inline constexpr std::string_view kAmbiguous = "{}: more than one block is named {} — use the id";
// The fourth argument is the list of valid params already joined into one text.
inline constexpr std::string_view kNoParam = "{}: {} has no param {} (its params: {})";
inline constexpr std::string_view kStructural =
    "{}'s {} is a setting, not a performance control — it changes what gets compiled, so no controller "
    "can move it";
// A phrase without marks, not a sentence, so it can stand inside another text.
inline constexpr std::string_view kThatControl = "that control";
inline constexpr std::string_view kNotGrid = "{}: {} is not a grid";
inline constexpr std::string_view kNeverFires = "{}: a launch on that grid could never fire";
inline constexpr std::string_view kNodeOrScene = "{}: a launch row names a node or a scene";
inline constexpr std::string_view kNoScene = "{}: no scene {} in this patch";
// Differs from kNoScene in that the scene was found but has nothing to launch.
inline constexpr std::string_view kEmptyScene = "{}: scene {} holds no live actions — re-capture it";
inline constexpr std::string_view kNoPattern = "{}: no pattern {} on that block";
inline constexpr std::string_view kNoSteps = "{}: {} ({}) draws no step pattern to randomize";
inline constexpr std::string_view kNoArray = "{}: {} has no array {} (its arrays: {})";

// ---- OSC rows ----
inline constexpr std::string_view kOneTarget =
    "{}: a row names exactly one target — node+control, macro, transport, launch, randomize, or take";
// Meant for equal ends: [0.5, 0.5] would send every incoming value to the same place.
inline constexpr std::string_view kNoWidth = "{}: range [{}, {}] has no width";
// Node and control count as one target together, so a row with just one of them is incomplete
// rather than doubly aimed.
inline constexpr std::string_view kNeedsBoth = "{}: a knob row needs both node and control";
// The two marks differ by one: first the highest slot counted from 0, then the highest macro
// number counted from 1. With eight macros they would be 7 and 8.
inline constexpr std::string_view kMacroSlotRule =
    "macro slots are 0-{} (slot 0 is \"Macro 1\", the same as set_macro); midi.toml counts them `macro = 1`…`{}`";
inline constexpr std::string_view kNotTransport = "{} is not a transport target (play, stop, toggle, tempo)";
// An incoming 120.0 means 120 BPM, so there is no 0-to-1 sweep for a range to reshape.
inline constexpr std::string_view kTempoNatural =
    "{}: tempo is natural units — the float is the BPM, so range and invert do not apply";
inline constexpr std::string_view kTakePress = "{}: a take row fires on a press — range and invert do not apply";

// ---- The bindings overview ----
inline constexpr std::string_view kNothingBound = "nothing is bound as {}";
// The marks are the source, the number of targets and the joined list to choose from.
inline constexpr std::string_view kDrivesMany = "{} drives {} targets — name one: {}";
// For typed input, where the two special sources go by name; kNotMidiSourceGiven is for numbers,
// where they are 128 and 129.
inline constexpr std::string_view kNotMidiSourceTyped =
    "{} is not a MIDI source — a CC number 0–127, pitch_bend or aftertouch";
inline constexpr std::string_view kNotMidiSourceGiven =
    "{} is not a MIDI source — a CC number 0–127, 128 = pitch bend, 129 = aftertouch";
inline constexpr std::string_view kCantBindOsc = "can't bind OSC: {}";
inline constexpr std::string_view kMidiHasNoAddress = "{} is a MIDI row — its source is the controller, not an address";
inline constexpr std::string_view kUnchanged = "{} is unchanged";
// The third mark is the shared target; in kMovedSharing, which starts the same way, it is a count.
inline constexpr std::string_view kMovedMerged = "{} → {}, merged with the row already driving {}";
inline constexpr std::string_view kMovedSharing = "{} → {}, which now drives {} targets";
inline constexpr std::string_view kOscHasNoController = "{} is an OSC row — its source is the address, not a controller";
inline constexpr std::string_view kNoController = "{} has no controller to move";
inline constexpr std::string_view kSourceTaken = "{} already drives {} — unbind it first, or pick another controller";
inline constexpr std::string_view kMidiHasScale = "{} is a MIDI row — a MIDI row is shaped by its scale";
inline constexpr std::string_view kPressHasNoRange = "{} fires on a press — only knob and macro rows have a range";
inline constexpr std::string_view kSweepsRange = "{} sweeps {} – {}";
// The lower bound is excluded and the upper included: 0 % is refused, 100 % accepted.
inline constexpr std::string_view kScaleBounds = "{}: scale must be above 0 % and at most 100 %, not {}";
inline constexpr std::string_view kSweepsScale = "{} sweeps {} % of its knob";
inline constexpr std::string_view kNoScale = "{} has no scale — only a MIDI knob row does";

// ---- The binding set in force ----
inline constexpr std::string_view kNotOnMachine = "bindings {} not on this machine — using the default set";
// The first mark is the file's full path, not the set's name; the second is the reader's reason.
inline constexpr std::string_view kInvalidSet = "{} is not a valid binding set: {}";
inline constexpr std::string_view kSaved = "saved bindings {} — {} row(s)";
// The first count is of knob rows left after the drop: four with one stale reads "3 row(s), 1
// stale row(s) dropped", and a launch row in the set isn't counted. With nothing dropped, kSaved
// is used.
inline constexpr std::string_view kSavedDropped = "saved bindings {} — {} row(s), {} stale row(s) dropped";
// Also the answer when a named set is in force or the patch has no id, even though a patch may be
// open.
inline constexpr std::string_view kNoPatchToKeep = "no patch is open to keep a binding for";
inline constexpr std::string_view kKept = "Kept {} for this patch";
// Zero is an ordinary result: clearing a second time reports 0 rather than failing.
inline constexpr std::string_view kCleared = "Cleared {} binding(s) from other patches";
// Has no marks because it is shown as it stands, as the reason an unscoped row is dangling.
inline constexpr std::string_view kMadeElsewhere = "made in another patch, before bindings were kept per patch";

// ---- OSC learning ----
inline constexpr std::string_view kTypeAddress = "type an OSC address — it starts with /";
// Covers a lone "/", which passes the leading-slash rule but names nothing.
inline constexpr std::string_view kAddressEmpty = "an OSC address names something after the /";

}  // namespace vesk::midi::text
