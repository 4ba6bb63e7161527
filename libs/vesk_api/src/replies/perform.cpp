// The performance records: transport, tempo-sync session, launches, scenes, morph, record arm.

#include "reply_schema.hpp"
#include "vesk_api/replies/perform.hpp"

namespace vesk::api {

// Takes the loop as one optional pair, so the two members are set or cleared together and the rule
// that they are present together holds for each call. A pair of 8.0 and 16.0 gives a loop from
// beat 8 up to but not including beat 16; an empty argument also wipes the values of an earlier
// call. The order of the two numbers is the caller's duty.
void TransportView::set_loop(std::optional<std::pair<double, double>> loop) {
  // The explicit std::optional<double> is needed because a plain double and std::nullopt have no
  // common type for the conditional operator.
  loop_start = loop ? std::optional<double>(loop->first) : std::nullopt;
  loop_end = loop ? std::optional<double>(loop->second) : std::nullopt;
}

// Keeps the slot and its readable name in step: both are set or both are emptied. Callers should
// use it instead of assigning either member, or a sweep moved to another macro could still show
// the former name.
void MorphView::set_macro(std::optional<uint32_t> slot) {
  // Tests whether a slot was given, not whether it is nonzero. Slot 0 is a real assignment and
  // takes this branch, becoming "Macro 1".
  if (slot) {
    macro_slot.emplace(*slot);
    macro_name = "Macro " + std::to_string(*slot + 1);
  } else {
    // Clearing both matters when the view already held an assignment: the slot then reads as null,
    // and no name remains to contradict it.
    macro_slot.reset();
    macro_name.reset();
  }
}

namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Shared by the armed launch, scene action and morph pair records, so the id format is described
// in one place. The inner quotes are escaped because they are part of the text.
constexpr const char* kNodeId = "Node id, `\"index:generation\"`.";
// For records whose block is expected to exist. SceneActionView has a text of its own, since its
// node may have been deleted and its name is then empty.
constexpr const char* kBlockName = "The block's display name.";

constexpr auto kTransportView = record<TransportView>(
    "TransportView",
    "The host's own state, as the shell holding the document has it: the clock it plays against "
    "and the eight macros it is turning. Both are the state of a running shell rather than of a "
    "patch (no edit command names them, neither undoes, neither saves with the patch beyond a "
    "starting value), which is why one view answers both `set_transport` and `set_macro`.",
    field("bpm", &TransportView::bpm),
    field("playing", &TransportView::playing),
    field("beats", &TransportView::beats,
          "The musical position in beats, accumulated at each block's own tempo, frozen while "
          "stopped; the grid every launch quantisation is measured against."),
    field("bar_start", &TransportView::bar_start, "Where the current bar began, in beats."),
    field("bar_beats", &TransportView::bar_beats,
          "Beats in a bar (4.0 is 4/4), derived from `time_signature`: the unit every launch grid "
          "and lane length is measured in."),
    field("time_signature", &TransportView::time_signature,
          "The time signature as written, \"n/d\" (4/4, 7/8, 5/4). `bar_beats` is n × 4 / d, so "
          "6/8 and 3/4 are both 3.0 beats and only this member says which of them the bar counts "
          "as."),
    field("bar", &TransportView::bar,
          "Which bar the position is in, zero-based: bar 0 is the one at beat 0, matching the bar "
          "number a CLAP host reports, which is where it comes from under a host."),
    field("beat_in_bar", &TransportView::beat_in_bar,
          "How far into that bar, in the signature's own beat unit and zero-based, from 0.0 up to "
          "but excluding n. A readout counts floor(beat_in_bar) + 1, so 7/8 runs 1 to 7 where "
          "`bar_beats` is only 3.5, and the bar phase is beat_in_bar / n."),
    field("loop_start", &TransportView::loop_start,
          "The host's loop in beats, from `loop_start` up to but excluding `loop_end`, present "
          "only while a host is looping; the two are present together or not at all. Absent is "
          "the normal case: the timeline runs straight (the standalone, an offline render, a host "
          "with its loop off). Present means the position jumps back to `loop_start` on reaching "
          "`loop_end`, so anything scheduled in wall time reads it first."),
    field("loop_end", &TransportView::loop_end),
    field("launch_quantize", &TransportView::launch_quantize,
          "When a mute or unmute takes effect: \"now\" (the default), \"bar\", \"2 bars\", a "
          "division label such as \"1/8\", or \"2×1/8\". Shell state like the camera: not in the "
          "document, not undoable, not journaled, no recompile; the same setting as the mute "
          "picker, so a change here moves the player's control. Everything that mutes lands on "
          "this grid; while `playing` is false a mute takes effect at once."),
    field("macros", &TransportView::macros,
          "The eight host macros, slot 0 first, each 0 to 1: what a `macro_in` block reads, what "
          "the macro row draws beside the clock, and what a plug-in host automates as \"Macro "
          "1..8\". Written with `set_macro`. All zeroes is the resting state, not a sign that "
          "macros are unavailable; a patch whose description speaks of Macro 1 means slot 0."));

// `enabled` is the request and `state` the result; a peer that could not start leaves `enabled`
// true and explains itself in `failure`. The offset corrects what the measurement misses: 12 ms
// measured plus an offset of 30 makes the transport play 42 ms early, and an offset of -10 makes
// that 2. An absent `output_latency_ms` means not measured yet and differs from zero. This record
// is not registered by macro like the others; its serializer and schema are written out at the end
// of the file.
constexpr auto kLinkView = record<LinkView>(
    "LinkView",
    "The standalone transport's tempo-sync session (Ableton Link), as `set_link` reports it. "
    "Shell state like `TransportView`: not document data, not undoable, carried by no patch file; "
    "only the standalone has one (a plug-in's host owns its transport, the headless server plays "
    "none).",
    field("enabled", &LinkView::enabled,
          "Whether the shell is asked to be in the session: the toggle the settings window shows, "
          "kept machine-locally in `config.toml`."),
    field("state", &LinkView::state,
          "What the peer is doing: \"off\", \"searching\" (enabled, no session heard yet) or "
          "\"joined\"."),
    field("peers", &LinkView::peers,
          "Other peers in the session: 0 while searching, and for a founder alone."),
    field("tempo_bpm", &LinkView::tempo_bpm,
          "The session's tempo in beats per minute, present while joined. While joined it is the "
          "shell's tempo too: the two are reconciled continuously, the latest change on either "
          "side winning."),
    field("playing", &LinkView::playing,
          "The session's shared transport state, present once any peer has used start and stop "
          "sync. The shell's transport follows it, and every start while joined lands on the "
          "quantum's grid."),
    field("quantum", &LinkView::quantum, "Beats per quantum: the bar an adopted start is aligned to."),
    field("failure", &LinkView::failure,
          "Why the peer failed to run (the socket error, verbatim), when enabled and not running."),
    defaulted("offset_ms", &LinkView::offset_ms,
              "The link offset in milliseconds (−200 to 200, default 0): latency the system does "
              "not report (a wireless speaker, an external converter) added to the measured "
              "output latency, so the transport plays that much earlier. The same setting the "
              "settings window shows, kept machine-locally."),
    field("output_latency_ms", &LinkView::output_latency_ms,
          "The output latency the audio stream measured, in milliseconds, already compensated: "
          "the transport renders the session's beat at the moment the buffer reaches the speaker. "
          "Absent before any audio has run."),
    defaulted("patch_latency_ms", &LinkView::patch_latency_ms,
              "The running patch's own latency in milliseconds, also compensated."),
    field("lock_error_ms", &LinkView::lock_error_ms,
          "How far the transport sits from the session's beat at the speaker, in milliseconds "
          "(positive: ahead); present while joined and playing."));

// Look at `pattern` first. When it is present the entry is a pattern switch and `muted` carries no
// information; when it is absent `muted` gives the destination, so false there means a part about
// to come in.
constexpr auto kArmedLaunchView = record<ArmedLaunchView>(
    "ArmedLaunchView", "One launch in flight: which block, and where it is going.",
    field("node", &ArmedLaunchView::node, kNodeId), field("name", &ArmedLaunchView::name, kBlockName),
    field("muted", &ArmedLaunchView::muted,
          "The state it is travelling to: true is on its way out. Always false, and meaningless, "
          "for a pattern launch."),
    field("pattern", &ArmedLaunchView::pattern,
          "For a pattern launch: the name of the pattern it is travelling to."));

// A mute called in mid-bar with a grid of "bar" first shows up in `armed` with its `muted` true,
// while the block is still missing from the `muted` list; at the bar line it leaves the first and
// joins the second. A client that reads only `muted` would believe that the call did nothing. The
// order of `armed` depends on whether an editor is live, so its first entry is not necessarily the
// next to land.
constexpr auto kLaunchesView = record<LaunchesView>(
    "LaunchesView",
    "The session's launch state, both halves: what is armed and waiting for a grid line, and what "
    "is muted now. They travel together because a quantised launch is invisible without them: "
    "between the call and the bar line the part is still sounding, and the honest picture is that "
    "it is not muted yet and is armed to go off on the next bar.",
    field("armed", &LaunchesView::armed,
          "Launches armed and not yet landed: with a live editor its pending mutes by node id, "
          "then its pending pattern switches by node id; without one, oldest first."),
    field("muted", &LaunchesView::muted,
          "Blocks muted now as the running session has it: the live launch overlay where a launch "
          "has acted, the document's authored flag everywhere else."),
    field("launch_quantize", &LaunchesView::launch_quantize,
          "The grid a launch without an explicit `quantize` lands on: the session's launch "
          "quantisation, the value `set_transport` writes and the mute picker draws."),
    defaulted("patterns", &LaunchesView::patterns,
              "Banked blocks whose session pattern selection differs from the document's: the "
              "overlay's pattern half, beside `muted`."));

// The node id stays in the action after its block is deleted, so an empty `name` is the sign that
// the action will do nothing. A stored scene keeps definite states, which makes firing it twice
// ask for the same result; a toggle would undo itself the second time.
constexpr auto kSceneActionView = record<SceneActionView>(
    "SceneActionView", "One stored scene action, read back.",
    field("node", &SceneActionView::node, kNodeId),
    field("name", &SceneActionView::name,
          "The block's display name; empty if the node was deleted (the action is then dropped at "
          "fire time, and the reply says so)."),
    field("state", &SceneActionView::state,
          "\"on\", \"off\" or \"pattern\" (then `pattern` names which); a toggle, which a stored "
          "scene never holds, reads \"toggle\"."),
    field("pattern", &SceneActionView::pattern, "For a pattern action: the pattern's name."),
    field("quantize", &SceneActionView::quantize,
          "The grid this action lands on, spelled as launches are (\"now\", \"bar\", \"2 bars\", "
          "...)."),
    field("from_top", &SceneActionView::from_top, "Whether coming on also rewinds the part's heads."));

// The order of `actions` has to be preserved by anyone who copies or edits the list, as it is the
// order of firing. `active` is worked out from the session and is not a record of which scene
// fired last: a scene can turn active through hand mutes alone, and several scenes with matching
// actions can be active at once.
constexpr auto kSceneView = record<SceneView>(
    "SceneView", "One scene: its name, whether the session matches it now, and what firing it does.",
    field("name", &SceneView::name),
    field("active", &SceneView::active,
          "Whether every action matches the session's effective mute state now; an exact match: "
          "one diverging hand mute makes it false."),
    field("actions", &SceneView::actions, "The actions, in fire order."));

// Position carries meaning: sorting or filtering the list would shift which scene each chip and
// number key stands for. The third chip is index 2.
constexpr auto kScenesView = record<ScenesView>(
    "ScenesView",
    "What `scenes` and `scene` answer: the patch's scene list in strip order; chip 1 is index 0, "
    "which is also what key 1 fires.",
    field("scenes", &ScenesView::scenes, "Every scene in the document, in authored order."));

// Holds knob values, while the members of the same names in the morph record are counts of
// captured knobs. Both ends are always present here, since a knob enters the list only when each
// end captured it and the values differ.
constexpr auto kMorphPairView = record<MorphPairView>(
    "MorphPairView", "One differing captured pair: the knob and its two end values.",
    field("node", &MorphPairView::node, kNodeId), field("name", &MorphPairView::name, kBlockName),
    field("knob", &MorphPairView::knob, "The knob's name."),
    field("a", &MorphPairView::a, "The value at macro 0."),
    field("b", &MorphPairView::b, "The value at macro 1."));

// The counts and the list need not agree. If both ends captured 12 knobs and 3 of them differ,
// both counts are 12 and `pairs` has 3 entries, fewer if one of those knobs has left the patch. A
// null count means that the end still has to be captured, which is not the same as a capture of
// zero knobs. The slot and its name come from set_macro, so they appear and vanish together.
constexpr auto kMorphView = record<MorphView>(
    "MorphView", "What `morph` answers: both ends, the assignment, and the pairs a sweep will move.",
    defaulted("a", &MorphView::a, "How many knobs end A captured; null if it was never captured."),
    defaulted("b", &MorphView::b, "How many knobs end B captured; null if it was never captured."),
    defaulted("macro_slot", &MorphView::macro_slot,
              "Which macro the sweep rides, 0 to 7 (slot 0 is \"Macro 1\"), the numbering "
              "`set_macro`, `morph` and `osc` share; null while unassigned."),
    field("macro_name", &MorphView::macro_name,
          "That macro as a player names it (\"Macro 3\" for slot 2)."),
    field("pairs", &MorphView::pairs,
          "The knobs a sweep moves: captured in both ends with differing values and still present "
          "in the patch. Pairs whose two values are equal are left out: they write nothing, so a "
          "hand tweak after the captures survives the sweep."));

// `phase` says which counter to read: `beats_until_start` while counting in, `bar` while
// recording. The first runs down and ends at 1, the second runs up from 1, so neither shows a
// zero. Unlike the transport's `bar`, which is zero-based and follows the song position, this one
// counts from the start of the take. Without `length_bars` there is no end to count towards.
constexpr auto kRunningTakeView = record<RunningTakeView>(
    "RunningTakeView",
    "A running take, as `take` with action get reads it back: the armed, counting-in or recording "
    "state the person sees on the block.",
    field("destination", &RunningTakeView::destination,
          "Where the take lands, in the arm's own words: the block's name, \"<keyboard> → a new "
          "clip\", or \"a new curve block\"."),
    field("phase", &RunningTakeView::phase,
          "\"count_in\" (armed, the grid line has not arrived) or \"recording\"."),
    field("beats_until_start", &RunningTakeView::beats_until_start,
          "During \"count_in\": whole beats until recording starts, never 0."),
    field("bar", &RunningTakeView::bar, "During \"recording\": the bar being played, counted from 1."),
    field("length_bars", &RunningTakeView::length_bars,
          "The take's fixed length in bars; absent for a take that punches out (`take` with action "
          "stop, or the person's stop shortcut)."));

// `quantize` with `count` sets the wait before the take: "bar" with a count of 2 waits for two
// bars, "1/4" with 3 for three quarter notes. `div` acts at the other end, on the notes once the
// take is over, so the two divisions are independent. A reply to action set leaves out `running`
// whatever the state, so only a reply to action get can show that nothing is armed.
constexpr auto kRecordArmView = record<RecordArmView>(
    "RecordArmView",
    "What the record key will arm with: the application's record-arm setting, the three choices "
    "the arm control draws beside the transport readout. Shell state, not the document's: nothing "
    "here saves with a patch, undoes or recompiles. It is the setting the person at the keyboard "
    "sees, so `take` with action set moves their control and `take` with action get reads what "
    "they chose.",
    field("quantize", &RecordArmView::quantize,
          "When the take starts: \"bar\", \"immediate\", or a division label such as \"1/4\"; the "
          "vocabulary the `quantize` of `take` with action arm takes."),
    field("count", &RecordArmView::count, "How many of those to wait; always 1 for \"immediate\"."),
    field("div", &RecordArmView::div,
          "The division label the performance is quantised onto once the take is over, one step "
          "per pulse of it."),
    field("length_bars", &RecordArmView::length_bars,
          "Stop automatically after this many bars; absent for a punch-out on the second press of "
          "the record key (the default)."),
    field("running", &RecordArmView::running,
          "The take running now, if one is: the state the target block shows on screen (counting "
          "in, or recording bar N). Absent when nothing is armed, and on replies to action set."));

}  // namespace
}  // namespace vesk::api

