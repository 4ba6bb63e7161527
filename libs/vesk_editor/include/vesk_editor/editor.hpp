#pragma once
// The vesk_editor library: the patch editor's core, above the engine, the user library and the
// controller bindings, below the shells (the standalone application and the plug-in).
//
// `Editor` is one patch editor view: the open document through its `GraphBuilder`, everything the
// view remembers between frames (selection, scope path, camera, open panels, drags in flight), the
// handles it shares with its host shell (macro bank, repaint notifier, gesture deck, binding
// pulse), and the outbox of `EditorEvent`s (event.hpp) through which it asks the shell for all it
// cannot do itself. The editor never calls its host and takes no lock: the application keeps it
// behind the shared editor's mutex (shell/shared.hpp), the plug-in inside its window core. The one
// thread it may hand work to is the sample loader a shell gives it (`sample_loader`), which reads
// files and leaves them in `samples_read` (its own short lock) for the editor's thread to land.
//
// Fields are public to the editor's own code: its commands (editor/) and the view code of the
// canvas, bodies, overlays and shelf read and write them directly. Each field notes who owns what
// it means. Also here: the pure pieces those commands lean on (editor/effects.hpp, lines.hpp,
// bank_echo.hpp, selection.hpp, and place/geometry.hpp), the records of value edits (value.hpp), of the
// camera and scopes (camera.hpp), of the strip's cells (strip.hpp), of the interaction around the
// canvas and of saved gestures played live (gestures.hpp), and the records shared with the shell
// (shell/).
//
// `Editor`'s sections, in order; the member functions of each live in the source named:
//
//   Operations                                         Fields
//   outbox, dirty state, scope                         the document and its surroundings
//   shell-facing setters, strip cells  strip.cpp       selection, navigation and canvas
//   value edits and the plan           value.cpp       overlays and prompts
//   interaction around the canvas      gestures.cpp    engine-facing state and shared handles
//   saved gestures on the live patch   playback.cpp    live readings, replaced every frame
//   takes, captured phrases, morph     takes.cpp       controller bindings
//   camera                             camera.cpp      clipboard
//   placement                          placement.cpp
//   block edits, structure, patterns   document.cpp    and last, clipboard and duplication
//   randomised step lanes              randomize.cpp   (clipboard.cpp), operations and their
//   scopes                             scope.cpp       records together
//   undo, redo, the plan catching up   history.cpp
//   live telemetry, voice findings     live.hpp, voices.hpp
//   launches and the session overlay   launch.hpp
//   scenes                             scenes.cpp
//   bounce to audio                    overlays/bounce.cpp (the worker: bounce_worker.hpp)
//   controller bindings                bindings.cpp (bindings.hpp tells the bookkeeping)
//   document swaps and the guard       shelf/open.cpp (shelf/open.hpp, shelf/catalog.hpp)
//   saving and the save prompt         shelf/save.cpp (shelf/save.hpp; the browser: shelf/browser.hpp)
//   library tree, import, the overlay  shelf/tree.cpp, shelf/import.cpp, shelf/overlay.cpp
//   the module browser                 browser/browser.cpp (browser/browser.hpp, listing.hpp)
//   files dropped on the window        canvas/drop.cpp (canvas/drop.hpp: free functions)

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_editor/browser/browser.hpp"
#include "vesk_editor/browser/listing.hpp"
#include "vesk_editor/cables/signal.hpp"
#include "vesk_editor/canvas/body_drag.hpp"
#include "vesk_editor/canvas/sketch.hpp"
#include "vesk_editor/canvas/scene_fields.hpp"
#include "vesk_editor/controls/field.hpp"
#include "vesk_editor/editor/bindings.hpp"
#include "vesk_editor/editor/camera.hpp"
#include "vesk_editor/editor/clip.hpp"
#include "vesk_editor/editor/launch.hpp"
#include "vesk_editor/body/responses.hpp"
#include "vesk_editor/editor/live.hpp"
#include "vesk_editor/editor/message.hpp"
#include "vesk_editor/editor/randomize.hpp"
#include "vesk_editor/editor/selection.hpp"
#include "vesk_editor/editor/strip.hpp"
#include "vesk_editor/editor/value.hpp"
#include "vesk_editor/editor/voices.hpp"
#include "vesk_editor/editor/effects.hpp"
#include "vesk_editor/event.hpp"
#include "vesk_editor/canvas/drop.hpp"
#include "vesk_editor/samples/sample.hpp"
#include "vesk_editor/overlays/bounce.hpp"
#include "vesk_editor/overlays/bounce_hooks.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/gestures.hpp"
#include "vesk_editor/overlays/menu.hpp"
#include "vesk_editor/overlays/scenes_panel.hpp"
#include "vesk_editor/paint/display.hpp"
#include "vesk_editor/place/insert.hpp"
#include "vesk_editor/shell/input.hpp"
#include "vesk_editor/shell/live.hpp"
#include "vesk_editor/shell/rig.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_editor/shelf/open.hpp"
#include "vesk_editor/shelf/save.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/edit/phrase.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_engine/runtime/tap.hpp"
#include "vesk_engine/graph/latency.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/parts.hpp"
#include "vesk_library/presets.hpp"
#include "vesk_library/recents.hpp"
#include "vesk_library/samples/loader.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/overview.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor {

// A document of the user library: its shelf and its shelf name.
struct LibraryDocKey {
  LibraryKind shelf = LibraryKind::patches;
  std::string name;
  auto operator<=>(const LibraryDocKey&) const = default;
};

// One knob drag in flight; it becomes one undo entry on release.
struct KnobDrag {
  bool active = false;
  ParamRef param{};
  float start = 0;   // the knob's value when the drag began
  float latest = 0;  // the latest dragged value
};

// The bindings panel's state the editor core sets up.
struct BindingsPanel {
  bool open = false;  // toggled by ⌘J
  float width = 300.0f;
  std::optional<uint64_t> stamp;
  // The key of the row whose field is being typed, while one is.
  std::optional<std::string> typing;
  // The add form while it is open, in the panel's own record; empty when closed.
  std::any add;
  std::string filter;
  bool unscoped_open = false;  // the section of rows from other patches
  // The row to highlight, and scroll to once.
  std::optional<std::string> reveal;
  bool scroll_once = false;
  // Set to 33 ms by a panel frame while a row's light is lit, cleared by every panel frame.
  std::optional<uint32_t> repaint_ms;
};

// A block command a context menu chose, run by the frame after the canvas.
struct DeferredAction {
  enum class Kind : uint8_t { Containerize, Inline, SetArity };
  Kind kind = Kind::Containerize;
  NodeId block;
  uint64_t count = 0;  // the socket count of SetArity
};

// The computer-keyboard instrument.
struct MusicalKeyboard {
  std::vector<std::pair<uint8_t, uint8_t>> held;  // (key, note) of the keys held down
  int32_t octave = 4;
  bool armed = false;
};

// MIDI learn: armed for one knob, or off.
struct MidiLearn {
  bool armed = false;
  ParamRef target{};
};

class Editor {
 public:
  static constexpr float kDefaultSampleRate = 48000.0f;

  // The editor over the builder's patch. Never fails: without a user library the library fields
  // stay empty and the parts library absent, and the sample store (48 kHz over `storage`) works
  // all the same; the bindings are the mapping file's rows (none when it is missing or broken)
  // with no open patch. The registry must outlive the editor.
  Editor(GraphBuilder builder, const Registry& registry, storage::Storage storage);
  // Out of line: destroying the editor's many members is compiled once, not in every unit that
  // holds an editor.
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Lists the documents of the patches and presets shelves anew (`library_documents`), after the
  // library changed on disk; empty without a library.
  void reload_library_documents();

  // ---- Outbox ----
  // Appends the event to the outbox.
  void emit(EditorEvent event);
  // The same for an event of one kind, `emit(EditorEvent::Status{…})`: the event is made in
  // editor.cpp, so a caller compiles the one kind it names rather than the whole event's variant.
  template <EditorEventKind T>
  void emit(T kind);
  // Queues a recompile unless one already waits in the outbox (at most one between two drains).
  void ask_recompile();
  // The whole outbox, in order, leaving it empty. The host calls it once per frame under the lock
  // and handles the events after unlocking.
  std::vector<EditorEvent> take_outbox();
  const std::vector<EditorEvent>& outbox() const { return outbox_; }

