#pragma once
// `SharedGrid`: the agent tools' implementation of the tool interface, over the one agent edit
// service behind the pipeline's service lock. Every MCP session's server object holds a copy; the
// copies share the service.
//
// Each operation takes the shape the pipeline fixes for its tool (pipeline/shapes.hpp). The edit
// protocol: the write lock; the request serialised as the service's current request, so every
// transaction of the call carries it as provenance; the service call; the current request emptied
// whatever the outcome; on success, the request appended to the journal when its kind is one of the
// 21 journaled kinds, the journal records and no replay runs (a failure journals nothing and takes
// no sequence number); the lock released; then the reply. A service failure's text becomes the
// tool's error unchanged (kind code 2). Operations start on the calling thread when the lock is
// free, else on the runtime's workers once admitted; a call abandoned while it waits completes
// with `kAbandoned` (pipeline/abandon.hpp).
//
// The graph edit tools are real: add_node, remove_node ("removed {name} ({node})"), rename_node
// ("renamed {old} ({node}) to {new}"), connect ("connected {from}.{port} -> {to}.{port}", with
// " (amount {})" when one was given), disconnect ("disconnected …"), set_modulation_amount
// ("{from}.{port} -> {to}.{port} amount = {}"), copy_nodes (read lock: the fragment's text), paste
// (not journaled) and apply. The node and port texts are echoed as the caller sent them. So are the
// structure tools (containerize, inline, swap_kind, set_arity, swap_candidates, insert_patch,
// load_subgrid, save_subgrid).
//
// The history tools: undo, redo and goto as edits that are never journaled (a sample one brings
// back is read by the editor's loader and the service's, off the lock: the answer does not wait for
// it, and its graph says nothing of that sample until it lands); history,
// changes_since and journal under the read lock; replay by its own protocol: under the write lock
// the service must be fresh (else "replay requires a fresh service …", nothing changed), the
// replaying flag is set and the entries from `from_seq` on are copied; the lock is released and the
// copies are dispatched one by one on a handle of their own, each an ordinary call that takes the
// lock itself; then the flag is cleared under the write lock whatever ended the run (the caller
// abandoning it included: a run whose call was abandoned stops before its next request). Only the
// replay's own calls are kept out of the journal (`api::dispatched_by_replay` on the thread that
// starts them); other sessions' edits made meanwhile are journaled as always.
//
// The patch and library tools (tools/library.cpp), all of the organise tier: load_patch,
// set_document, import_patch, export_patch and load_preset as edits (none journaled), the rest
// under the read lock. load_patch answers "loaded patch from {label} (fresh history)" or "…
// (undo history restored: {n} transactions)", save_patch "saved patch to {path}" (the history
// included unless `include_history` is false), set_document "document replaced"; list_library
// answers the preset rows with `kind`, else every shelf; the others answer the service's text.
//
// The render tools (render_audio, listen, analyze) build their job under the read lock and render
// off it (tools/render.cpp). The view tools read the patch and the catalogue and steer the agent's
// own view (tools/view.cpp).
// The value tools: set_param ("set {node}.{control} = {value}"), set_enum ("… = {label} ({value})",
// never journaled), set_macro, set_array ("set {node}.{array} to {n} value(s)"), randomize_array,
// set_notes ("… to {n} note(s) over {cycle}") and set_transport.
// The launch, scene and performance tools: launch, launches, fire_scene, scene, scenes, morph,
// pattern and set_link (tools/launches.cpp).
//
// The midi tool (tools/midi.cpp) chooses its lock by the action.
// The sample tools (tools/samples.cpp): load_sample, warp_sample and install_samples journaled
// edits, collect_samples an edit never journaled, analyze_sample and zero_crossings under the
// write lock alone; each answers the service's reply unchanged.
// load_sample with a file first finds it under the read lock and opens or decodes it on a blocking
// worker holding no lock (`agent::SampleFetch`), so that its edit holds the write lock only to
// apply; analyze_sample and warp_sample hear the block's audio on a thread of their own holding no
// lock, and take it again only to answer or apply.
//
// The take and capture tools (tools/takes.cpp): take by action under the write lock, the captures
// under the read lock, none journaled.

