// The graph records: each declared once, its writer and schema following from the declaration.

#include "reply_schema.hpp"
#include "vesk_api/replies/graph.hpp"

namespace vesk::api {
namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Maps the structs that describe a patch to reply objects, from the whole graph down to single
// ports, and adds the reply for a newly added node. GraphView is the top: its nodes carry their
// own ports, knob values, arrays and note lanes, while edges and silence findings sit in separate
// lists and refer back to nodes, so a reader joins the lists. These records carry what is placed
// and authored; ranges and length bounds are in the module catalogue records. Latency has one
// shape, used for a node and for the patch as a whole.
constexpr auto kLatencyView = record<LatencyView>(
    "LatencyView",
    "How far behind something runs. Latency is the longest path from an input to an output with "
    "the feedback edges removed, so a delay inside a feedback loop adds repeats rather than "
    "lateness and reads as zero here. It is reported and never compensated: nothing rewrites the "
    "patch to hide it.",
    field("frames", &LatencyView::frames, "Frames of delay — the unit the plugin reports to its host."),
    field("ms", &LatencyView::ms, "The same number as a person reads it, at the patch's sample rate."));

// `id` and `summed` have no counterpart in ModulePort, because they depend on a placed node and on
// what is cabled to it. Absence has two readings here: a port with no `channels` is either a
// stereo port or a port of a shell, and the port alone does not say which. The same holds for a
// missing `signal`.
constexpr auto kPortView = record<PortView>(
    "PortView", "",
    field("id", &PortView::id, "Stable port id, `\"index:generation\"`."),
    field("name", &PortView::name),
    field("dir", &PortView::dir, "\"input\" or \"output\"."),
    field("knob", &PortView::knob,
          "The knob this input port carries, if any: `connect` into it to modulate that knob around "
          "its authored value."),
    field("signal", &PortView::signal,
          "The port's declared signal type: \"audio\", \"control\", \"phase\", \"pitch\" or \"gate\". "
          "Absent on a port that declares none, and on every port of a shell (a subgrid or the root)."),
    field("channels", &PortView::channels,
          "The port's declared channel count when it is not the usual stereo pair (in practice 1). "
          "Absent means 2, or a shell."),
    defaulted("switches_mode", &PortView::switches_mode,
              "A mode inlet: a cable here changes what the block does rather than what it hears, "
              "so reading the graph shows whether an existing cable has already switched a block "
              "over, and which sockets would. Omitted when false, and on every port of a shell."),
    defaulted("summed", &PortView::summed,
              "The voices are summed at this input: a per-voice signal meets a node that hears the "
              "mix (a `delay`, a `limiter`, a root `audio_out`), so the node reads every voice at "
              "once and feeds one signal. Omitted when false; only `get_graph` reports it."));

// Only the current setting is given, so limits, taper and unit have to be looked up in the
// ModuleParam with the same control. For a selector with min 0 and labels sine and saw, the value
// 1 comes with the label saw.
constexpr auto kParamView = record<ParamView>(
    "ParamView", "",
    field("control", &ParamView::control),
    field("name", &ParamView::name),
    field("value", &ParamView::value),
    field("label", &ParamView::label, "The variant name this value selects, for a labelled enum param."));

// The sample command is plain text that the compiler cannot check, so a change to the shape of
// `SetArray` has to be copied here by hand. The \n marks keep the JSON on lines of its own. The
// other string pieces join with nothing between them, which is why each ends in a space where a
// word follows.
constexpr auto kArrayView = record<ArrayView>(
    "ArrayView",
    "One node's authored contents for an array-valued control: a sequencer lane's pattern, what "
    "the step editor draws and drags. Without it an agent could write an array but never read one "
    "back. Write it with `set_array`, or with `apply`'s `SetArray` command, which names the node by "
    "the two halves of its `id` (\"1:0\" is index 1, generation 0) and the `control`:\n"
    "{\"SetArray\": {\"array\": {\"node\": {\"index\": 1, \"generation\": 0}, \"control\": 2}, "
    "\"values\": [0.0, 0.25, 0.5]}}\n"
    "The declaration (length bounds, value range) is the `ModuleArray` that `list_modules` lists.",
    field("control", &ArrayView::control),
    field("name", &ArrayView::name),
    field("values", &ArrayView::values));

// In the sample, resolution 16 splits the cycle into 16 ticks, so a note at 0 with len 4 covers
// ticks 0 to 3, a quarter of the cycle (4 / 16), and pitch 0.0 is A4. Clients send the lane back
// as they read it, so its shape has to change together with the input of `set_notes`.
constexpr auto kNotesView = record<NotesView>(
    "NotesView",
    "One node's authored note lane: the score a `note_seq` plays and the cycle it loops on, the "
    "read side of `set_notes`. A score is document data exactly as a step pattern is. `lane` has "
    "the shape `set_notes` takes, so reading, changing one number and writing back needs no "
    "conversion: {\"resolution\": 16, \"notes\": [{\"at\": 0, \"len\": 4, \"pitch\": 0.0}]}. The "
    "declaration behind it (resolution bounds, pitch window) is the `ModuleArray` of kind \"notes\".",
    field("control", &NotesView::control),
    field("name", &NotesView::name),
    field("lane", &NotesView::lane, "The score and its cycle, in `set_notes`' own shape."));

// The node names stand beside the node references so that a cable can be read without searching
// the node list. The amount scales what passes: a sample of 0.8 into a plain input through an
// amount of -0.5 arrives as -0.4. An amount of 0.0 leaves the cable in the graph, so a muted edge
// is still listed.
constexpr auto kEdgeView = record<EdgeView>(
    "EdgeView", "",
    field("from_node", &EdgeView::from_node),
    field("from_node_name", &EdgeView::from_node_name),
    field("from_port", &EdgeView::from_port),
    field("to_node", &EdgeView::to_node),
    field("to_node_name", &EdgeView::to_node_name),
    field("to_port", &EdgeView::to_port),
    field("amount", &EdgeView::amount,
          "Per-cable amount: 1.0 full, 0.0 muted, negative inverted. The modulation depth on a "
          "knob-carrying input, the gain on a plain one."));

// A row does not always mean silence. A "voice_budget" finding, say a `clip` that wants 8 voices
// and gets 4, is about a block that still has voices to play, so a client has to branch on `kind`
// and not take a non-empty list as a silent patch. `port` has to be treated as optional, since
// some findings concern a whole node.
constexpr auto kSilenceView = record<SilenceView>(
    "SilenceView",
    "One reason the patch can only be silent, or one note block the voice budget clamps. It rides "
    "the graph read because an agent that has the graph cannot see from nodes and edges alone that "
    "a `vca` with no `cv` or an `adsr_env` with no `gate` emits nothing.",
    field("kind", &SilenceView::kind,
          "Which finding: \"dead_signal_path\" (this node can only emit zero), \"silent_patch\" "
          "(nothing live reaches `audio_out`), \"voice_set_never_plays\" (a player with no clock "
          "cabled, so the blocks on its voices are silent), \"sample_missing\" (a file this machine "
          "failed to read) or \"voice_budget\" (a keyboard, `note_seq` or `clip` asking for more "
          "voices than the budget gives it)."),
    field("node", &SilenceView::node, "The node to fix, `\"index:generation\"`."),
    field("node_name", &SilenceView::node_name),
    field("port", &SilenceView::port, "The input port that reads zero, where the finding names one."),
    field("message", &SilenceView::message,
          "The same sentence a human sees in the editor's status bar."));

// The latency is a sum along one path, not over all inputs: a module that adds 64 frames behind
// two paths of 32 and 128 frames reports 64 + 128 = 192 frames, which at 48 kHz is 4 ms. `owner`
// follows from the cables, not from a setting on the node, so recabling can change it: once a
// second terminal also reaches the block, the member is absent and the block runs once.
constexpr auto kNodeView = record<NodeView>(
    "NodeView", "",
    field("id", &NodeView::id, "Stable node id, `\"index:generation\"` — what the other methods accept."),
    field("kind", &NodeView::kind),
    field("name", &NodeView::name),
    field("x", &NodeView::x),
    field("y", &NodeView::y),
    field("ports", &NodeView::ports),
    field("params", &NodeView::params),
    defaulted("arrays", &NodeView::arrays,
              "Authored array-valued controls; absent for the modules that declare none."),
    defaulted("notes", &NodeView::notes,
              "Authored note lanes, the scores this node plays; absent for every module but the "
              "note sequencer family."),
    field("latency", &NodeView::latency,
          "How far behind this module runs: its own contribution plus the worst path reaching it. "
          "Absent when it is not behind at all. On a subgrid it is what comes out of the subgrid, "
          "so a part reads like the module it stands for."),
    field("sample_changed", &NodeView::sample_changed,
          "Present when this sampler's file is not the audio the patch was saved with: the "
          "sentence the status line shows, with the two lengths (kick.wav changed since this patch "
          "was saved (1.20 s → 0.80 s)), and for a warped block what to do about it. The audio "
          "plays either way; slices and markers are fractions of the file's length, so what "
          "changed is what they mean."),
    field("owner", &NodeView::owner,
          "Which terminal owns this block's voices: the id of the `keyboard` or `note_seq` whose "
          "cable reaches it, so the block runs once per voice of that terminal (a terminal owns "
          "itself). Absent on a block that runs once for the whole patch, including one that two "
          "terminals meet at. Only `get_graph` reports it."));

// Position and name both matter in the port lists. With two root outputs named "out 1" and "cue",
// the first is port 0 and is what `render_audio` writes, while "cue" is port 1 and is reached
// through a device binding. Since that binding goes by name, renaming an `audio_out` also changes
// the name a binding has to match.
constexpr auto kGraphView = record<GraphView>(
    "GraphView", "",
    field("nodes", &GraphView::nodes),
    field("edges", &GraphView::edges),
    defaulted("silence", &GraphView::silence,
              "Why the patch can make no sound, if it can't, and which note blocks the voice budget "
              "clamps; an empty list is the normal case."),
    defaulted("outputs", &GraphView::outputs,
              "The patch's output ports, one per root `audio_out`, in port order (\"out 1\", "
              "\"cue\"). Port 0 is what every shell plays and what `render_audio` writes; the "
              "application binds each to a device channel pair by this name. Renaming the "
              "`audio_out` renames the port."),
    defaulted("inputs", &GraphView::inputs,
              "The patch's input ports, one per root `audio_in`, in port order (\"in 1\"): what a "
              "host or device feeds. Where nothing feeds a port, that `audio_in` reads silence."),
    field("latency", &GraphView::latency,
          "How far behind the whole patch runs: the latency at `audio_out`, the number a plug-in "
          "host is told. Absent when the patch is not behind at all."));

// The cable runs from the companion to the added node, and its far end has no node id here because
// the enclosing NodeAdded already gives it. For an added `vca`, `kind` is `adsr_env` and `to_port`
// is `cv`.
constexpr auto kCompanionAdded = record<CompanionAdded>(
    "CompanionAdded", "A module an `add_node` brought along, and where it was cabled.",
    field("id", &CompanionAdded::id, "Stable node id, `\"index:generation\"`."),
    field("name", &CompanionAdded::name),
    field("kind", &CompanionAdded::kind),
    field("from_port", &CompanionAdded::from_port, "The companion's output port the cable leaves from."),
    field("to_port", &CompanionAdded::to_port, "The input port on the added node it feeds."),
    field("amount", &CompanionAdded::amount,
          "The cable's amount: modulation depth into a knob-carrying input, gain into a plain one."));

// The ports come back with the new node so that a caller can connect it without reading the graph
// again. A caller with its own envelope for a `vca` should pass `with_companion` as false or take
// the companion's cable out, since otherwise `cv` receives both sources added together.
constexpr auto kNodeAdded = record<NodeAdded>(
    "NodeAdded", "",
    field("id", &NodeAdded::id, "Stable node id, `\"index:generation\"` — pass this to the other methods."),
    field("name", &NodeAdded::name),
    field("ports", &NodeAdded::ports),
    defaulted("companions", &NodeAdded::companions,
              "Modules that arrived cabled to this one because the bare module cannot be judged at "
              "all (one pair: a `vca`'s `adsr_env` into its `cv`). Empty for every other kind, and "
              "always when `with_companion` is false. They are already wired, so a second source "
              "patched into the same input sums with them."));

}  // namespace
}  // namespace vesk::api

// These lines bind each struct to its table and have to stay in this source file, because the
// tables are local to it. LatencyView and PortView come before NodeView, and NodeView before
// GraphView, so a new nested record belongs above the one that holds it.
VESK_API_REPLY_RECORD(LatencyView, vesk::api::kLatencyView)
VESK_API_REPLY_RECORD(PortView, vesk::api::kPortView)
VESK_API_REPLY_RECORD(ParamView, vesk::api::kParamView)
VESK_API_REPLY_RECORD(ArrayView, vesk::api::kArrayView)
VESK_API_REPLY_RECORD(NotesView, vesk::api::kNotesView)
VESK_API_REPLY_RECORD(EdgeView, vesk::api::kEdgeView)
VESK_API_REPLY_RECORD(SilenceView, vesk::api::kSilenceView)
VESK_API_REPLY_RECORD(NodeView, vesk::api::kNodeView)
VESK_API_REPLY_RECORD(GraphView, vesk::api::kGraphView)
VESK_API_REPLY_RECORD(CompanionAdded, vesk::api::kCompanionAdded)
VESK_API_REPLY_RECORD(NodeAdded, vesk::api::kNodeAdded)