  // ---- Dirty state ----
  // Whether the document changed since it was last opened or saved: the history stands elsewhere
  // than `saved_at` (an undo back past the save counts, a redo back onto it does not).
  bool dirty() const { return builder.history_position() != saved_at; }
  // The document as it stands is saved: `saved_at` becomes the current history position.
  void mark_saved() { saved_at = builder.history_position(); }
  // Whether replacing the document would lose something: the document changed, binding rows refer
  // to a patch id not yet written (`bindings_dirty`), or the named binding set in force has
  // unsaved edits. Edits of the machine's default mapping never count.
  bool has_unsaved_work() const;

  // ---- Scope ----
  // The grid the editor's commands run in: the innermost subgrid entered, or the root 0:0.
  NodeId current_scope() const { return scope_path.empty() ? kRootId : scope_path.back(); }

  // ---- Shell-facing setters and strip cells (editor/strip.cpp) ----
  // Replaces the output rig the shell published (never merged with the one before).
  void set_output_rig(shell::OutputRig rig) { output_rig = std::move(rig); }
  // The loudest audio output by its first level (the first found wins a tie, a level that is not a
  // number never wins); none without levels.
  std::optional<std::pair<NodeId, OutputLevel>> loudest_output() const;
  // The strip's gauges cell: `draw` shows the gauges record and the loudest output.
  void gauges_cell(Rect region, uint32_t flags, const GaugesCellDraw& draw) const;
  // The strip's macro row: `draw` shows the morph facts and the eight macros; a moved macro is set
  // as a strip value (a drag step until released) and the row's message becomes the status line.
  void macro_row(Rect region, float width, float height, const MacroRowDraw& draw);
  // The strip's record-arm cell, drawn by `draw` with the setting, whether a take runs, the entry
  // slot and the bar; a returned setting is stored only while no take runs, a message is posted as
  // a status line.
  void record_arm_cell(const RecordArmCellDraw& draw);

  // ---- Value edits and the plan (editor/value.cpp) ----
  // A knob or macro value arriving by `mode`. True when something changed and a repaint was asked.
  // A knob that does not exist, a macro slot past 7 or a value that is not finite: false, nothing.
  bool set_value(const ValueTarget& target, const ValueMode& mode, float value);
  // The knob's document value already changed: a setting asks for one recompile (nothing
  // captured); any other knob queues its value and is captured by a recording take.
  void tell_plan(const ParamRef& param, const CaptureOrigin& origin, float value);
  // Feeds a knob value to the take being recorded, if any, at the controller's frame or else the
  // deck transport's current frame.
  void capture(const ParamRef& param, const CaptureOrigin& origin, float value);
  // The macro values of an opened or restored patch, slots 0 to 7; unless `quiet` each stored
  // value is queued as a final MacroValue.
  void seat_macros(const std::array<float, MacroBank::kSlots>& values, bool quiet);
  // Modulation assign from a block's first control output; only Phase, LFO, Envelope, Math,
  // Logic and Random kinds.
  bool begin_assign(NodeId node);
  void cancel_assign();
  // The end of a cable-depth drag, the amount already put back to its start: one undo entry.
  void commit_edge_amount(const Edge& edge, float amount);
  void toggle_modulation_wires();
  // The lane's stored sequence, or none.
  static std::optional<Sequence> sequence_of(const Document& document, NodeId node, ControlId control);
  // The lane's values as the step body shows them (empty for a missing node).
  std::vector<float> array_of(NodeId node, ControlId control) const;
  // Queues the lane's stored array to the plan; nothing when the block stores none.
  void emit_array_edited(const ParamRef& lane);
  // Lane edits of step and clip blocks, each one undo entry in `scope`, after the block's selected
  // pattern was lined up with the one the session plays.
  void commit_array(NodeId scope, const ParamRef& lane, std::vector<float> values);
  void commit_pattern(NodeId scope, const ParamRef& lane, std::vector<float> values);
  void commit_sequence(NodeId scope, const ParamRef& lane, Sequence sequence);
  dorvek::Result<dorvek::Ok, std::string> commit_notes(NodeId scope, const ParamRef& lane, NoteLane notes);

  // ---- Interaction around the canvas (editor/gestures.cpp) ----
  // Called whenever the document or the scope changes under a drag, and by the canvas: a band ends
  // without restoring its saved selection, a modulation assignment ends, the other pointer
  // interactions are dropped; then the cable-depth and knob drags in flight end, the value each
  // had when its drag began going back (unrecorded, the plan told) only where the document still
  // holds the last dragged value, bit for bit.
  void cancel_gestures();
  // Opens or closes a knob group of a block (the group's bit in its fold mask). A missing block, a
  // kind the registry lacks, a group the kind does not fold or an index of 8 or more: nothing.
  void set_fold_open(NodeId node, std::string_view group, bool open);
  // A sampler block's window on its sample; (0, 1), or a span of 1 or more, is the whole sample.
  // An unchanged window does nothing; otherwise each sample slot's view is rebuilt.
  void set_wave_view(NodeId node, float start, float span);
  // The block's window, the whole sample when it keeps none.
  WaveView wave_view_of(NodeId node) const;
  // Arms MIDI learn on a knob (an armed OSC learn is cleared first), or says why the knob can't
  // be learned ("can't MIDI learn: …", an armed OSC learn staying armed).
  void start_midi_learn(const ParamRef& knob);
  // Arms OSC learn for a target (an armed MIDI learn disarmed first, the picker reset), or says
  // why a knob can't be bound ("can't bind OSC: …", nothing else changing).
  void start_osc_learn(const OscLearnTarget& target);
  // Ends an armed OSC learn, resets the picker and queues `OscLearnCleared`; nothing when none is
  // armed.
  void clear_osc_learn();
  // The selection becomes the listed blocks the document holds, in the given order; no cable.
  void select_nodes(std::span<const NodeId> nodes);
  // A band in progress and not yet cancelled: its saved selection comes back, "band cancelled".
  void cancel_marquee();
  // The computer keyboard's note callback: each note becomes one `NotePlayed`.
  std::function<void(const KeyboardNote&)> note_sink();

  // ---- Saved gestures on the live patch (editor/playback.cpp) ----
  // The shell's gesture deck, or none for a shell without a gesture player.
  void attach_gesture_deck(std::shared_ptr<GestureDeck> deck) { gesture_deck = std::move(deck); }
  // Compiles the gesture saved under `name` against the live document and queues it on the deck to
  // start 0.1 s from now; the status line says what plays or why not. True when it was queued.
  bool queue_saved_gesture(std::string_view name);
  // Cancels every live gesture (their knobs go back) and says how many; nothing without a deck.
  void stop_gestures();
  // The strip's gesture cell: drawn by `draw` while the deck has live gestures, else not at all.
  void gesture_cell(Rect region, const GestureCellDraw& draw);

  // ---- Takes, captured phrases and the knob morph (editor/takes.cpp) ----
  // The record key: punches out a running take; otherwise arms a take into the one block selected
  // in the current scope, else into the scope's lone keyboard, else a curve take (the arm event),
  // or says on the status line why nothing was armed.
  void toggle_record_arm();
  // Lands the finished take of `beats` in the current scope, with the output tap's recording of a
  // sample take when the host has one: the take stops running, the rewritten lanes go to the plan,
  // a curve, freeze or recording asks for a recompile, a recording is adopted by the sample store
  // (views rebuilt, `SampleChanged` for its slot), the summary becomes the status line and the
  // landing highlight starts on the block that received it. A refusal becomes the status line and
  // gives nothing.
  std::optional<RecordOutcome> land_recording(const ArmedRecord& armed, double beats, const Capture& capture,
                                              std::optional<LiveTake> live = std::nullopt);
  // The capture key: asks the host for the last bars played into the keyboard `keyboard_for` picks
  // (the arm's length in bars, 4 when unset or 0), or says on the status line what to select.
  void capture_last();
  // Lands the captured bars as a clip beside the keyboard, in the keyboard's grid even when another
  // one is shown: a recompile, the clip's launch at the next cycle and the summary on the status
  // line, in that order; a refusal is the status line.
  dorvek::Result<phrase::Captured, std::string> land_capture(NodeId keyboard, const CapturedBars& captured);
  // Puts the knob morph on a macro slot (0..7), or takes it off; one undo entry. The status line
  // and the result say what happened.
  TextResult assign_morph(std::optional<uint8_t> slot);
  // Captures every knob the morph can move as end A or B; one undo entry.
  TextResult capture_morph(MorphEnd end);
  // The running audio's sample rate: a positive finite rate other than the store's builds a new
  // sample store at that rate, loads the patch's samples into it and rebuilds the sample views.
  void set_sample_rate(float rate);