#include <functional>
#include <memory>

#include "dorvek_api/mcp/server.hpp"
#include "dorvek_api/meta/tiers.hpp"
#include "dorvek_midi/input.hpp"
#include "dorvek_midi/system.hpp"
#include "vesk_agent/host.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_api/api.hpp"
#include "vesk_api/params.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_mcp/pipeline/guarded.hpp"
#include "vesk_mcp/pipeline/shapes.hpp"

namespace vesk::mcp {

class SampleEar;  // tools/samples.cpp

class SharedGrid : public api::VeskApi {
 public:
  using Grid = Guarded<agent::GridService>;

  explicit SharedGrid(std::shared_ptr<Grid> grid);
  const std::shared_ptr<Grid>& grid() const { return grid_; }

  void add_node(api::VeskApiAddNodeParams args, api::Done<api::NodeAdded> done) override;
  void remove_node(api::VeskApiRemoveNodeParams args, api::Done<std::string> done) override;
  void rename_node(api::VeskApiRenameNodeParams args, api::Done<std::string> done) override;
  void connect(api::VeskApiConnectParams args, api::Done<std::string> done) override;
  void disconnect(api::VeskApiDisconnectParams args, api::Done<std::string> done) override;
  void set_modulation_amount(api::VeskApiSetModulationAmountParams args, api::Done<std::string> done) override;
  void copy_nodes(api::VeskApiCopyNodesParams args, api::Done<std::string> done) override;
  void paste(api::VeskApiPasteParams args, api::Done<api::PasteResult> done) override;
  void apply(api::VeskApiApplyParams args, api::Done<api::ApplyResult> done) override;

  void undo(api::VeskApiUndoParams args, api::Done<api::UndoRedoResult> done) override;
  void redo(api::VeskApiRedoParams args, api::Done<api::UndoRedoResult> done) override;
  void goto_(api::VeskApiGotoParams args, api::Done<api::GotoResult> done) override;
  void history(api::VeskApiHistoryParams args, api::Done<api::HistoryView> done) override;
  void changes_since(api::VeskApiChangesSinceParams args, api::Done<api::ChangesView> done) override;
  void journal(api::VeskApiJournalParams args, api::Done<api::JournalView> done) override;
  void replay(api::VeskApiReplayParams args, api::Done<api::ReplayResult> done) override;

  // ---- Gestures and sequences (tools/gestures.cpp) ----
  // `gesture` under the read lock, by action: queue refuses a gesture and a saved name together
  // ("pass either a saved gesture's name or a gesture, not both") and loads a named one from the
  // gestures shelf; cancel takes `gesture_id` first, else `tag`; a missing argument is
  // "gesture(action: {Action}) needs `{argument}`". `set_sequence` (answered "set {node}.{array}
  // to a sequence over {n} {unit}(s)", node and array as sent) and `load_sequence` are journaled
  // edits; `save_sequence`, `queue_sequence`, `save_gesture` and `load_gesture` read.
  void gesture(api::VeskApiGestureParams args, api::Done<api::GestureReply> done) override;
  void set_sequence(api::VeskApiSetSequenceParams args, api::Done<std::string> done) override;
  void load_sequence(api::VeskApiLoadSequenceParams args, api::Done<SequenceDoc> done) override;
  void save_sequence(api::VeskApiSaveSequenceParams args, api::Done<std::string> done) override;
  void queue_sequence(api::VeskApiQueueSequenceParams args, api::Done<api::GestureQueued> done) override;
  void save_gesture(api::VeskApiSaveGestureParams args, api::Done<std::string> done) override;
  void load_gesture(api::VeskApiLoadGestureParams args, api::Done<Gesture> done) override;

