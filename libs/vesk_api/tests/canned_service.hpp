/*
 * Builds fixed replies in two steps: `sample<T>` holds one value for a reply type, and `canned<I>`
 * picks the value for a tool. The general `canned` looks at the reply type alone; the take,
 * gesture, midi and list_library specializations read the arguments first, since their replies
 * come in several forms. `CannedService` declares an operation for each entry of the tool table
 * and keeps the call log, the pending error and the spoil flag behind one mutex. A test sets an
 * error or a spoiled text before the call it should affect, and reads the log after it.
 */
#pragma once
// A service that answers every operation with a canned reply of its type (texts name the tool),
// notes each call with its arguments, and fails the next call with a set error. The canned records
// fill every field that can be left out, so their replies show every key. The operations compile
// once, in vesk_api_testkit (testkit/canned_service.cpp).

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/api.hpp"
#include "vesk_api/dispatch.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/request.hpp"

namespace vesk_api_canned {

using dorvek::api::ApiError;
using vesk::api::Done;
using vesk::api::Params;
using vesk::api::ToolId;
using vesk::api::VeskRequest;
namespace va = vesk::api;

// The bare form sets just id, name and direction; the full form replaces the whole record, id
// included, so 3:1 and 3:2 can stand side by side in one node.
inline va::PortView sample_port(bool full) {
  va::PortView p{.id = "3:1", .name = "out", .dir = "output"};
  if (full) {
    p = {.id = "3:2", .name = "cutoff", .dir = "input", .knob = "cutoff", .signal = "control",
         .channels = uint8_t(1), .switches_mode = true, .summed = true};
  }
  return p;
}

// The full node grows out of the bare one: it keeps port 3:1 and the freq param, then appends a
// second of each. Controls run 0 to 3 across params, arrays and notes, so each number names one
// control of the node.
inline va::NodeView sample_node(bool full) {
  va::NodeView n{.id = "3:0", .kind = "sine_osc", .name = "osc", .x = 2, .y = 0.1f,
                 .ports = {sample_port(false)}, .params = {{.control = 0, .name = "freq", .value = 440}}};
  if (full) {
    n.ports.push_back(sample_port(true));
    n.params.push_back({.control = 1, .name = "shape", .value = 2, .label = "saw"});
    n.arrays = {{.control = 2, .name = "steps", .values = {0, 0.25f, 0.5f}}};
    vesk::NoteLane lane;
    lane.resolution = 16;
    n.notes = {{.control = 3, .name = "notes", .lane = lane}};
    n.latency = va::LatencyView{64, 1.3333334f};
    n.sample_changed = "kick.wav changed since this patch was saved (1.20 s \u2192 0.80 s)";
    n.owner = "5:0";
  }
  return n;
}

// Holds the bare and the full node together, so one graph reply shows the optional node keys both
// absent and present. Both carry id 3:0, so pick them by position. The edge to 4:0 and the silence
// at 6:0 point outside the node list: this graph is for writing out, not for walking.
inline va::GraphView sample_graph() {
  va::GraphView g;
  g.nodes = {sample_node(false), sample_node(true)};
  g.edges = {{.from_node = "3:0", .from_node_name = "osc", .from_port = "out", .to_node = "4:0",
              .to_node_name = "out", .to_port = "in", .amount = 0.5f}};
  g.silence = {{.kind = "dead_signal_path", .node = "6:0", .node_name = "vca", .port = "cv",
                .message = "vca 6:0 has nothing on cv"}};
  g.outputs = {"out 1"};
  g.inputs = {"in 1"};
  g.latency = va::LatencyView{64, 1.3333334f};
  return g;
}

// The root has a redo child but no parent. It pairs with entry 1 of the history sample, whose
// parent is 0.
inline va::HistoryEntryView sample_root_entry() {
  return {.id = 0, .current = false, .redo_child = va::Uint(1)};
}

// Declared ahead of its body because the specializations below need a primary template to
// specialize. The body for the remaining types comes after them.
template <class T>
T sample();

template <>
inline std::string sample<std::string>() { return "done"; }
template <>
inline va::GraphView sample<va::GraphView>() { return sample_graph(); }
template <>
inline va::NodeAdded sample<va::NodeAdded>() {
  return {.id = "7:0", .name = "vca", .ports = {sample_port(false), sample_port(true)},
          .companions = {{.id = "8:0", .name = "env", .kind = "adsr_env", .from_port = "out",
                          .to_port = "cv", .amount = 1}}};
}
template <>
inline va::ContainerizeResult sample<va::ContainerizeResult>() {
  return {.subgrid = "9:0", .name = "group", .ports = {sample_port(false)}, .moved = 2};
}
template <>
inline va::InlineResult sample<va::InlineResult>() { return {.name = "group", .nodes = {"3:1", "4:1"}}; }
template <>
inline va::PasteResult sample<va::PasteResult>() { return {.nodes = {"10:0"}}; }
// Goes through `SwapResult::of` instead of naming fields, so the reply is derived from a swap
// report. Just the two names are set in the report; its other members keep their defaults.
template <>
inline va::SwapResult sample<va::SwapResult>() {
  vesk::SwapReport r;
  r.from.name = "lowpass";
  r.to.name = "highpass";
  return va::SwapResult::of("3:0", "filter", r, {sample_port(false)});
}
template <>
inline std::vector<va::PortView> sample<std::vector<va::PortView>>() { return {sample_port(false)}; }
template <>
inline std::vector<va::SwapCandidate> sample<std::vector<va::SwapCandidate>>() {
  return {{.kind = "highpass", .category = "filters", .compatibility = 90, .summary = "", .lossless = true}};
}
template <>
inline std::vector<va::ArrayView> sample<std::vector<va::ArrayView>>() {
  return {{.control = 2, .name = "steps", .values = {1, 0}}};
}
template <>
inline std::vector<std::string> sample<std::vector<std::string>>() {
  return {"lowpass \u2014 filters \u2014 a filter"};
}
// Selected and playing are set on different patterns, A and B, so a reply that mixed up the two
// flags would differ from this one.
template <>
inline va::PatternsView sample<va::PatternsView>() {
  return {.node = "3:0", .name = "seq", .patterns = {{.name = "A", .selected = true, .playing = false},
                                                     {.name = "B", .selected = false, .playing = true}}};
}
template <>
inline va::ApplyResult sample<va::ApplyResult>() { return {.applied = 3, .nodes_added = {}}; }
template <>
inline va::UndoRedoResult sample<va::UndoRedoResult>() { return {.label = "connect", .graph = sample_graph()}; }
// The ids agree with each other: `current` is 1, entry 1 is marked current, its parent is 0, and
// the root's redo child is 1. The parent is a set zero, which is not the same as no parent. The
// request is JSON held as text, not a nested record.
template <>
inline va::HistoryView sample<va::HistoryView>() {
  va::HistoryEntryView e{.id = 1, .parent = va::Uint(0), .author = "agent:mcp", .label = "add osc",
                         .scope = "subgrid 'group'", .current = true,
                         .request = R"({"add_node":{"kind":"osc"}})"};
  return {.current = 1, .undo = {"add osc"}, .redo = {}, .tree = {sample_root_entry(), e}};
}
// Newest first, with the cursor equal to the highest id, 2. The applied change has ops and no
// request; the undone one has a request and an empty ops list, so both shapes of a change appear.
template <>
inline va::ChangesView sample<va::ChangesView>() {
  return {.cursor = 2,
          .changes = {{.id = 2, .direction = "applied", .author = "human", .label = "move",
                       .scope = "root", .ops = {"move 3:0"}},
                      {.id = 1, .direction = "undone", .author = "agent:mcp", .label = "add osc",
                       .scope = "subgrid 9:0", .ops = {}, .request = R"({"add_node":{"kind":"osc"}})"}},
          .resync = false};
}
template <>
inline va::GotoResult sample<va::GotoResult>() { return {.current = 4, .graph = sample_graph()}; }
// The journal entry holds a typed request, unlike the history sample, where the request is a
// string. Parameters other than name and x keep their defaults.
template <>
inline va::JournalView sample<va::JournalView>() {
  va::VeskApiInsertPatchParams p;
  p.name = "bass";
  p.x = 1.5f;
  return {.recording = true, .entries = {{.seq = 7, .label = "insert bass", .request = VeskRequest(p)}}};
}
template <>
inline va::ReplayResult sample<va::ReplayResult>() { return {.replayed = 0, .graph = sample_graph()}; }
template <>
inline va::CameraView sample<va::CameraView>() { return {}; }
// One module with ports, params, arrays and a primary path, and one with a single port and nothing
// more. In the first, rate has a port and no labels while mode has labels and no port.
template <>
inline std::vector<va::ModuleInfo> sample<std::vector<va::ModuleInfo>>() {
  va::ModuleInfo seq{.kind = "note_seq", .ports = {{.name = "clock", .dir = "input", .signal = "gate",
                                                    .channels = uint8_t(1), .switches_mode = true}},
                     .params = {{.control = 0, .name = "rate", .min = 0.1f, .max = 20, .default_value = 1,
                                 .taper = "log", .unit = "hz", .port = "rate"},
                                {.control = 1, .name = "mode", .min = 0, .max = 1, .default_value = 0,
                                 .taper = "stepped", .unit = "none",
                                 .labels = std::vector<std::string>{"loop", "once"}}},
                     .arrays = {{.control = 2, .name = "notes", .description = "The score.", .kind = "notes",
                                 .default_values = {}, .min_len = 1, .max_len = 96, .min = -4, .max = 4}},
                     .primary_in = "clock", .primary_out = "gate"};
  va::ModuleInfo noise{.kind = "noise", .ports = {{.name = "out", .dir = "output"}}};
  return {seq, noise};
}
template <>
inline va::SampleAnalysis sample<va::SampleAnalysis>() {
  return {.duration_s = 2, .sample_rate = 48000,
          .onsets = {{.s = 0, .beats = 0.0f, .strength = 1}, {.s = 0.3f, .strength = 0.25f}},
          .bpm = 120, .confidence = 0.75f, .bars = 1, .downbeat_s = 0,
          .markers = {{0, 0, false}, {0.25f, 1, true}}};
}
// Each crossing is seconds, file position, rising. With the 2 s length of the analysis sample,
// 0.49 s is position 0.245. One crossing falls just before 0.5 s and the other rises just after
// it.
template <>
inline va::ZeroCrossings sample<va::ZeroCrossings>() {
  return {.position_s = 0.5f, .before = va::ZeroCrossing{0.49f, 0.245f, false},
          .after = va::ZeroCrossing{0.51f, 0.255f, true}};
}
template <>
inline std::vector<va::PackView> sample<std::vector<va::PackView>>() {
  return {{.name = "factory", .version = "1.0.0"}};
}
// A WAV header and a PNG signature, base64.
inline constexpr const char* kCannedWav = "UklGRiQAAABXQVZFZm10IBAAAAABAAIAgLsAAADuAgAEABAAZGF0YQAAAAA=";
inline constexpr const char* kCannedPng = "iVBORw0KGgo=";
// `voices` is a set zero, so the key is written; leaving it unset would drop the key and change
// the port's line in the summary.
template <>
inline va::ListenView sample<va::ListenView>() {
  return {.duration_seconds = 2, .sample_rate = 48000, .rms = 0.25f, .peak_amplitude = 0.5f,
          .spectral_centroid_hz = 440, .peaks = {{.freq_hz = 440, .amplitude = 0.5f}},
          .ports = {{"lead", {.rms = 0.25f, .peak_amplitude = 0.5f, .spectral_centroid_hz = 440,
                              .peaks = {}, .voices = va::Uint(0)}}},
          .wav_base64 = kCannedWav, .warnings = {"curve coerced"}};
}
// The path is plain text in the reply. Building this value writes no file, so a test can't expect
// to find one there.
template <>
inline va::ScreenshotView sample<va::ScreenshotView>() {
  return {.png_path = "/tmp/vesk-screenshot-1-0.png", .width = 1600, .height = 1000, .scope = "root",
          .camera = {}, .png_base64 = kCannedPng};
}

// The position is consistent: beat 9.5 less the bar start 8 is beat 1.5 of the bar. The loop and
// the macro are set after construction, and index 2 is the third macro; the others keep their
// defaults.
template <>
inline va::TransportView sample<va::TransportView>() {
  va::TransportView t{.bpm = 128, .playing = true, .beats = 9.5, .bar_start = 8, .bar = 2, .beat_in_bar = 1.5,
                      .launch_quantize = "2\u00d71/8"};
  t.set_loop(std::pair{8.0, 24.0});
  t.macros[2] = 0.1f;
  return t;
}
// A joined state together with a failure text is there to fill the keys, not to model a real
// session. The negative offset shows that the sign must survive.
template <>
inline va::LinkView sample<va::LinkView>() {
  return {.enabled = true, .state = "joined", .peers = 2, .tempo_bpm = 128.0, .playing = true,
          .failure = "address in use", .offset_ms = -12.5, .output_latency_ms = 11.0, .patch_latency_ms = 1.5,
          .lock_error_ms = 0.25};
}
// The two armed rows differ in kind: one carries a mute change, the other a pattern. The same seq
// row with pattern B also stands under `patterns`.
template <>
inline va::LaunchesView sample<va::LaunchesView>() {
  return {.armed = {{.node = "3:0", .name = "drums", .muted = true},
                    {.node = "4:0", .name = "seq", .pattern = "B"}},
          .muted = {{.node = "5:0", .name = "pad"}},
          .launch_quantize = "bar",
          .patterns = {{.node = "4:0", .name = "seq", .pattern = "B"}}};
}
// One action for each of the states on, pattern and off. Just the first starts from the top and
// just the second names a pattern, so each optional key is seen both present and absent.
template <>
inline va::ScenesView sample<va::ScenesView>() {
  return {.scenes = {{.name = "drop", .active = true,
                      .actions = {{.node = "3:0", .name = "drums", .state = "on", .quantize = "bar", .from_top = true},
                                  {.node = "4:0", .name = "seq", .state = "pattern", .pattern = "B",
                                   .quantize = "2 bars"},
                                  {.node = "9:1", .name = "", .state = "off", .quantize = "now"}}}}};
}
// The macro is added through its setter once the record exists, as in the OSC macro row below.
template <>
inline va::MorphView sample<va::MorphView>() {
  va::MorphView m{.a = va::Uint(2), .b = va::Uint(2),
                  .pairs = {{.node = "3:0", .name = "filter", .knob = "cutoff", .a = 200, .b = 3200}}};
  m.set_macro(2);
  return m;
}
// Shared by the capture result and the gesture description. The sweep from 200 to 3200 is a factor
// of 16, which is the 4 octaves in `extent_oct`; over 1.8 s that is about 2.2 octaves a second. No
// reversals goes with a monotonic fraction of 1.
inline va::LaneDescription sample_lane() {
  return {.target = "7:0.cutoff", .label = "svf.cutoff", .kind = "ramp", .summary = "swept up",
          .duration_s = 1.8f, .start = 200, .end = 3200, .low = 200, .high = 3200, .extent_travel = 0.5f,
          .extent_oct = 4.0f, .rate_travel_per_s = 0.27f, .rate_oct_per_s = 2.2f, .shape = "lin", .r2 = 0.99f,
          .monotonic_frac = 1, .reversals = 0, .max_dev_travel = 0.01f, .max_dev_at_s = 0.9f, .points = 2};
}
template <>
inline va::CaptureResult sample<va::CaptureResult>() {
  return {.duration_s = 2, .params = {"svf.cutoff"}, .notes = 0, .samples = 96, .idle = {"lfo.rate"},
          .described = {sample_lane()}, .saved_as = "sweep", .warnings = {"a lane was flat"}};
}
template <>
inline va::GestureQueued sample<va::GestureQueued>() {
  return {.gesture_id = 4, .tag = "sweep", .duration_s = 2, .lanes = 1, .starts_in_s = 0.5f, .loop_mode = "loop",
          .cancelled = {3}, .warnings = {"2 points dropped"}};
}
// The running take is attached after the settings, so the arm reply shows a nested take in
// progress. Both lengths are 4 bars, and the take stands at bar 2.
inline va::RecordArmView sample_arm() {
  va::RecordArmView a{.quantize = "1/4", .count = 2, .div = "1/16", .length_bars = 4u};
  a.running = va::RunningTakeView{.destination = "seq \u2192 a new clip", .phase = "recording", .bar = 2u,
                                  .length_bars = 4u};
  return a;
}
// The landed text says 16 steps, the same as `resolution`; change them together. The sequence is
// made by `SequenceDoc::make` from a name and an empty second argument.
inline va::RecordResult sample_landed() {
  return {.summary = "take landed in seq", .target = "seq", .landed = {"pitch (16 steps)"}, .resolution = 16,
          .cycle_beats = 4, .cycle_s = 2, .sequence = vesk::SequenceDoc::make("take", {}), .idle = {"gate"},
          .warnings = {"a chord flattened"}};
}
// Serves both the plain mappings view and the midi reply, so the two can't drift apart. The launch
// rows show two targets: cc 36 names a scene, cc 37 names a node with a pattern.
inline va::midi::MidiMappingsView sample_mappings() {
  return {.bindings = "live", .unsaved = true, .config_path = std::string("/c/midi.toml"),
          .mappings = {{.device = std::string("MPK"), .cc = 74, .source = "cc74", .node = "3:0", .control = "cutoff",
                        .scale = 0.5f, .invert = true, .dangling = std::string("node 3:0 is gone")}},
          .launches = {{.cc = 36, .source = "cc36", .scene = "drop", .state = "on"},
                       {.cc = 37, .source = "cc37", .node = std::string("seq"), .state = "pattern", .pattern = "B",
                        .from_top = true, .quantize = std::string("bar")}},
          .randomizes = {{.cc = 20, .source = "cc20", .node = "4:0", .array = "steps", .full_range = true}},
          .takes = {{.device = std::string("MPK"), .cc = 64, .source = "cc64"}}};
}
template <>
inline va::MidiMappingsView sample<va::MidiMappingsView>() { return sample_mappings(); }
// Three row forms: a knob with a value range, a macro with little more than its address, and a
// launch with a pattern. The port 9000 appears in the note and in the server view, so keep both in
// step.
template <>
inline va::osc::OscBindingsView sample<va::osc::OscBindingsView>() {
  va::osc::OscBindingView knob{.address = "/vesk/cutoff", .node = "3:0", .control = "cutoff", .invert = true};
  knob.range = std::array<float, 2>{0.0f, 127.0f};
  va::osc::OscBindingView macro{.address = "/m"};
  macro.set_macro(2);
  va::osc::OscBindingView launch{.address = "/go", .launch = "drums", .state = "pattern", .pattern = "B",
                                 .from_top = true, .quantize = "bar", .dangling = "drums is gone"};
  va::osc::OscBindingsView v{.bindings = "live", .unsaved = true, .config_path = std::string("/c/live.toml"),
                             .rows = {knob, macro, launch}, .note = "listening on 9000"};
  v.server = va::osc::OscServerView{.enabled = true, .state = "listening", .port = 9000, .received = 3,
                                    .parse_errors = 1, .last_unmatched = "/nothing", .failure = "none"};
  v.learning = va::osc::OscLearnView{.node = "3:0", .control = "cutoff", .label = "svf.cutoff"};
  v.seen = {{.address = "/fader", .value = 0.5f, .activity = 0.2f, .messages = 9, .age_seconds = 0.1f}};
  return v;
}
// The scoped row has a scale and a live node; the unscoped one has a range and a dangling note
// instead, so the two rows between them cover both ways of shaping a value.
template <>
inline va::BindingsView sample<va::BindingsView>() {
  va::BindingsView b{.bindings = "live",
                     .rows = {{.input = "midi", .action = "knob", .key = "cc74@MPK", .source = "CC 74",
                               .device = "MPK", .target = "Ladder \u203a cutoff", .detail = "inverted",
                               .node = "3:0", .scale = 0.5f}},
                     .unscoped = {{.input = "osc", .action = "knob", .key = "/x", .source = "/x", .target = "x",
                                   .dangling = "node 9:0 is gone", .range = std::array<float, 2>{0.0f, 1.0f}}},
                     .panel = true, .went = "showing Ladder", .changed = "unmapped cc75"};
  return b;
}
// The levels are given twice and agree: 20·log10(0.5) is -6.02 dB for the peak and 20·log10(0.25)
// is -12.04 dB for the rms. Frames count per channel: 48000 × 2 s = 96000, not doubled for stereo.
template <>
inline dorvek::kavel::RenderAudioResponse sample<dorvek::kavel::RenderAudioResponse>() {
  return {.sample_rate = 48000, .channels = 2, .frames = 96000, .duration_s = 2, .peak_db = -6.02, .rms_db = -12.04,
          .is_silent = false, .file_path = "/tmp/render.wav", .warnings = {"tail cut at 10 s"}, .rms = 0.25f,
          .peak_amplitude = 0.5f};
}
// The patches count of 2 matches its names and documents, and "basses/rubber" sits in the folder
// "basses". The folder "empty" is listed though no name lies in it. The gestures shelf has a zero
// count and leaves its lists at their defaults.
template <>
inline va::LibraryView sample<va::LibraryView>() {
  va::ShelfView patches{.kind = "patches", .extension = "veskpatch", .path = "/lib/patches", .count = 2,
                        .names = {"acid", "basses/rubber"}, .folders = {"basses", "empty"},
                        .documents = {{.name = "acid", .title = "Acid line"},
                                      {.name = "basses/rubber", .folder = "basses", .title = "Rubber",
                                       .tags = {"bass", "303"}}},
                        .shipped = {"acid"}};
  va::ShelfView gestures{.kind = "gestures", .extension = "veskgesture", .path = "/lib/gestures", .count = 0};
  return {.root = "/lib", .shelves = {patches, gestures}, .packs = {{.name = "factory", .version = "1.0.0"}}};
}
// The factory preset is found by slug and the user's by path, so neither record has both.
inline std::vector<va::PresetView> sample_presets() {
  return {{.name = "Glass Pad", .description = "A slow pad.", .creator = "vesk", .source = "factory",
           .slug = "glass-pad"},
          {.name = "Mine", .source = "user", .path = "/lib/presets/mine.veskpatch"}};
}

// The family replies follow the action asked for, as the service's do.
template <ToolId I>
va::Reply<I> canned(const Params<I>&) {
  // The arguments go unread here, so tools with the same reply type get equal values: a text tool
  // gets "done" whatever it was asked.
  return sample<va::Reply<I>>();
}
template <>
inline va::TakeReply canned<ToolId::take>(const Params<ToolId::take>& p) {
  using A = va::TakeAction;
  // No default label, so a compiler that checks enum switches can point out a newly added action.
  // Arm and Curve leave the switch and get the text reply below it.
  switch (p.action) {
    case A::Stop: case A::Capture: return va::TakeReply::landed(sample_landed());
    case A::Get: case A::Set: return va::TakeReply::arm(sample_arm());
    case A::Arm: case A::Curve: break;
  }
  return va::TakeReply::done("armed seq \u2014 press record or call take stop to end");
}
// Gesture 4 runs through the family: it is queued, listed and named in the cancel text. The queued
// reply says it cancelled 3, an earlier one.
template <>
inline va::GestureReply canned<ToolId::gesture>(const Params<ToolId::gesture>& p) {
  using A = va::GestureAction;
  switch (p.action) {
    case A::Queue: return va::GestureReply::queued(sample<va::GestureQueued>());
    case A::List:
      return va::GestureReply::list({{.gesture_id = 4, .tag = "sweep", .elapsed_s = 0.5f, .duration_s = 2,
                                      .loop_mode = "loop", .loops_done = 1, .params = {"svf.cutoff"},
                                      .dangling = {"9:0.q"}, .started = true}});
    // A default gesture, with no lanes or tag filled in here, unlike the list and queue replies.
    case A::Get: return va::GestureReply::gesture(vesk::Gesture{});
    case A::Describe:
      return va::GestureReply::description({.lanes = {sample_lane()}, .warnings = {"no knob 9:0.q"}});
    case A::Cancel: case A::Clear: break;
  }
  return va::GestureReply::done("cancelled gesture 4");
}
// Devices and Identify have their own forms; any other action, including ones that change a
// mapping, gets the same mappings list.
template <>
inline va::MidiReply canned<ToolId::midi>(const Params<ToolId::midi>& p) {
  if (p.action == va::MidiAction::Devices) return va::MidiReply::devices({{.name = "MPK mini", .id = "24:0"}});
  if (p.action == va::MidiAction::Identify) {
    return va::MidiReply::identified({.device = "MPK", .cc = 74, .source = "cc74", .span = 0.8f, .value = 0.5f,
                                      .events = 12});
  }
  return va::MidiReply::mappings(sample_mappings());
}
// What counts is whether a kind is set, not which: a request for another shelf's kind also gets
// the two presets. Without a kind the reply is the whole library.
template <>
inline va::LibraryListing canned<ToolId::list_library>(const Params<ToolId::list_library>& p) {
  if (p.kind) return va::LibraryListing::presets(sample_presets());
  return va::LibraryListing::shelves(sample<va::LibraryView>());
}

// Fallback for a reply type with no specialization: a default value, so a new tool compiles at
// once but shows few optional keys. To show more, add a specialization above, since it must be
// declared before its first use.
template <class T>
T sample() {
  return T{};
}

class CannedService : public va::VeskApi {
 public:
  // The tool id is kept beside the request, so a test can check which operation ran without
  // unpacking the arguments.
  struct Call {
    ToolId tool;
    VeskRequest args;
  };