  // ---- Sampler audio (samples/sampling.cpp) ----
  // Blocks whose kind has a sample slot play a file; these work on the kind's first slot. Each
  // edit is one undo entry in the current scope, and each outcome one status line.
  //
  // Loads the sample into the block (adopted by the store, looked for against the document's
  // folder and then the library) or clears it: views rebuilt, `SampleChanged`, then the report as
  // the status line; true when the edit landed. A block that plays no file or a refused edit:
  // the status line says why, false. A file that cannot be loaded is still referenced.
  bool set_sample(NodeId node, std::optional<SampleRef> sample);
  // `set_sample` with the sample of a shelf name (or an absolute path); a name that gives none:
  // its refusal as the status line, false.
  bool load_sample(NodeId node, std::string_view name);
  // "sample cleared", "loaded kick", "kick stays empty: {reason}", "loaded kick — 1.00 s mono".
  std::string sample_report(const std::optional<SampleRef>& sample) const;
  // The one selected block that plays a file, in selection order; none when none or several are.
  std::optional<NodeId> selected_sampler() const;
  // The audio in the block's first slot when the store holds at least one frame of it; else null.
  SampleBufferRef sampler_audio(NodeId node) const;
  // Warps the block to the markers the beat analysis hears (one entry "warp"), or back to playing
  // as recorded ("un-warp"); the plan is told each lane and knob. A refusal is a warning and
  // leaves no entry.
  Message warp_sample(NodeId node, bool warp);
  // A marker position (a fraction of the sample) moved to the nearest zero crossing within 5 ms;
  // unchanged without audio.
  float snap_to_zero_crossing(NodeId node, float position) const;
  // Loads every sample of the document into the store and drops what the document no longer
  // plays (`SampleStore::release_unused`); when some changed since the last renewal, rebuilds the
  // views and queues each distinct report once, sorted, as a warning: a failed load's report, or a
  // block's change report ("… — re-run Warp to re-listen" on a warped block).
  void renew_samples();
  // `renew_samples` at a moment that must not wait on the disk (an undo, a redo, someone else's
  // edit announced, a compile): with a `sample_loader`, each sample that has to be read from disk
  // again is left to it and lands later (`land_samples`), and the rest is as `renew_samples`;
  // without a loader, `renew_samples` itself.
  void renew_samples_soon();
  // Puts into the store what the loader read since the last call (a file read for a store
  // replaced meanwhile changes nothing), gives back at once what the document no longer plays,
  // and, when something landed, rebuilds the views, queues `SampleChanged` for every slot that
  // plays a sample that landed (the plan gets its buffer) and reports the changes as
  // `renew_samples` does. The shell calls it once a frame; true when something landed.
  bool land_samples();
  // Rebuilds every sampler's views from nothing.
  void refresh_sample_views();
  // Whether a view waits for audio still being read; the canvas rebuilds the views while it does.
  bool views_pending() const { return sample_views->pending(); }
  // The view the block's body draws, or null.
  const SampleView* sample_view(NodeId node) const { return sample_views->view(node); }
  // The block's view of `sample` through its window.
  SampleView sample_view_of(NodeId node, const SampleRef* sample) const;
  // The open patch's folder, against which relative samples resolve: a different folder renews
  // the samples and rebuilds the views; the same one (component by component) does nothing.
  void set_document_dir(std::optional<std::filesystem::path> folder);
  // Where another thread finds the patch's samples without the editor.
  samples::SampleSources sample_sources() const;
  // The user library's root, when one is attached.
  std::optional<std::filesystem::path> library_root() const;
  // Writes a copy of the patch at `path` (replacing a file there) with its audio beside it; the
  // open document and history stay as they are. Warns on a refusal or when audio was left behind.
  Message export_patch(const std::filesystem::path& path);
  // Writes the patch and its audio into the bundle `name`.veskbundle inside `folder`.
  Message collect_samples(const std::filesystem::path& folder, std::string_view name);
  // Copies the patch's audio onto the library's samples shelf and repoints the patch at the
  // copies in one entry "install samples" (one `SampleChanged` per control, in order). A refused
  // repoint rolls back whole and keeps the copies.
  Message install_samples();

  // ---- Camera (editor/camera.cpp) ----
  // Frames every block of the current scope.
  void frame_patch() { zoom_to_fit_scope(); }
  // Frames one block left of the open Bindings panel (never narrower than 40% of the canvas).
  void frame_revealed(NodeId node);
  // Frames the selection when two or more blocks are selected, else the current scope.
  void zoom_to_fit();
  void zoom_to_fit_nodes(std::span<const NodeId> nodes);
  void zoom_to_fit_scope();
  // The union of the blocks that exist, in canvas units from the viewport's origin; none when none
  // exists.
  std::optional<Rect> block_bounds(std::span<const NodeId> nodes) const;
  // Fits the rectangle into the viewport (at most 100%, at least 5%, 24 units of margin) and says
  // so; with no rectangle back to 100%; with an empty viewport only marks the framing pending.
  // Gives the count, or 0 when nothing was framed.
  size_t frame_bounds_in(std::optional<Rect> bounds, size_t count, Rect viewport);
  // Zooms about the viewport centre, within 5% and 300%, and says the new zoom.
  void zoom_by(float factor);
  // The canvas's frame: stores the viewport and runs a pending framing once it is not empty.
  void set_viewport(Rect viewport);

  // ---- Placement (editor/placement.cpp) ----
  // The cell for a new block: beside the selection, else beside the blocks meeting the visible
  // part of `canvas` (a screen rectangle; `origin` is the canvas origin on screen), inside it;
  // without a free place, the cell at the centre of the visible area.
  Pos spawn_cell(Rect canvas, Pos origin) const;
  // The cell for an "add" block inserted in front of `target`: left of it with one cell between,
  // down the column to the first free place; nothing when the target does not exist.
  std::optional<Pos> mixer_cell(NodeId scope, NodeId target) const;
  // Packs the blocks into rows in signal order, one undo entry "pack {} blocks"; whether any moved.
  bool pack_nodes(std::span<const NodeId> nodes);
  bool pack_selection();
  // Lays out every block of the grid of `scope` from cell (1, 1), one undo entry.
  bool auto_layout_scope(NodeId scope);
  // Lays out the selection (two blocks or more) from its top-left cell, in the current scope.
  bool auto_layout_selection();
  // Lays out `nodes` with the top-left at `anchor`, one undo entry "auto-layout {} blocks".
  bool auto_layout_nodes_anchored(NodeId scope, std::span<const NodeId> nodes, Pos anchor);
  // Moves each block that exists and is not at its cell, as one undo entry in `scope` (through the
  // command group below); false when nothing moved or the edit was refused.
  bool apply_group(NodeId scope, std::span<const std::pair<NodeId, Pos>> cells, std::string label);