  // ---- Patch and library tools (tools/library.cpp) ----
  void load_patch(api::VeskApiLoadPatchParams args, api::Done<std::string> done) override;
  void save_patch(api::VeskApiSavePatchParams args, api::Done<std::string> done) override;
  void set_document(api::VeskApiSetDocumentParams args, api::Done<std::string> done) override;
  void import_patch(api::VeskApiImportPatchParams args, api::Done<std::string> done) override;
  void export_patch(api::VeskApiExportPatchParams args, api::Done<std::string> done) override;
  void load_preset(api::VeskApiLoadPresetParams args, api::Done<std::string> done) override;
  void save_preset(api::VeskApiSavePresetParams args, api::Done<std::string> done) override;
  void list_library(api::VeskApiListLibraryParams args, api::Done<api::LibraryListing> done) override;
  void install_pack(api::VeskApiInstallPackParams args, api::Done<std::string> done) override;
  void list_packs(api::VeskApiListPacksParams args, api::Done<std::vector<api::PackView>> done) override;
  void reset_library_layout(api::VeskApiResetLibraryLayoutParams args, api::Done<std::string> done) override;
  void create_folder(api::VeskApiCreateFolderParams args, api::Done<std::string> done) override;
  void delete_folder(api::VeskApiDeleteFolderParams args, api::Done<std::string> done) override;
  void rename_folder(api::VeskApiRenameFolderParams args, api::Done<std::string> done) override;
  void move_document(api::VeskApiMoveDocumentParams args, api::Done<std::string> done) override;
  void tag_document(api::VeskApiTagDocumentParams args, api::Done<std::string> done) override;

  // ---- Offline renders (tools/render.cpp): the render protocol, the job built under the read lock
  // and rendered on a blocking worker holding a render slot (render/run.hpp) ----
  void render_audio(api::VeskApiRenderAudioParams args, api::Done<dorvek::kavel::RenderAudioResponse> done) override;
  void listen(api::VeskApiListenParams args, api::Done<api::ListenView> done) override;
  void analyze(api::VeskApiAnalyzeParams args, api::Done<api::AnalyzeResult> done) override;
  // ---- The view tools (tools/view.cpp) ----
  // get_graph and get_document read under the read lock (a view of `kLargeView` top-level blocks or
  // more gives its scratch memory back once the lock is released, pipeline/scratch.hpp);
  // list_modules and browser_search read
  // the registry alone (vesk_agent/catalogue.hpp). camera, select, show_modulation_wires,
  // enter_scope, leave_scope and screenshot steer the agent's own view under the write lock,
  // never as a current request and never journaled. camera runs camera_set when x, y or zoom is
  // given (its refusal ends the call), then camera_fit when fit is given (it wins); else it answers
  // the repaired session's camera. screenshot answers media: the summary, then the PNG.
  void get_graph(api::VeskApiGetGraphParams args, api::Done<api::GraphView> done) override;
  void get_document(api::VeskApiGetDocumentParams args, api::Done<nlohmann::json> done) override;
  void list_modules(api::VeskApiListModulesParams args, api::Done<std::vector<api::ModuleInfo>> done) override;
  void browser_search(api::VeskApiBrowserSearchParams args, api::Done<std::vector<std::string>> done) override;
  void camera(api::VeskApiCameraParams args, api::Done<api::CameraView> done) override;
  void select(api::VeskApiSelectParams args, api::Done<std::string> done) override;
  void show_modulation_wires(api::VeskApiShowModulationWiresParams args, api::Done<std::string> done) override;
  void enter_scope(api::VeskApiEnterScopeParams args, api::Done<std::string> done) override;
  void leave_scope(api::VeskApiLeaveScopeParams args, api::Done<std::string> done) override;
  void screenshot(api::VeskApiScreenshotParams args, api::Done<api::ScreenshotView> done) override;