// Every record constant above is registered here except kLinkView, whose specializations are
// written by hand below. Adding a line for LinkView as well would define the same members twice.
// The macro is the unscoped form, as these types live directly in vesk::api.
VESK_API_REPLY_RECORD(TransportView, vesk::api::kTransportView)
VESK_API_REPLY_RECORD(ArmedLaunchView, vesk::api::kArmedLaunchView)
VESK_API_REPLY_RECORD(LaunchesView, vesk::api::kLaunchesView)
VESK_API_REPLY_RECORD(SceneActionView, vesk::api::kSceneActionView)
VESK_API_REPLY_RECORD(SceneView, vesk::api::kSceneView)
VESK_API_REPLY_RECORD(ScenesView, vesk::api::kScenesView)
VESK_API_REPLY_RECORD(MorphPairView, vesk::api::kMorphPairView)
VESK_API_REPLY_RECORD(MorphView, vesk::api::kMorphView)
VESK_API_REPLY_RECORD(RunningTakeView, vesk::api::kRunningTakeView)
VESK_API_REPLY_RECORD(RecordArmView, vesk::api::kRecordArmView)

// The two offsets are always written and default to 0.0 in the schema.
namespace dorvek::serial {
// Defined without `template<>` because LinkView already has an explicit specialization, whose
// members are defined like those of an ordinary class. The writer and the schema builder below
// both work from kLinkView, so a field added to that constant reaches the payload and the schema
// together.
void Serial<vesk::api::LinkView>::write(Writer& w, const vesk::api::LinkView& v) {
  vesk::api::write_reply(w, vesk::api::kLinkView, v);
}
// Repeats the name given as the first argument of kLinkView; the two are separate literals, so a
// rename has to change both.
std::string Schema<vesk::api::LinkView>::name() { return "LinkView"; }
// Uses the prefix `vesk_api`, which is not the C++ namespace `vesk::api`. It is a plain string, so
// no compiler check ties it to the type.
std::string Schema<vesk::api::LinkView>::id() { return "vesk_api::LinkView"; }
nlohmann::json Schema<vesk::api::LinkView>::build(SchemaGen& g) {
  // Starts from the generated schema and then only adds to it, so names, types and descriptions
  // are not stated a second time.
  nlohmann::json s = record_schema(g, vesk::api::kLinkView);
  // The keys must match the field names in kLinkView exactly. The json operator[] creates a
  // missing key instead of failing, so after a rename in one place this loop would quietly add a
  // property that the payload never has. The value is 0.0 and not 0, which keeps it a
  // floating-point number in the schema.
  for (const char* k : {"offset_ms", "patch_latency_ms"}) s["properties"][k]["default"] = 0.0;
  return s;
}
}  // namespace dorvek::serial