  // ---- Block edits, structure and patterns (editor/document.cpp) ----
  // Every command runs in the current scope (patterns in their block's own grid) as one
  // transaction, so one undo entry; labels are lower-case verb phrases ("move 3 blocks"). Missing
  // blocks are skipped. Refusals become status lines where a command says so, never inside a group.
  //
  // The commands as one transaction labelled `label` in `scope`: true when every one applied. An
  // empty list opens nothing; the first refusal rolls the whole group back, silently.
  bool apply_group(NodeId scope, std::string label, std::vector<EditCommand> commands);
  // A dragged block let go with its position at (x, y): the selection moves with it when it is
  // selected, else it moves alone ("move 1 block", "move 3 blocks"). True when something moved.
  bool drop_block(NodeId block, float x, float y);
  // The selection by whole cells: "nudge 2 blocks by (-1, 0)". True when something moved.
  bool nudge_selection(int32_t dx, int32_t dy);
  // Mutes or unmutes the blocks as one entry ("mute" for one, "mute 2 blocks"): each applied block
  // loses its session mute and is launched at the mute quantise the transport can reach; a refused
  // block is skipped. The mute line is the status.
  void mute_nodes(std::span<const NodeId> blocks, bool muted);
  // Unmutes the selection when every selected block plays muted, else mutes it.
  void toggle_mute_selection();
  // "recolour {n} blocks" over the blocks that exist (those already that colour included).
  bool recolor_nodes(std::span<const NodeId> blocks, std::optional<Color> color);
  bool recolor_selection(std::optional<Color> color);
  // Renames to the trimmed text ("rename osc → bass"); "a block needs a name" for a blank text,
  // nothing for the same name.
  void rename_node(NodeId block, std::string_view text);
  // A block's name, or its id text ("7:0") when the document lacks it.
  static std::string node_label(const Document& document, NodeId block);
  // The open document and its history become the builder's: session overlays and waiting
  // patterns cleared, the user library handed on, an unplaced top grid laid out (no undo entry:
  // the layout is part of the opening; not with `lay_out` false), selection and drags dropped, the
  // view back at the top grid fitted, sample slots renewed.
  void set_document(GraphBuilder replacement, bool lay_out = true);
  // Lays out the top grid when none of its blocks has been placed, as part of the opening: no
  // undo entry, the history unmoved. Whether anything moved.
  bool layout_if_unpositioned();
  // Deletes the selection (emptied whatever happens): a selected cable is disconnected; otherwise
  // "delete {n} blocks", each block healed over, except the only top-level audio output ("the
  // audio out can't be deleted"). Refusals inside are silent.
  void delete_selected();
  // Resizes a block's tail: "mix — 3 sockets", then "mix has 3 sockets" or "can't resize mix: …".
  void set_node_arity(NodeId block, uint64_t count);
  // Opens the module browser to retype the one selected block; true while it is open for that.
  bool swap_selection();
  // Retypes a block: "swapped osc to saw_osc — {losses}"; true when it changed kind.
  bool swap_kind(NodeId block, std::string_view kind);
  // Wraps the selection into a new subgrid at its top-left cell; the shell becomes the selection.
  std::optional<NodeId> containerize_selection();
  // Dissolves the one selected subgrid; its former blocks become the selection.
  bool inline_selection();
  // An AddPattern, DuplicatePattern, RemovePattern or RenamePattern, applied in the block's own
  // grid: the status line back, or the refusal (also the status line, except for a missing block).
  TextResult pattern_command(const EditCommand& command);
  // Selects a stored pattern of the block by name and tells the plan: "pattern {name}".
  TextResult select_pattern_named(NodeId block, std::string_view name);

  // ---- Randomised step lanes (editor/randomize.cpp) ----
  // The roll is randomize.hpp's, the same the agent's `randomize_array` makes: one seed gives the
  // same steps on both roads. `dice` is the action's stream, drawn on lane after lane.
  //
  // Rolls the block's step lanes (only the lane on `only` when given), inside the transaction the
  // caller opened: each lane's stored steps (its sequence's values, else its array, else the
  // kind's defaults) have their playing steps rolled and the whole lane goes back, in the block's
  // own grid, the plan told. The names of the rolled lanes, in lane order; none for a missing block
  // or a kind that draws no step pattern.
  std::vector<std::string> roll_lanes(NodeId block, std::optional<ControlId> only, bool full_range,
                                      randomize::Stream& dice);
  // `roll_lanes` as one undo entry "randomize seq 1", "randomize seq 1.steps" (one array asked
  // for), "randomize (full range) seq 1". Queues no status line: the caller reports.
  std::vector<std::string> randomize_node(NodeId block, std::optional<ControlId> only, bool full_range,
                                          randomize::Stream& dice);
  // Every lane of every selected block, in selection order, as one undo entry ("randomize seq 1",
  // "randomize 2 blocks"): "randomize — 2 lanes", or "nothing selected holds a step pattern" with
  // no entry left; with nothing selected "select a sequencer block to randomize".
  void randomize_selection_with(bool full_range, randomize::Stream& dice);

  // ---- Scopes (editor/scope.cpp) ----
  void enter_subgrid(NodeId node);
  void enter_clip(NodeId node);
  // Opens the view on a subgrid shell or a clip block with every subgrid around it.
  void enter_scope_of(NodeId node);
  // Moves the view to the grid a history entry was made in.
  void focus_scope(NodeId scope);
  void leave_clip();
  // Back to the level (0 the top), restoring the camera it had.
  void ascend_to(size_t level);
  // The clip block's note lane: its stored lane or the lane's default; none without one.
  std::optional<NoteLane> clip_lane_of(NodeId node) const;

  // ---- Undo, redo and the plan catching up (editor/history.cpp) ----
  void undo();
  void redo();
  // Queues what the running plan must hear of a transaction's effects.
  void announce(TxEffects effects);
  // The agent host: its edit landed (the operations between the two history positions).
  void external_edit_landed(std::span<const DocOp> ops);
  // The agent host: it replaced the document.
  void external_document_replaced(GraphBuilder builder, PatchMeta meta, std::optional<std::filesystem::path> dir,
                                  std::string status);

  // ---- Live telemetry (editor/live.hpp) ----
  // What is on screen under the camera; none while the viewport is empty.
  std::optional<Screen> screen() const;
  // What the view wants live this frame: ports, display blocks and the probed cable's trace.
  Watched watched() const;
  // The watched ports, in order: the probed port, each voice owner's first per-voice output, the
  // probe ports of shown blocks (and of the open clip's block) with their kind's gate inputs, an
  // off-screen block's "clock" when its body probes it, the source of every shown cable.
  std::vector<PortId> live_ports_on(const Screen& screen) const;
  // The display blocks on screen whose primary output exists, with the reading each needs.
  std::vector<DisplayRequest> display_ports_on(const Screen& screen) const;
  // The declared signal of a port of the document; Any for a port without owner or declaration.
  Signal signal_of(PortId port) const;
  // A frame's readings: each marked against the port's previous one, the voice watch told, then
  // the readings kept. `set_live` reads the clock.
  void set_live(std::map<PortId, shell::PortLive> readings);
  void set_live_at(std::map<PortId, shell::PortLive> readings, shell::Instant now);
  // The probed cable's new samples, with the port's signal, the seconds per point and its level.
  void set_trace(PortId port, std::span<const float> samples);
  // Empties the trace; the pinned and hovered ports stay.
  void clear_trace();
  void set_display(NodeId block, const telemetry::DisplayFrame& frame);
  void clear_displays() { displays.clear(); }
  // An audio output block's two levels; its held level decays by 0.97 a report unless passed.
  void set_output_levels(NodeId block, float first, float second);
  void clear_output_levels() { output_levels.clear(); }
  void set_faults(std::map<NodeId, std::vector<std::string>> by_block) { faults = std::move(by_block); }
  // What another editor over the same document shows live, copied for a view of it drawn apart
  // (the agent's screenshot): the port readings, displays, output meters, sample rate, transport
  // and the sample views of its blocks, kept as they are now.
  void mirror_live(const Editor& shown);

  // ---- Voice findings (editor/voices.hpp) ----
  // The line under a block on someone's voices, or a voice source with nothing sounding.
  std::optional<std::string> voice_line(NodeId block) const;
  // Why the patch is silent while this note-playing source sounds nothing, and the remedy.
  std::optional<std::string> voice_finding(NodeId source) const;
  // The findings of the silent sources that feed an audio output of the top grid, each once.
  std::vector<std::string> voice_silence() const;
  // The host's lines, then the voice findings.
  std::vector<std::string> standing_silence(std::span<const std::string> host_lines) const;