  // ---- Structure tools (tools/structure.cpp) ----
  // containerize, inline, set_arity and load_subgrid
  // are edits that are never journaled, swap_kind and insert_patch edits that are; swap_candidates
  // and save_subgrid read. Each reply is the service's answer unchanged.
  void containerize(api::VeskApiContainerizeParams args, api::Done<api::ContainerizeResult> done) override;
  void inline_(api::VeskApiInlineParams args, api::Done<api::InlineResult> done) override;
  void swap_kind(api::VeskApiSwapKindParams args, api::Done<api::SwapResult> done) override;
  void set_arity(api::VeskApiSetArityParams args, api::Done<std::vector<api::PortView>> done) override;
  void swap_candidates(api::VeskApiSwapCandidatesParams args,
                       api::Done<std::vector<api::SwapCandidate>> done) override;
  void insert_patch(api::VeskApiInsertPatchParams args, api::Done<api::NodeAdded> done) override;
  void load_subgrid(api::VeskApiLoadSubgridParams args, api::Done<api::NodeAdded> done) override;
  void save_subgrid(api::VeskApiSaveSubgridParams args, api::Done<std::string> done) override;
  // ---- Values (tools/values.cpp) ----
  // edits journaled but set_enum; set_macro and set_transport answer
  // the transport view; randomize_array draws its seed before the request is built, so the
  // request stored and journaled carries the seed that rolled.
  void set_param(api::VeskApiSetParamParams args, api::Done<std::string> done) override;
  void set_enum(api::VeskApiSetEnumParams args, api::Done<std::string> done) override;
  void set_macro(api::VeskApiSetMacroParams args, api::Done<api::TransportView> done) override;
  void set_array(api::VeskApiSetArrayParams args, api::Done<std::string> done) override;
  void set_notes(api::VeskApiSetNotesParams args, api::Done<std::string> done) override;
  void randomize_array(api::VeskApiRandomizeArrayParams args, api::Done<std::vector<api::ArrayView>> done) override;
  void set_transport(api::VeskApiSetTransportParams args, api::Done<api::TransportView> done) override;
  // ---- Launches, scenes and performance (tools/launches.cpp) ----
  // launch (journaled), fire_scene, scene, morph, pattern and set_link are edits, the last five
  // never journaled; launches and scenes read. Each answers the service's view unchanged; the
  // scene, morph and pattern refusals of the edit layer arrive unprefixed.
  void launch(api::VeskApiLaunchParams args, api::Done<api::LaunchesView> done) override;
  void launches(api::VeskApiLaunchesParams args, api::Done<api::LaunchesView> done) override;
  void fire_scene(api::VeskApiFireSceneParams args, api::Done<api::LaunchesView> done) override;
  void scene(api::VeskApiSceneParams args, api::Done<api::ScenesView> done) override;
  void scenes(api::VeskApiScenesParams args, api::Done<api::ScenesView> done) override;
  void morph(api::VeskApiMorphParams args, api::Done<api::MorphView> done) override;
  void pattern(api::VeskApiPatternParams args, api::Done<api::PatternsView> done) override;
  void set_link(api::VeskApiSetLinkParams args, api::Done<api::LinkView> done) override;