  // Returns a copy made under the lock, so the caller can walk it while other threads add calls.
  // Calls made later don't show up in it.
  std::vector<Call> calls() const {
    std::lock_guard lk(m_);
    return calls_;
  }
  // There is one slot, not a queue: a second message set before the next call replaces the first.
  void fail_next(std::string message) {
    std::lock_guard lk(m_);
    fail_ = ApiError{std::move(message)};
  }
  // The next GraphView-bearing or text reply carries a text that is not UTF-8.
  void spoil_next() {
    std::lock_guard lk(m_);
    spoil_ = true;
  }

// Arguments and callback are taken by value, so an operation owns both. `override` makes a table
// entry that doesn't match the interface fail to compile.
#define VESK_SERVICE_OP(id_) void id_(Params<ToolId::id_> args, Done<va::Reply<ToolId::id_>> done) override;
#include "ops_but_help.inc"

 private:
  // Notes the call, then fails it or answers with the canned reply (testkit/canned_service.cpp).
  template <ToolId I>
  void answer(Params<I> args, Done<va::Reply<I>> done);

  // Mutable so that the const `calls()` can lock it.
  mutable std::mutex m_;
  std::vector<Call> calls_;
  // Empty means no failure is pending.
  std::optional<ApiError> fail_;
  bool spoil_ = false;
};

}  // namespace vesk_api_canned