  // ---- Launches and the session overlay (editor/launch.hpp) ----
  // Whether the block plays muted now: its overlay entry, else its document flag; nothing for a
  // block the document does not hold.
  std::optional<bool> effective_muted(NodeId block) const;
  // The pattern slot the block plays now: its overlay entry, else its selected pattern; nothing for
  // a missing block or one without a bank.
  std::optional<uint32_t> effective_pattern(NodeId block) const;
  // The whole overlays, in block order.
  std::vector<std::pair<NodeId, bool>> session_mute_states() const;
  std::vector<std::pair<NodeId, uint32_t>> session_pattern_states() const;
  // Every block that plays muted now, with its name, in block order.
  std::vector<std::pair<NodeId, std::string>> muted_now() const;
  // The strip's mute quantise cell, every frame: hidden while the quantise is Immediate; otherwise
  // drawn by `draw`, whose new quantise replaces the setting and whose status line is queued.
  void launch_cell(const LaunchCellDraw& draw);
  // Steps the mute quantise through its ring and says where it landed.
  void cycle_launch_quantize();
  void set_launch_quantize(LaunchQuantize quantize) { launch_quantize = std::move(quantize); }
  // The shell: a quantised launch landed on its line.
  void launch_landed(NodeId block, bool muted) { session_mutes[block] = muted; }
  void pattern_landed(NodeId block, uint32_t pattern) { session_patterns[block] = pattern; }
  // The shell's mirror of the launches still armed, replaced whole every frame.
  void set_pending_mutes(std::map<NodeId, bool> pending) { pending_mutes = std::move(pending); }
  void set_pending_patterns(std::map<NodeId, uint32_t> pending) { pending_patterns = std::move(pending); }
  // Before a lane edit of the block lands: selects in the document the pattern the session plays
  // (an undo entry of its own, in the owner's grid) and drops the overlay entry. Silent; a refused
  // selection keeps the entry.
  void align_session_pattern(NodeId block);
  // One launch request: a node's mute or pattern, or a scene fired with the request's quantise.
  // Queues one LaunchPattern per block and the status line; a refusal queues nothing.
  TextResult launch(Launch request);

  // ---- Bounce to audio (overlays/bounce.cpp) ----
  // Opens the prompt: the name becomes the document's shelf name when it has a home in the
  // library, else its own name, else "UNTITLED"; a blank length becomes "8"; the name field takes
  // the keyboard on the next frame.
  void open_bounce_prompt();
  // Starts one bounce of `beats` beats (plus the 1 s tail) into the renders folder under the
  // trimmed name: "bouncing take-1 — 8 beats plus a 1 s tail". Refused, with one status line and
  // nothing started: a bounce already running ("still bouncing {} — one at a time"), an unusable
  // name, no library, a length the request check refuses, a thread that cannot start.
  bool bounce(std::string_view name, float beats);
  // The prompt's "Bounce": closes the prompt and bounces the trimmed name for the beats field's
  // length (8 when it does not read as a positive finite number).
  bool confirm_bounce_prompt();
  // Takes the worker's message when it has come, never waiting: "bounced {} to {} — {}", "could
  // not bounce {}: {}", or "the bounce of {} did not finish" for a worker that ended without one.
  void poll_bounce();
  bool bounce_running() const { return running_bounce != nullptr; }

  // ---- Scenes (editor/scenes.cpp) ----
  // Arms every action of the named scene; `quantize`, when given, replaces each action's own
  // grid. Actions on deleted blocks are counted in the status; firing never edits the document.
  TextResult fire_scene(std::string_view name, std::optional<LaunchQuantize> quantize);
  // Fires the scene at that place in the list with no override; nothing past the end, and a
  // refusal shows nothing.
  void fire_scene_slot(size_t index);
  // Records what plays now as the scene of that name (replaced in place when it exists): the
  // top-level blocks' mutes, then the pattern of every banked block at any depth. Undoable.
  TextResult capture_scene(std::string_view name);
  // Scene authoring, each one undo entry; a refusal is both the status line and the answer.
  TextResult set_scene_actions(std::string_view name, std::vector<Launch> actions);
  TextResult rename_scene(std::string_view from, std::string_view to);
  TextResult move_scene(std::string_view name, uint64_t index);
  TextResult delete_scene(std::string_view name);
  // Applies one scene command at the root and queues `status`, or the refusal's text.
  TextResult apply_scene_edit(const EditCommand& command, std::string status);
  // Whether the session plays exactly this scene now (a toggle never does).
  bool scene_is_active(const Scene& scene) const;
  // Whether some action of this scene is armed and waiting for its line.
  bool scene_is_pending(const Scene& scene) const;

  // ---- Controller bindings (editor/bindings.cpp; bindings.hpp tells the bookkeeping) ----
  // The patch's identity, to which binding rows are scoped: the metadata's, or one minted now
  // (stored in the metadata, `patch_id_minted` raised, the bindings scoped to it).
  std::string binding_patch_id();
  // Makes `id` the document's patch id as a restored one (not newly minted) and scopes the
  // bindings in force to it; none for a patch without one.
  void set_document_patch_id(std::optional<std::string> id);
  // The knob's name on its block, as rows and status lines name it; the control id in decimal
  // ("7") when the block or the knob does not exist.
  std::string param_name(const ParamRef& knob) const;
  // Removes the OSC row of this address and target text (`OscBinding::target`): "Unbound OSC /x",
  // "/x was not bound".
  void unbind_osc(std::string_view address, std::string_view target);
  // Removes every MIDI row that moves the knob: "Unmapped MIDI on cutoff", "cutoff was not mapped".
  void unmap_midi(const ParamRef& knob);
  // Stores the MIDI row of a learned controller (scale 1, not inverted), replacing the row of the
  // same source: "Mapped cc74 (any device) to cutoff". Ends an armed MIDI learn.
  void bind_learned(const ParamRef& knob, std::optional<std::string> device, uint16_t source);
  // The OSC row for a knob, its input range read off the last value heard on the address: none
  // for nothing heard, not finite or within 0 to 1; −1 to 1 below 0; 0 to 127 up to 127; else 0
  // to the value.
  midi::OscBinding osc_knob_row(std::string_view address, const ParamRef& knob, bool heard, float last) const;
  // Stores the OSC row, replacing the same binding; the text back (with " — /x now drives 2
  // targets" when other rows share the address), or "could not save the OSC binding: …". Queues
  // no status of its own.
  midi::Line write_osc_row(const midi::OscBinding& row, std::string text);
  // Binds the address heard to what OSC learn waits for, then ends the learn; false when nothing
  // waits, the address is refused (the learn stays) or the row could not be saved.
  bool bind_osc_learned(std::string_view address, bool heard, float last);
  // The Bindings panel's add form: a MIDI source text ("cc74") or an OSC address onto a knob or a
  // macro slot. The new row's key, or why not.
  midi::Line add_binding(bool midi, std::string_view source, const midi::Bindable::Target& target);
  // What OSC learn waits for ("Bass — cutoff", "transport · tempo"), or nothing.
  std::optional<std::string> osc_learn_label() const;
  // Goes to what the row with this key drives (the Bindings panel's row click, the agent's goto):
  // `reveal_node` on its block, then "{source} → {target}". Refuses "nothing is bound as {key:?}"
  // (posting nothing), or, for a row without a block, its dangling reason or "{source} → {target}
  // has no block to show"; the outcome is posted as the status.
  midi::Line reveal_binding(std::string_view key);
  // Enters the grid that holds the block (the clip editor closed), selects it alone and frames it
  // in the canvas left of the open Bindings panel (never narrower than 40% of the canvas); nothing
  // for a block the document lacks. Before the canvas has a viewport the framing waits for it
  // (`pending_reveal`).
  void reveal_node(NodeId node);
  // Runs the step on the binding set in force with the bookkeeping around it (the agent host).
  void with_bindings(const std::function<void(midi::ActiveBindings&)>& step);
  // The set in force becomes `set`, scoped to the document's identity (the shell at start-up).
  void set_bindings(midi::ActiveBindings set);
  // The set in force becomes `set` as it is: no scope, no event (the agent's views).
  void mirror_bindings(midi::ActiveBindings set) { bindings = std::move(set); }
  // Saves the named set in force under its name; with the machine default in force, opens the save
  // prompt's binding-set form with an empty name instead and writes nothing.
  void save_bindings();
  // Saves the set in force as the named set `name` (its stale knob rows dropped): the line, also
  // queued as the status.
  midi::Line save_bindings_as(std::string_view name);
  // Makes the named set the set in force: "bindings: live-rig", or the binding layer's refusal,
  // which changes nothing. Both are queued as the status.
  midi::Line load_bindings_named(std::string_view name);
  // Drops the MIDI knob rows in force whose knob the patch lacks; how many.
  size_t clear_stale_bindings();
  // Makes the set the patch names (or the default) the set in force; queues the change and its
  // line, nothing when the right set is already in force.
  void follow_document_bindings();
  // Reads the mapping file again while the default is in force. Queues nothing.
  void refresh_bindings() { bindings.refresh(); }
  // Opens the save prompt's binding-set form, named after the set in force ("" for the default).
  void open_bindings_save_prompt();
  // The first OSC row in force that moves the knob, launches the block or randomises it (over the
  // whole range or not); a block the patch lacks is looked for by its id text.
  std::optional<midi::OscBinding> osc_knob_binding(const ParamRef& knob) const;
  std::optional<midi::OscBinding> osc_launch_binding(NodeId node) const;
  std::optional<midi::OscBinding> osc_randomize_binding(NodeId node, bool full_range) const;
  // What arms a take from a controller: the first MIDI take row's source ("cc20"), else the first
  // OSC take row's address, else nothing.
  std::optional<std::string> take_binding_label() const;