  // ---- MIDI (tools/midi.cpp) ----
  // `midi` by action: a missing argument is "midi(action: {Action}) needs `{argument}`" (kind code
  // 1) before any lock; `devices` lists the inputs without the lock; `identify` listens (5 s unless
  // given, held to 0.1 … 60 s) on a blocking worker without the lock ("identify task failed: {}" if
  // the task itself fails); `mappings` under the read lock; the map and unmap actions under the write
  // lock, with no current request and no journal. Each answers the service's refusal unchanged.
  void midi(api::VeskApiMidiParams args, api::Done<api::MidiReply> done) override;
  // The MIDI service `devices` and `identify` use, and how identify waits out its listening time:
  // the machine's and a real sleep unless a test gives its own. Set before the server serves.
  void use_midi(dorvek::midi::MidiSystem& system, dorvek::midi::Sleep sleep);
  // ---- Sample tools (tools/samples.cpp) ----
  // load_sample, warp_sample, collect_samples and install_samples are edits (collect_samples never
  // journaled); zero_crossings takes the write lock without a current request or the journal. Each
  // reply is the service's answer unchanged. analyze_sample and warp_sample listen holding no lock:
  // the block's audio is found under the read lock, heard on the grid's one listening thread (the
  // ear: every copy of the grid shares it; one file heard at a time, its scratch memory reused
  // from call to call rather than kept by whichever worker ran a call), and then analyze_sample
  // answers under the read lock, warp_sample writes under the edit protocol, each only if the block
  // still plays the audio that was heard (vesk_agent/samples.hpp).
  void load_sample(api::VeskApiLoadSampleParams args, api::Done<std::string> done) override;
  void warp_sample(api::VeskApiWarpSampleParams args, api::Done<std::string> done) override;
  void analyze_sample(api::VeskApiAnalyzeSampleParams args, api::Done<api::SampleAnalysis> done) override;
  void zero_crossings(api::VeskApiZeroCrossingsParams args, api::Done<api::ZeroCrossings> done) override;
  void collect_samples(api::VeskApiCollectSamplesParams args, api::Done<std::string> done) override;
  void install_samples(api::VeskApiInstallSamplesParams args, api::Done<std::string> done) override;
  // Tests: `wait` runs on the ear before each listening, holding no lock. Set before the calls.
  void hold_listening(std::function<void()> wait);
  // ---- Takes and captures (tools/takes.cpp) ----
  // `take` under the write lock for every action (`arm` without `node` is refused first, kind code
  // 1, nothing armed); `start_capture` and `stop_capture` under the read lock. None sets the current
  // request or journals; each answers the service's reply unchanged (vesk_agent/takes.hpp).
  void take(api::VeskApiTakeParams args, api::Done<api::TakeReply> done) override;
  void start_capture(api::VeskApiStartCaptureParams args, api::Done<std::string> done) override;
  void stop_capture(api::VeskApiStopCaptureParams args, api::Done<api::CaptureResult> done) override;
  // ---- OSC and bindings (tools/osc.cpp) ----
  // `osc` by action: bind and unbind without `address` are refused at once ("osc(action: Bind)
  // needs `address`", kind code 1); bindings, enable, disable and seen (`address` the filter) read;
  // bind, unbind, learn and cancel_learn take the write lock. An unbind names a target when any of
  // node, slot, transport, launch, randomize or take is given (the row's target text spelled by the
  // service even for a block since deleted), else it removes every row on the address. `bindings`
  // refuses impossible combinations of its change arguments before the lock, then runs under the
  // write lock (it steers the agent's view); `load_bindings` and `save_bindings` read. None sets a
  // current request or reaches the journal.
  void osc(api::VeskApiOscParams args, api::Done<api::OscBindingsView> done) override;
  void bindings(api::VeskApiBindingsParams args, api::Done<api::BindingsView> done) override;
  void load_bindings(api::VeskApiLoadBindingsParams args, api::Done<api::MidiMappingsView> done) override;
  void save_bindings(api::VeskApiSaveBindingsParams args, api::Done<api::MidiMappingsView> done) override;

 private:
  struct MidiInputs {
    dorvek::midi::MidiSystem* system = nullptr;
    dorvek::midi::Sleep sleep;
  };

  std::shared_ptr<Grid> grid_;
  std::shared_ptr<MidiInputs> midi_;  // null: the machine's MIDI service
  std::shared_ptr<SampleEar> ear_;
};

// The shared service over a host: `GridService::on` over the caller's kinds (the program's
// built-in registry, or a test's own; it must outlive the service) with the journal recording,
// behind the lock.
std::shared_ptr<SharedGrid> service_on(std::shared_ptr<agent::DocumentHost> host, storage::Storage storage,
                                       Runtime runtime, const Registry& registry);

// One session's server object over the shared service.
std::shared_ptr<dorvek::api::McpApiServer> mcp_server(const std::shared_ptr<SharedGrid>& grid,
                                                      std::shared_ptr<dorvek::api::Tiers> tiers,
                                                      std::shared_ptr<dorvek::api::Peer> peer);

}  // namespace vesk::mcp