  // ---- Document swaps and the unsaved-work guard (shelf/open.cpp) ----
  // The one gate of every replacement of the open document: without unsaved work the swap is
  // carried out at once; otherwise it becomes the pending swap (replacing one already pending) and
  // the guard asks about it.
  void guard_swap(shelf::Swap swap);
  // `guard_swap` of a new patch, and of a patch file the host shell will load.
  void new_patch();
  void open_path(std::filesystem::path path);
  // `guard_swap` of the host's window closing: with nothing unsaved, or once the guard's Save
  // wrote or its Discard dropped the work, `close_approved` is raised for the host to close.
  void request_close();
  // Carries a swap out: a new patch or a row is read and installed here (a row that cannot be
  // read says why and changes nothing); a path is handed to the shell (`OpenPatch`); a close
  // raises `close_approved`.
  void perform_swap(shelf::Swap swap);
  // What the guard shows for the pending swap; none while nothing is pending.
  std::optional<shelf::GuardPrompt> guard_prompt() const;
  // The guard's answer: Save, Discard, or Cancel (the pending swap and any swap waiting for a save
  // dropped). Nothing without a pending swap.
  void answer_guard(shelf::GuardAnswer answer);
  // Escape in the guard: the pending swap goes; a swap waiting for a save stays.
  void dismiss_guard() { pending_swap.reset(); }
  // The guard's Save: a named binding set with unsaved edits is saved under its name; with only
  // the bindings unsaved the swap happens now, else it waits in `swap_after_save` while the
  // document is saved where the Save command saves it (`shelf_seams.save_document`).
  void save_and_swap();
  // The guard's Discard: the named set's edits reverted (with the bookkeeping of bindings.hpp),
  // then the swap; the document's unsaved edits go with the old builder.
  void discard_and_swap();
  // The saver's word on the save the guard started: written, the waiting swap is carried out;
  // not written, it is dropped. Nothing while no swap waits.
  void settle_swap_after_save(bool written);
  // Builds a builder over the document (laid out first when unplaced) and adopts it, "opened
  // {label}" or "new patch — one audio_out, nothing else"; a document that does not load says
  // "can't open {label}: {why}" and changes nothing.
  void replace_document(Document document, std::optional<shelf::DocIdent> ident, PatchMeta meta,
                        std::optional<std::filesystem::path> folder);
  // Installs an opened builder, in this order: `set_document` (no layout); identity, metadata and `saved_at`
  // taken, both unsaved flags cleared; the bindings scoped to the patch id (`BindingsChanged` when
  // the scope moved); a recompile; a library identity remembered first in the recents
  // (`RecentsChanged`); the bindings following the patch; the macros seated where the editor
  // hosts them; the status line.
  void adopt_opened(GraphBuilder builder, std::optional<shelf::DocIdent> ident, PatchMeta meta, std::string status);
  // Joins the row's patch into the innermost entered grid as a subgrid at (x, y), one undo entry:
  // "inserted {label} as a subgrid" and the new block; "can't insert {label}: {why}" or the read
  // error, and nothing changed.
  std::optional<NodeId> insert_document(const shelf::DocRow& row, float x, float y);
  // The host shell loaded a patch itself: its metadata (both unsaved flags cleared, the bindings
  // scoped to its patch id and following it), and its library identity (none for a file).
  void set_document_meta(PatchMeta meta);
  void set_document_ident(std::optional<shelf::DocIdent> ident) { document_ident = std::move(ident); }
  // One folder view per document shelf of the attached library (patches, presets); empty without.
  std::map<LibraryKind, presets::PresetDir> shelf_dirs() const;

  // ---- Saving and the save prompt (shelf/save.cpp; shelf/save.hpp) ----
  // The Save command: `ShellCommand` Save while the shell takes host keys, else `save_document`.
  void request_save();
  // A document with a shelf identity is written in its place; one without opens the prompt.
  void save_document();
  // Writes the open document onto the shelf under `name`, its metadata from the given values and
  // the document's own (the name kept when it has one, else `name`; the creator given, else the
  // document's, else the preferences'; tags normalised). Written: the metadata, the recents
  // (`RecentsChanged`), the identity and the saved mark follow, the shelf cache is refreshed,
  // "saved {name} to your {shelf} shelf", and a swap waiting for the save is carried out. Not
  // written (no shelf folder, a refused name, a failed write): the reason as the status line, the
  // waiting swap dropped, nothing else changed. Every line is a plain `Status`.
  bool write_document(LibraryKind shelf, std::string_view name, std::optional<std::string> description,
                      std::optional<std::string> creator, std::optional<std::vector<std::string>> tags);
  // Opens "Save to…" seeded from the document: its shelf name (or its metadata's name), its
  // description and tags; the identity's shelf, else patches; the shelf cache refreshed for the
  // folder choices.
  void open_save_prompt();
  // Opens the prompt for a block: a subgrid shell saves as a subgrid, a block holding a pattern as
  // a pattern, named after the block; any other block, or one the document lacks: nothing.
  void open_block_save_prompt(NodeId node);
  // The prompt's Save, or Enter on a valid name: closes it and saves by its form. A name that is
  // not a shelf name submits nothing (false).
  bool submit_save_prompt();
  // Cancel or Escape: the prompt closes and a swap waiting for the save is dropped.
  void cancel_save_prompt();
  // What the prompt shows beside its fields this frame (the replaces line reads whether a file is
  // there).
  shelf::SavePromptView save_prompt_view() const;

  // ---- The module browser (browser/browser.cpp; its state: browser/browser.hpp) ----
  // Positions are grid cells of the grid being viewed; every edit runs in it as one undo entry.
  //
  // Opening, by every opener alike: open, the search field focused, an empty query, row 0,
  // nothing carried, no swap or load target, every category, the shelf lists refreshed. To add
  // modules, picked rows landing at `place` (the add-module shortcut passes the spawn cell); to
  // retype one block (swap mode); to load a saved pattern into one block (load-into mode).
  void open_browser(Pos place);
  void open_swap_browser(NodeId block);
  void open_load_browser(NodeId block);
  // Closing: not open, nothing carried, no targets. The query, recents and shelf lists stay.
  void close_browser();
  // The browser's shelf lists anew: the saved sequences, the patches and presets shelves' rows,
  // and the binding sets (the library's bindings shelf, else the machine's saved sets).
  void refresh_shelves();
  // The rows the browser shows now. Swap mode: one section "swap {name} ({kind}) for…" of the
  // swap candidates for the raw query in the filter's category, each noted "drop-in — every
  // cable and knob carries over" or by its report's summary (an empty title once the block is
  // gone). Load-into mode: one section "load into {name} ({kind})…" of the saved sequences whose
  // name holds the query, lower-cased but not trimmed. Either is empty without rows. Otherwise
  // `listing::sections` in the grid being viewed.
  std::vector<browser::listing::Section> listing() const;
  // Enter: the selected row, counted across the sections, goes to `add_item` at the browser's
  // place and the browser closes, whatever the outcome; with no row there the browser stays open
  // as it was. Whether something was added, inserted, loaded into a block or swapped.
  bool browser_activate_selected();
  // Performs a row: a patch inserted as a subgrid; a pattern loaded into the load target, or
  // added on a block that can hold it; a binding set made the one in force (false: it is never
  // remembered); a swap row retypes the swap target (false outside swap mode); a kind added with
  // `add_kind`. A patch, pattern or kind that landed goes to the front of the recents.
  bool add_item(const browser::RowItem& row, Pos at);
  // One block of the kind, with its companions while `companions` is on; none, silently, when the
  // edit is refused.
  std::optional<NodeId> add_kind(std::string_view kind, Pos at);
  // A block of the kind best able to hold the sequence, filled from it, as one undo entry "add
  // {kind} holding {name}": "riff → seq; {warning}; …". Refused: "no module here can hold \"riff\"
  // — its lanes are pitch, gate" when no kind can hold it; "riff did not load: {why}", the host
  // block rolled back with the fill.
  bool add_sequence(NodeId scope, std::string_view name, const SequenceDoc& sequence, Pos at);
  // The ghost of a dragged row (`browser::ghost_size` over this editor's block geometry).
  browser::GhostSize ghost_size(const browser::RowItem& row) const;

  // What the swaps reach outside the editor core; an empty seam is not offered.
  struct ShelfSeams {
    // Saves the open document where it lives and answers through `settle_swap_after_save`. The
    // editor starts with its Save command here (`request_save`): while the shell takes Save, the
    // shell's own (its patch file, its library place, or a dialog asking where), which settles the
    // waiting swap; otherwise the document's shelf place, or the save prompt.
    std::function<void(Editor&)> save_document;
  };
  ShelfSeams shelf_seams;

  // ---- The document and its surroundings ----
  GraphBuilder builder;
  const Registry* registry;
  storage::Storage storage;
  std::optional<userlib::UserLibrary> user_library;  // absent when the library cannot be opened
  // The documents of the patches and presets shelves, for the shelf views and the module browser.
  std::map<LibraryDocKey, presets::UserPreset> library_documents;
  // The module browser's shelf lists, replaced whole by `refresh_shelves`: the saved sequences,
  // the binding sets, and the rows of the patches and presets shelves.
  std::vector<std::string> saved_sequences;
  std::vector<std::string> binding_set_names;
  std::vector<shelf::DocRow> patch_rows;
  std::optional<parts::Library> parts_library;  // attached with the library
  samples::SampleStore sample_store;
  // Reads files for `renew_samples_soon` off the editor's thread, waking the window (`repaint`)
  // each time one has been read; none (as made): renewals read in place. The shell gives it.
  std::shared_ptr<samples::Loader> sample_loader;
  // What the loader read, waiting for `land_samples`; the references it is reading now.
  std::shared_ptr<samples::Ran> samples_read = std::make_shared<samples::Ran>();
  std::vector<SampleRef> samples_reading;
  PatchMeta document_meta;
  std::optional<std::filesystem::path> document_dir;  // for relative sample paths
  recents::Recents recents;
  // The library document open, when it came from (or was last saved to) a shelf.
  std::optional<shelf::DocIdent> document_ident;
  size_t saved_at = 0;  // the history position when the document was last opened or saved
  // The swap waiting for the guard's answer, and the one waiting for a save the guard started.
  std::optional<shelf::Swap> pending_swap;
  std::optional<shelf::Swap> swap_after_save;
  bool close_approved = false;  // a close went through the guard; the host closes its window
  uint64_t history_seen = 0;    // the last history position the history panel showed
  // How many times the history was replaced by an opened or replaced document: history positions
  // of another epoch name nodes of another tree.
  uint64_t history_epoch = 0;
  bool patch_id_minted = false;
  std::optional<std::filesystem::path> renders_dir;
  bool prefs_attached = false;
  // The factory content the library was furnished with (shared for the life of the process), for
  // putting the library's layout back; none until `attach_user_library`.
  const pack::Pack* factory_pack = nullptr;

  // ---- Selection, navigation and canvas ----
  Selection selection;
  std::optional<std::vector<NodeId>> band;  // the selection before a rubber band began
  bool band_cancelled = false;
  std::vector<NodeId> scope_path;  // the subgrid shells entered, outermost first
  std::pair<float, float> pan{0.0f, 0.0f};
  float zoom = 1.0f;
  Rect view_rect;  // the canvas rectangle of the last frame, in screen points; empty at start
  std::vector<Camera> camera_stack;  // entry i: the camera in use before level i was entered
  std::optional<NodeId> open_clip;   // the clip whose note editor is open over the grid
  ClipWindow clip_window;
  ClipView clip_view;  // the open clip's note selection, snap and texts (editor/clip.hpp)
  bool frame_pending = false;  // a framing waits for the canvas's first viewport
  // How tall block contents are, for block rectangles: the seat plan of the editor's registry.
  std::shared_ptr<const SeatHeights> seats;
  KnobDrag knob_drag;
  EdgeDrag edge_drag;
  // The canvas's other pointer interaction in progress (blocks moved, a cable drawn, …), in the
  // canvas's own record; empty when none. Cancelling drops it whole.
  std::any pointer;
  // Open knob groups per block (bit i: the kind's i-th foldable group); no entry: all closed.
  std::map<NodeId, uint8_t> fold_masks;
  std::optional<NodeId> last_opened_fold;  // the block whose group was opened last; the canvas raises it
  std::optional<NodeId> pending_reveal;    // a block revealed before the canvas had a viewport
  // The canvas's hover line for the host's status bar, emptied at the start of every canvas frame.
  std::optional<std::string> hover_text;
  // What block bodies published in the last canvas frame: axis bands (canvas units) and pitch
  // windows (lowest, highest).
  std::map<NodeId, Rect> axis_bands;
  std::map<NodeId, std::pair<float, float>> pitch_windows;
  std::optional<NodeId> signal_source;  // the block a canvas frame traces the signal path from
  cables::NodeSet active;                // this frame's blocks that reach an audio output
  cables::ActiveSource active_source;    // what `active` was found from
  std::optional<cables::Path> traced;    // this frame's signal path, none without a focus
  std::optional<NodeId> drag_begun;     // the block whose drag began in the last canvas frame
  // The block the pointer is moving, and how far its area has moved on the screen (points).
  struct MovedBlock {
    NodeId node;
    std::pair<float, float> offset{0.0f, 0.0f};
  };
  std::optional<MovedBlock> dragged_block;
  // The cable under the pointer this canvas frame, and a cable held for its probe while none is.
  std::optional<Edge> hovered_cable;
  std::optional<Edge> held_cable;
  // The grid cell the insert menu and the module search add at: the last secondary click's, Tab's
  // or dropped row's.
  Pos insert_cell{};
  // Where the block being moved would land, as the canvas found it while dragging; taken on drop.
  place::DropTarget insert_target;
  // A knob shelf's gesture value waiting for the frame's knob commit.
  struct ShelfGesture {
    ParamRef param;
    float value = 0;
  };
  std::optional<ShelfGesture> shelf_gesture;
  // The unit each knob's reading is shown in (`knob::reading_as` modes); no entry: automatic (3).
  std::map<ParamRef, uint8_t> reading_modes;
  // The knob a controller was last mapped to, whose shelf flashes it: phase 0 new, 1 running (since
  // `start`, the GUI clock's seconds), 2 done.
  struct JustMapped {
    ParamRef knob;
    uint8_t phase = 0;
    double start = 0;
  };
  std::optional<JustMapped> just_mapped;
  // Sampler windows other than the whole sample, and the views built from them.
  std::map<NodeId, WaveView> wave_views;
  // The block body drag in flight (at most one), and the cell a click last recorded.
  std::optional<canvas::BodyDrag> body_drag;
  std::optional<canvas::LastClick> last_click;
  std::optional<canvas::NotePick> note_pick;  // the notes body's shown note and destination
  std::shared_ptr<SampleViews> sample_views = std::make_shared<SampleViewMap>(sample_store);
  bool show_wires = true;    // ⌘M
  // The sketches of grids the minimap and subgrid faces draw, per scope at one history position.
  canvas::Sketches sketches;
  bool companions = true;    // new modules bring their companion blocks
  uint32_t reduce_motion = 1;
  shell::InputConfig input;  // the shell copies its input settings here

  // ---- Overlays and prompts ----
  bool routes_shell_keys = false;  // host-only chords become ShellCommand events
  BindingsPanel bindings_panel;
  // The module browser: open, the block it retypes (none while it adds modules), and the rest of
  // its state (browser/browser.hpp).
  bool browser_open = false;
  std::optional<NodeId> swap_target;
  browser::Browser browser;
  bool history_open = false;  // ⌘Y
  bool scenes_open = false;   // ⌘E
  // The scenes panel's capture field (it outlives the panel) and the rename in progress
  // (overlays/scenes_panel.hpp).
  std::string scenes_capture;
  std::optional<overlays::scenes_panel::Rename> scenes_rename;
  canvas::SceneFields scene_fields;  // the scene strip's name fields (canvas/scene_fields.hpp)
  bool sheet_open = false;    // ?
  // The command menu (overlays/menu.hpp): open or not; the search text; the cursor (an index into
  // the matches while searching, else into the visible groups); the group whose flyout is open and
  // the highlighted row in it (an index into that group's listed commands); the one-shot request to
  // scroll the cursor row into view.
  bool menu_open = false;
  // The menu lists, matches and runs the eight shell commands only while this is set; no shell
  // sets it (the program's menu bar carries them, and their chords reach the shell through
  // `routes_shell_keys` either way). The shortcut sheet lists their chords likewise.
  bool shell_commands = false;
  std::string menu_query;
  size_t menu_cursor = 0;
  std::optional<MenuGroup> menu_group;
  std::optional<size_t> menu_item;
  bool menu_scroll = false;
  std::optional<DeferredAction> deferred;  // taken and run by the frame (editor/frame.hpp)
  SavePrompt save_prompt;
  // The shelf browser: its mode, search, selection, cached rows and folded sections
  // (shelf/browser.hpp).
  shelf::ShelfBrowser shelf_browser;
  // The browser's open folder, tags, pack or import prompt, shown in place of its list
  // (shelf/tree.hpp).
  std::optional<shelf::ShelfPrompt> shelf_prompt;
  // Files hovering over the window or dropped on it, as the shell handed them over (canvas/drop.hpp).
  drop::FileDrag file_drag;
  // The one open typed entry (controls/field.hpp): opening one replaces any other; a successful
  // commit or a cancel empties the slot.
  std::optional<controls::field::OpenEntry> entry;
  overlays::BouncePrompt bounce_prompt;
  // Present from `bounce` until polled; held by pointer so that this header does without the
  // worker's (overlays/bounce_worker.hpp).
  std::unique_ptr<overlays::RunningBounce> running_bounce;
  overlays::WorkerHooks bounce_hooks;  // empty outside tests
  std::optional<graph::Latency> latency;  // the document's, measured at most once a canvas frame
  // The harmonic line of the block last asked in this canvas frame (none: it has none).
  std::optional<std::pair<NodeId, std::optional<std::string>>> harmonic_cache;
  // Where the OSC address pick opens: the screen rectangle of the block whose binding is learnt.
  std::optional<Rect> osc_pick_anchor;

  // ---- Engine-facing state and shared handles ----
  std::shared_ptr<MacroBank> macros;  // the same bank the shell hands to the audio side
  std::shared_ptr<shell::RepaintNotifier> repaint;
  std::shared_ptr<GestureDeck> gesture_deck;  // attached by the shell
  RecordArmSetting record_arm;
  uint32_t recording = 0;  // non-zero while a take runs
  // Replaces the record-arm setting; while a take runs, refuses: false, the setting dropped.
  bool set_record_arm(RecordArmSetting setting) {
    if (recording != 0) return false;
    record_arm = std::move(setting);
    return true;
  }
  std::optional<take::TakePhase> take_phase;  // where the running take stands, written by the shell
  // The block that last received a take; `progress` runs 0 to 1 over two seconds, then it ends.
  struct LandingHighlight {
    NodeId node;
    float progress = 0;
    std::optional<double> started;  // the GUI clock's time of its first frame; none until then
    bool finished = false;          // two seconds have run
  };
  std::optional<LandingHighlight> landing;
  bool curve_knobs = false;  // a freeze also makes a curve block of the knobs it captured
  LaunchQuantize launch_quantize = LaunchQuantize::immediate();
  std::map<NodeId, bool> pending_mutes;
  std::map<NodeId, bool> session_mutes;
  std::map<NodeId, uint32_t> pending_patterns;
  std::map<NodeId, uint32_t> session_patterns;
  bool transport_playing = false;  // the shell's copy of whether the transport plays
  float tempo = 120.0f;
  float sample_rate = kDefaultSampleRate;
  float beats_per_bar = 4.0f;
  bool owns_transport = false;
  bool host_macros = false;
  std::optional<shell::OutputRig> output_rig;
  shell::Gauges gauges;
  std::map<NodeId, OutputLevel> output_levels;  // the root outputs' meters, by audio output block
  std::set<NodeId> folded;
  MusicalKeyboard keyboard;

  // ---- Live readings (editor/live.hpp), replaced by the shell every frame ----
  std::map<PortId, shell::PortLive> live;
  VoiceWatch voice_watch;
  Probe probe;
  std::map<NodeId, DisplayState> displays;
  // The frequency bodies' computed responses, kept across frames (the canvas numbers its frames).
  body::ResponseCache responses;
  std::map<NodeId, std::vector<std::string>> faults;  // the last validation's findings, by block
  // What block bodies probe and how traces and displays take in readings; the canvas installs its own.
  std::shared_ptr<const LiveBodies> bodies = std::make_shared<LiveBodies>();

  // ---- Controller bindings ----
  // The binding set in force: the machine default from the mapping file until a patch gives its
  // scope or names a set.
  midi::ActiveBindings bindings;
  // Binding rows refer to a patch id minted in this run and not yet written to the patch: the
  // document must be saved although its history has not moved.
  bool bindings_dirty = false;
  std::shared_ptr<midi::BindingPulse> pulse;
  MidiLearn midi_learn;
  std::optional<OscLearnTarget> osc_learn;
  OscPicker osc_picker;
  // Addresses heard recently that no row matched, as the shell last handed them over.
  std::vector<midi::OscSeen> osc_seen;
  std::optional<PortId> assign;  // the control output waiting for the knob it will modulate

  // ---- Clipboard ----
  // The last copied fragment text, which the paste shortcut tries among its candidates.
  std::optional<std::string> clipboard;

  // ---- Clipboard and duplication (editor/clipboard.cpp) ----
  // Copies travel as fragment text (edit/fragment.hpp): the patch file format with no metadata and
  // no history, the same text the agent's tools and the plug-in take. The frame puts it on the
  // system clipboard and chooses where a duplicate lands.
  struct SelectionFragment {
    Document fragment;
    size_t copied = 0;    // the fragment's top-level blocks
    size_t selected = 0;  // the selected blocks, scope ports included
  };
  // The selected blocks of the current scope lifted as a fragment: the blocks with their
  // interiors and the cables among them, the top-left block at (0, 0); the scope's own ports stay.
  // Nothing, with the reason as the status line ("select blocks to {verb}", ...), when no block
  // would be copied.
  std::optional<SelectionFragment> selection_fragment(std::string_view verb);
  // The selection's fragment text, also kept as the internal clipboard: "copied 2 blocks".
  std::optional<std::string> copy_selection();
  // Lands a copy of the selection at (x, y) as one undo entry; the copies become the selection.
  // The internal clipboard is left alone. Nothing when nothing was copied or the landing was
  // refused ("can't duplicate: ...").
  std::optional<std::vector<NodeId>> duplicate_selection(float x, float y);
  // Lands fragment text in the current scope with its origin at (x, y), one undo entry: the
  // landed top-level blocks, now the selection, with a recompile queued. Refused text changes
  // neither the document nor the selection and queues nothing.
  dorvek::Result<std::vector<NodeId>, ApplyError> graft(std::string_view text, float x, float y);
  // The paste shortcut's landing of one text: `graft` with "pasted 3 blocks" or "can't paste: ...".
  dorvek::Result<std::vector<NodeId>, ApplyError> paste_text(std::string_view text, float x, float y);

 private:
  // The bookkeeping around one change of the binding set (bindings.hpp): what `begin` remembers
  // and `end` compares with.
  struct BindingMark {
    std::string patch_id;
    std::optional<std::string> name;
  };
  BindingMark begin_binding_change();
  void end_binding_change(const BindingMark& mark);
  // A block's name, or its id text when the patch lacks it.
  std::string block_label(NodeId node) const;
  // The opening steps every browser opener shares.
  void open_browser_plain();
  // The end of a renewal: the warnings of the samples the store found changed (see `renew_samples`).
  void report_changed_samples();

  std::vector<EditorEvent> outbox_;
};

}  // namespace vesk::editor
