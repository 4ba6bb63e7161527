#pragma once
// `GridService`: the agent edit service, the meaning of the agent tools on the one live patch the
// human edits. It never owns the document: it reaches it through a `DocumentHost`, in short
// exclusive accesses. Beside the host handle it keeps the agent session's own state: the request
// journal, the agent's private view, a sample store, a binding set, and the offline stand-ins it
// uses when the host has no live engine (transport, macro bank).
//
// Every edit is one transaction of the history the human shares: author agent "mcp" ("agent:mcp"),
// a label fixed per operation, and the request being served as provenance. An operation resolves
// and checks its arguments under a first access, closes it, builds the label, then runs its
// transaction under a second access; the human may edit in between, and a target that vanished is
// refused by the edit layer ("edit rejected: …"). A refused edit is rolled back whole and leaves no
// entry; an edit that recorded no operation leaves none either.
//
// Threads: one call at a time per service for anything that changes it (the server's write lock);
// the const operations (the views) run side by side under its read lock. The sample store and the service binding set have
// mutexes of their own. Lock order: the server's lock, the service's mutexes, a document access.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vesk_agent/binding_rows.hpp"
#include "vesk_agent/error.hpp"
#include "vesk_agent/host.hpp"
#include "vesk_agent/render.hpp"
#include "vesk_agent/session.hpp"
#include "vesk_agent/texts.hpp"
#include "vesk_api/replies/graph.hpp"
#include "vesk_api/replies/history.hpp"
#include "vesk_api/replies/library.hpp"
#include "vesk_api/replies/media.hpp"
#include "vesk_api/replies/session.hpp"
#include "vesk_api/replies/midi.hpp"
#include "vesk_api/replies/osc.hpp"
#include "vesk_api/replies/structure.hpp"
#include "vesk_api/replies/perform.hpp"
#include "vesk_api/request.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/samples/loader.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::agent {

// The session's request journal: the accepted requests, oldest first, numbered from 0. Only the
// server appends, while recording and not replaying.
struct RequestJournal {
  struct Entry {
    uint64_t seq = 0;
    api::VeskRequest request;
  };
  std::vector<Entry> entries;
  uint64_t next_seq = 0;
  bool recording = false;
  bool replaying = false;

  // Appends with the next sequence number and answers it.
  uint64_t append(api::VeskRequest request);
};

// A patch document found by path or by name.
struct DocumentText {
  std::string label;  // the path as displayed, or the catalog row's "{shelf} / {name}"
  std::string text;   // the patch file's JSON
  std::string name;   // the file stem, or the row's name
};

// The service's sample store, held locked until the holder lets go.
class LockedStore {
 public:
  LockedStore(std::unique_lock<std::mutex> lock, samples::SampleStore& store)
      : lock_(std::move(lock)), store_(&store) {}
  samples::SampleStore& operator*() const { return *store_; }
  samples::SampleStore* operator->() const { return store_; }

 private:
  std::unique_lock<std::mutex> lock_;
  samples::SampleStore* store_;
};

class GridService {
 public:
  // The rate the service's own sample store and the graph read use without a running stream.
  static constexpr float kOfflineRate = 48000.0f;

  // A service over a host and the machine's storage: empty journal (sequence 0, recording off), no
  // current request, a fresh view (zoom 1), the offline transport (120 BPM, 4/4, playing) and
  // macros (all 0), an empty sample store at 48 kHz, no service binding set yet. The kinds are the
  // caller's (the program's built-in registry, or a test's own); the registry must outlive the
  // service.
  static std::unique_ptr<GridService> on(std::shared_ptr<DocumentHost> host, storage::Storage storage,
                                         const Registry& registry);

  GridService(const GridService&) = delete;
  GridService& operator=(const GridService&) = delete;
  ~GridService();  // defined once, in service.cpp: the members' destruction is long

  // ---- What the server and the other operations reach ----
  DocumentHost& host() const { return *host_; }
  const std::shared_ptr<DocumentHost>& host_handle() const { return host_; }
  const Registry& registry() const { return *registry_; }
  const storage::Storage& storage() const { return storage_; }

  // The JSON of the request being served (compact text), set by the server before a call and
  // cleared after it; every transaction of the call carries a copy as its provenance.
  const std::optional<JsonText>& current_request() const { return current_request_; }
  void set_current_request(std::optional<JsonText> request) { current_request_ = std::move(request); }
  void clear_current_request() { current_request_.reset(); }

  RequestJournal journal;
  ViewSession session;
  // Used when the host shares no live transport / macro bank.
  Transport& offline_transport() const { return *offline_transport_; }
  std::array<float, MacroBank::kSlots> offline_macros{};

  // The service binding set, used when the host keeps none; loaded from the machine's default
  // mapping file on first use. Never held while a document access is open. Reached only through
  // `bindings` (the const views refresh it too, so it is mutable).
  mutable std::mutex bindings_mutex;
  mutable std::optional<midi::ActiveBindings> service_bindings;

  // ---- Transactions ----
  // Runs `edit` (GraphBuilder& → Result<T, ApplyError>) as one transaction of the shared history
  // under one document access: author agent "mcp", the label, a copy of the current request as
  // provenance. An open transaction of the human is committed first as its own entry.
  template <class F>
  std::invoke_result_t<F, GraphBuilder&> transact(std::string label, F&& edit) {
    std::optional<JsonText> provenance = current_request_;
    std::unique_ptr<DocGuard> guard = host_->document();
    GraphBuilder& builder = guard->builder_mut();
    // The rollback gives the ids the edit took back with a new generation; nothing outside ever saw
    // them, so the allocators go back to exactly where they were and the document is unchanged to
    // the byte.
    const IdAllocator<NodeId> node_ids = builder.doc().node_ids;
    const IdAllocator<PortId> port_ids = builder.doc().port_ids;
    auto result = builder.transact_provenanced(agent_author(), std::move(label), std::move(provenance),
                                               std::forward<F>(edit));
    if (!result.has_value()) restore_allocators(builder, node_ids, port_ids);
    return result;
  }
  // One edit command applied in a grid (the root or a subgrid shell), as one transaction.
  ApplyResult transact_command(std::string label, NodeId scope, const EditCommand& command);

  // ---- Node and cable edits ----
  // Adds a block of `kind` ("subgrid": an empty shell) at the top level, at (x, y) or the spawn cell
  // for whichever is missing; with its companions cabled unless `with_companion` is false.
  Served<api::NodeAdded> add_node_inner(std::string_view kind, std::optional<float> x, std::optional<float> y,
                                        bool with_companion);
  // The removed block's display name.
  Served<std::string> remove_node(std::string_view node);
  // The block's display name before the call; the name is trimmed.
  Served<std::string> rename_node(std::string_view node, std::string_view name);
  Served<dorvek::Ok> connect(std::string_view from_node, std::string_view from_port, std::string_view to_node,
                             std::string_view to_port, std::optional<float> amount);
  Served<dorvek::Ok> disconnect(std::string_view from_node, std::string_view from_port, std::string_view to_node,
                                std::string_view to_port);
  Served<dorvek::Ok> set_modulation_amount(std::string_view from_node, std::string_view from_port,
                                           std::string_view to_node, std::string_view to_port, float amount);

  // Where a new block goes in `scope`: the given coordinates, the spawn cell for a missing one (one
  // document access only then).
  Pos spawn_at_in(std::optional<float> x, std::optional<float> y, NodeId scope) const;
  // Block sizes for placement searches.
  editor::BlockGeometry geometry() const;
  // How many times `add_node_inner` measured every top-level block and cable afresh for its
  // placement (the document had changed otherwise since its last add, or it had none); the adds
  // in between place against what the one before left, extended by what it added.
  uint64_t placement_remeasures() const { return placement_remeasures_; }
  // The `NodeAdded` reply of a node now in the document, read in a fresh access. A node that left
  // the document since (the human removed it) is an error saying the edit landed.
  Served<api::NodeAdded> node_added(NodeId node) const;

  // ---- Structure edits and parts (structure.cpp) ----
  // Ids are "index:generation" texts only (no names), resolved by the edit layer's resolver, whose
  // texts come back unchanged. The edits follow the edit pattern above: checks under one access,
  // the transaction under a second, the reply read under a third. A reply whose block the human
  // removed in between is an error naming the block and saying the edit landed.
  //
  // Groups blocks of one grid into a new shell in that grid (the first block's), labelled
  // "containerize {n} nodes"; placed at (x, y) only when both are given, else where the edit layer
  // puts it. `moved` counts the ids as given.
  Served<api::ContainerizeResult> containerize(const std::vector<std::string>& nodes, std::optional<float> x,
                                               std::optional<float> y);
  // Dissolves a shell into its owner's grid ("inline {shell name}"); answers the interior blocks
  // that moved out, boundary terminals left out, in id order.
  Served<api::InlineResult> inline_shell(std::string_view subgrid);
  // The blocks as a patch fragment: their settings and every cable with both ends among them.
  Served<std::string> copy_nodes(const std::vector<std::string>& nodes) const;
  // Grafts a patch text into a shell's grid, or the top level when `subgrid` is absent (whatever the
  // agent views), at the spawn cell for a missing coordinate; answers the landed ids in order.
  Served<std::vector<std::string>> paste(std::string_view patch, std::optional<float> x, std::optional<float> y,
                                         const std::optional<std::string>& subgrid);
  // The kinds the block could become, as the edit layer ranks them (its own kind never among them);
  // an absent query reads as an empty one.
  Served<std::vector<api::SwapCandidate>> swap_candidates(std::string_view node,
                                                          std::optional<std::string_view> query) const;
  // Sets the length of the block's growable port tail ("set_arity {node} {n}"); answers every port
  // of the block after, in table order. The length it already has leaves no entry.
  Served<std::vector<api::PortView>> set_arity(std::string_view node, uint64_t n);
  // Retypes the block in place ("swap_kind {node} -> {kind}"); an unknown kind is refused before the
  // document is read, listing every kind id in byte order. Its own kind changes nothing.
  Served<api::SwapResult> swap_kind(std::string_view node, std::string_view kind);
  // Inserts a patch document (found as `document_text` finds it) at the top level as one shell,
  // named by its metadata or the file's stem ("insert {name}").
  Served<api::NodeAdded> insert_patch(std::string_view name, std::optional<float> x, std::optional<float> y);
  // Instantiates a part of the library by name at the top level ("load subgrid {name}"), a deep
  // copy each time.
  Served<api::NodeAdded> load_subgrid(std::string_view name, std::optional<float> x, std::optional<float> y);
  // Stores a shell with its interior as a part on the patches shelf; the document and the history
  // are untouched: "saved subgrid {name, quoted} to {path}".
  Served<std::string> save_subgrid(std::string_view node, std::string_view name,
                                   const std::optional<std::string>& description,
                                   const std::optional<std::string>& creator) const;
  // ---- Values (values.cpp) ----
  // The knob edits, the macros, step arrays and note lanes, the step-lane roll and the transport.
  // Knob, array, lane and roll edits are one agent transaction each; a sync switch turned carries
  // its rate knob across in the same entry. Macros, the transport and the launch grid are session
  // state: no entry. Every refusal leaves document, history, transport and bank as they were.
  // Arrays are named as `resolve_array` (sequences.hpp) reads them; grids as `read_quantize`.
  Served<dorvek::Ok> set_param(std::string_view node, std::string_view control, float value);
  // The value the label stands for, set as `set_param` sets it.
  Served<float> set_enum(std::string_view node, std::string_view control, std::string_view label);
  Served<api::TransportView> set_macro(uint32_t slot, float value);
  Served<dorvek::Ok> set_array(std::string_view node, std::string_view array, const std::vector<float>& values);
  Served<dorvek::Ok> set_notes(std::string_view node, std::string_view array, const NoteLane& lane);
  // The rolled lanes, whole, in lane order.
  Served<std::vector<api::ArrayView>> randomize_array(std::string_view node, std::optional<std::string_view> array,
                                                      bool full_range, uint64_t seed);
  // What `set_transport` changes, each optional, applied in this order; a refusal keeps the
  // steps before it.
  struct TransportChange {
    std::optional<float> bpm;
    std::optional<bool> playing;
    std::optional<float> bar_beats;
    std::optional<std::string> time_signature;
    std::optional<double> beats;
    std::optional<std::string> launch_quantize;
  };
  Served<api::TransportView> set_transport(const TransportChange& change);
  // The clock, the eight macros and the effective launch grid.
  api::TransportView transport_view() const;
  // The host's live transport, else the offline one (which the service keeps alive).
  std::shared_ptr<Transport> transport_in_use() const;
  // The host's launch grid, else the session's.
  LaunchQuantize effective_launch_quantize() const;

  // ---- Views (they never fail) ----
  // The top-level graph, whatever scope the agent views: nodes and cables with the voice facts of
  // a compile of a snapshot (the live document is never written), latency at the running stream's
  // rate (48 kHz without one), sample changes, the silence findings and the patch's outputs and
  // inputs. A patch that does not compile still answers. The document's lock is held only for
  // short reads: the compile and validation run on snapshots.
  api::GraphView graph() const;
  // The names of the root's ports of one direction, in table order.
  std::vector<std::string> root_ports(PortDir dir) const;
  // The document in its saved form.
  nlohmann::json document_json() const;
  // A binding set's rows as stored, each checked against the open patch.
  api::MidiMappingsView view_of(const midi::ActiveBindings& bindings) const;

  // ---- Whole documents ----
  // The bound of a fresh undo history.
  static constexpr size_t kHistoryBound = 1000;
  // Replaces the live document with a document in its saved form ("not a valid patch document:
  // {}", "patch rejected: {}"), with a fresh history, empty metadata and no folder; not undoable.
  Served<dorvek::Ok> set_document(std::string_view json_text);
  // Makes a decoded document the live one, as an opened patch: "patch rejected: {}" when the edit
  // layer refuses it, and then the live document and its history are untouched.
  Served<dorvek::Ok> adopt_opened(Document doc, History history, PatchMeta meta,
                                  std::optional<std::filesystem::path> folder, std::string note);
  // A patch document by file path (the text as a patch path; a real file always wins) or by the
  // name of a shipped or saved document of the patches and presets shelves.
  Served<DocumentText> document_text(std::string_view text) const;

  // ---- The shared history (history.cpp) ----
  // Steps the history back one transaction, whoever made it: its label and the graph after.
  Served<api::UndoRedoResult> undo();
  // Steps onto the active child.
  Served<api::UndoRedoResult> redo();
  // Moves to any live node: the node and the graph after.
  Served<api::GotoResult> goto_history(uint64_t id);
  // The whole tree in id order, with the labels undo and redo would step through.
  api::HistoryView history() const;
  // The transactions crossed from the cursor to the current node (see history.hpp for cursors):
  // undone ones first, applied ones after; resync when the cursor names nothing in the live tree.
  // Without a cursor: nothing, and the cursor of the current node.
  api::ChangesView changes_since(std::optional<uint64_t> cursor) const;
  // The journal's entries with their display labels.
  api::JournalView journal_view() const;
  // True on a document of the root alone with a history of the root entry alone.
  bool is_fresh() const;

  // ---- Samples ----
  // The service's sample store, locked, holding every sample of `doc` that could be loaded (the
  // open patch's folder and the user library searched for relative references); what no sample of
  // `doc` refers to is given back (`SampleStore::release_unused`).
  LockedStore resolve_document(const Document& doc) const;
  // `resolve_document` for a read that must not wait on the disk (the graph view): what of `doc`
  // the store holds as its files stand, what no sample of `doc` refers to given back, and each
  // file that has to be read again left to the service's loader, which puts it in when read
  // (holding no lock meanwhile but the store's, for a moment). Until then the store does not know
  // the reference: the graph shows no finding for it.
  LockedStore loaded_samples(const Document& doc) const;
  // The service's sample store, locked, as it stands (the sampler tools adopt files into it).
  LockedStore lock_samples() const;

  // ---- Patch files and presets (patches.cpp) ----
  // What `load_patch` opened: the path as displayed or the library label, and how many transactions
  // of undo history came with it (live entries but the root).
  struct Opened {
    std::string label;
    uint64_t restored = 0;
  };
  // Writes the live document to the text as a patch path (its extension always made .veskpatch),
  // with the builder's undo history or a fresh one, through the safe writer, creating missing
  // folders; an existing file is replaced. The path written ("can't create {}: {}", "can't write
  // {}: {}").
  Served<std::string> save_patch(std::string_view path, bool include_history) const;
  // Opens a patch file, or a shipped or saved document by name, as the live document with the
  // file's history (not undoable); a file's folder becomes the document's folder.
  Served<Opened> load_patch(std::string_view text);
  // Copies a patch file onto the patches (default) or presets shelf, into a folder of it, with its
  // audio; the live document is untouched. "{summary} ({shelf}/{shelf name})".
  Served<std::string> import_patch(std::string_view path, std::optional<std::string_view> shelf,
                                   std::optional<std::string_view> folder);
  // Writes a copy of the live document with its history and its audio beside it; never replaces an
  // existing file. "{path} — {summary}".
  Served<std::string> export_patch(std::string_view path);
  // Replaces the live content by a preset's as one undoable entry "load preset {name}" under the
  // builder's own author; a factory title or slug wins over a saved title.
  Served<std::string> load_preset(std::string_view name);
  // Writes the live document on the presets shelf (folders in the name created, an existing one
  // replaced, no history). "saved preset {name:?} to {path}".
  Served<std::string> save_preset(std::string_view name, std::optional<std::string_view> description,
                                  std::optional<std::string_view> creator) const;

  // ---- Library organisation (library.cpp) ----
  // None of these touches the document. The reorganising ones run on the live editor when the host
  // has one (under its lock, so its browser follows), else on the library opened from the storage
  // ("this system has no library root" without one); the shelf argument is `document_shelf`'s.
  Served<api::LibraryView> list_library() const;
  // The preset catalog, factory rows first; never fails (factory rows alone without a library).
  std::vector<api::PresetView> list_presets() const;
  Served<std::vector<api::PackView>> list_packs() const;
  Served<std::string> install_pack(std::string_view path) const;
  Served<std::string> move_document(std::string_view shelf, std::string_view name, std::string_view folder) const;
  Served<std::string> tag_document(std::string_view shelf, std::string_view name,
                                   const std::vector<std::string>& tags) const;
  Served<std::string> create_folder(std::string_view shelf, std::string_view folder) const;
  Served<std::string> rename_folder(std::string_view shelf, std::string_view from, std::string_view to) const;
  Served<std::string> delete_folder(std::string_view shelf, std::string_view folder) const;
  Served<std::string> reset_library_layout() const;

  // ---- The agent's view (view.cpp, view.hpp) ----
  // The session operations behind camera, select, enter_scope, leave_scope, show_modulation_wires
  // and screenshot; the server holds the write lock. Each first repairs the session (`prune`); a
  // refusal leaves the session as the repair left it. None touches the document, the history, the
  // journal or the human's editor. Ids are "index:generation" texts only.
  void prune_session();
  // The viewed scope named, with the open clip: "clip '{name}' in {scope}".
  std::string session_scope_name() const;
  // Sets the given parts of the camera after checking x, y, zoom in that order: "camera {} must be
  // finite, got {}", "zoom must be in [0.05, 3], got {}".
  Served<api::CameraView> camera_set(std::optional<float> x, std::optional<float> y, std::optional<float> zoom);
  // Frames the viewed graph, or the selection ("nothing is selected — …" when empty), in a view
  // editor and takes its camera over: center = ((640, 400) − pan) ÷ zoom ÷ 36.
  Served<api::CameraView> camera_fit(bool selection);
  // The camera after the repair.
  api::CameraView camera_view();
  // The selection becomes exactly these blocks of the viewed scope, in order: "selected {names}",
  // "selection cleared"; the first refusal keeps the old selection.
  Served<std::string> select(const std::vector<std::string>& nodes);
  // Enters a subgrid shell, or opens a clip, of the viewed scope: "viewing {scope} (depth {n})".
  Served<std::string> enter_scope(std::string_view node);
  // Closes the open clip, else steps out one shell restoring its saved camera.
  Served<std::string> leave_scope();
  // "modulation wires shown", "modulation wires hidden — depths read off the knob rings".
  std::string show_modulation_wires(bool on);
  // A throwaway editor over a copy of the document showing the session: its scope or clip, the
  // 1280 × 800 viewport, the selection, the wire switch, the bindings panel when it is open.
  Served<std::unique_ptr<editor::Editor>> view_editor();
  // The session drawn by the host's renderer at 1.25 pixels per point and written as the next
  // screenshot file; a failed render writes nothing.
  Served<api::ScreenshotView> screenshot();

  // ---- Offline renders (render_job.cpp, render.hpp) ----
  // The launches, mutes and patterns the perform tools settle while the host has no editor.
  OfflineLaunches offline_launches;
  // The job of one render of `instance` (see render.hpp), or the refusal; reads the host and the
  // storage and changes nothing.
  Served<RenderJob> render_job(std::optional<std::string_view> instance) const;
  // The controller rows in play for the open patch (the binding set's cut), through `bindings`:
  // what render jobs and gesture queues check against. Never fails.
  midi::MidiMap midi_map() const;

  // ---- Controller rows (midi_rows.cpp) ----
  // The binding set in force is reached only through `bindings`: the host's live set when it keeps
  // one (the editor's, so the human and the agent edit one set), else the service's own set, loaded
  // from the default mapping file on first use. Either way the set is refreshed first (the default
  // re-read from midi.toml; a named set is left alone), then `op(ActiveBindings&)` runs exactly once
  // and its result comes back. `op` is handed over through a one-shot slot: a host that runs it
  // twice, or runs it and then answers that it has no set, is a programming fault (fatal). No
  // document access may be open on the calling thread.
  template <class Op>
  std::invoke_result_t<Op&, midi::ActiveBindings&> bindings(Op&& op) const {
    std::optional<std::invoke_result_t<Op&, midi::ActiveBindings&>> result;
    run_on_bindings([&](midi::ActiveBindings& set) { result.emplace(op(set)); });
    return std::move(*result);
  }
  // Row edits: the source, scale and targets are checked first (a refusal touches nothing), then the
  // row is written through `bindings` in the set's effective scope: on the default set as one locked
  // read-modify-write of midi.toml ("could not save the MIDI mappings: {}" when it fails; the set is
  // then as it was), on a named set in memory, marking it unsaved when a row list changed. A row of
  // the same key (source and device filter, byte for byte) is replaced. Each answers the mappings
  // view of the set after the edit. Nothing here is undoable or journaled.
  //
  // A knob row: `node` an id text only ("3:0"), `control` a param name or control id; scale 0 to 1.
  Served<api::MidiMappingsView> map_cc(uint32_t cc, std::string_view node, std::string_view control,
                                       std::optional<float> scale, bool invert,
                                       const std::optional<std::string>& device);
  // A launch row: `node` (an id or the display name of one block) wins over `scene`; state toggle
  // and the next bar unless given; a pattern must be banked under the block.
  Served<api::MidiMappingsView> map_launch(uint32_t cc, const std::optional<std::string>& node,
                                           const std::optional<std::string>& scene,
                                           const std::optional<std::string>& device,
                                           std::optional<LaunchState::Kind> state,
                                           const std::optional<std::string>& pattern, bool from_top,
                                           const std::optional<std::string>& quantize);
  // A randomize row, checked as controller input will resolve it.
  Served<api::MidiMappingsView> map_randomize(uint32_t cc, std::string_view node,
                                              const std::optional<std::string>& array, bool full_range,
                                              const std::optional<std::string>& device);
  // A take row (no target: the take arm picks its own).
  Served<api::MidiMappingsView> map_take(uint32_t cc, const std::optional<std::string>& device);
  // Removals of the row of exactly this key; nothing of that key is refused, listing the rows of the
  // table in play.
  Served<api::MidiMappingsView> unmap_cc(uint32_t cc, const std::optional<std::string>& device);
  Served<api::MidiMappingsView> unmap_launch(uint32_t cc, const std::optional<std::string>& device);
  Served<api::MidiMappingsView> unmap_randomize(uint32_t cc, const std::optional<std::string>& device);
  Served<api::MidiMappingsView> unmap_take(uint32_t cc, const std::optional<std::string>& device);
  // The mappings view of the set in force, read afresh.
  api::MidiMappingsView midi_mappings() const;

  // ---- OSC rows and binding sets (osc_rows.cpp, binding_sets.cpp) ----
  // Every edit goes through `bindings` like the MIDI rows above: machine-local, never a transaction,
  // never journaled; a refusal changes neither midi.toml nor the named set nor its unsaved mark.
  // Every OSC answer is `osc_view_of` a copy of the set after the call: the rows in play with why
  // each dangles, the file the set lives in, the listener's state where the host owns one and the
  // editor's pending learn where it has an editor.
  //
  // The row `args` name (binding_rows.hpp): "range is [low, high] — exactly two numbers", the
  // macro slot rule for a slot of 8 or more, then the block and control resolutions' texts.
  Served<midi::OscBinding> osc_row(const OscRowArgs& args) const;
  // The target text of the row `args` name, for removal: the built row's, or, when the arguments no
  // longer resolve (a deleted block), the text spelled from them as given. Never fails.
  std::string osc_target(const OscRowArgs& args) const;
  api::OscBindingsView osc_view_of(const midi::ActiveBindings& set) const;
  api::OscBindingsView osc_bindings() const;
  // Builds the row, checks that it plays here (`osc_dangles`), and writes it replacing the same
  // binding (address and target); "{address} now drives {n} targets" as the note when the address
  // already drove something else in play. "could not save the bindings: {}" when the store fails.
  Served<api::OscBindingsView> bind_osc(const OscRowArgs& args);
  // Without a target every row on the address goes ("removed the one row on {}", "removed all {n}
  // rows on {} — name a target to remove one"); with one, the one row of that target text.
  Served<api::OscBindingsView> unbind_osc(std::string_view address, const std::optional<std::string>& target);
  // Switches the host's listener; a host without one: "OSC input runs in the standalone app — …".
  Served<api::OscBindingsView> osc_set_enabled(bool on) const;
  // Arms the editor's learn for one target; needs the host's listener listening and an editor.
  Served<api::OscBindingsView> osc_learn(const OscLearnArgs& args);
  // Clears a pending learn (none pending is no error); "OSC learn runs in the app — …" without an
  // editor.
  Served<api::OscBindingsView> osc_cancel_learn();
  // The unbound addresses the host's listener heard, the one moving most first, those holding the
  // filter (case ignored).
  Served<api::OscBindingsView> osc_seen(std::optional<std::string_view> filter) const;
  // Makes the named set on the bindings shelf the set in force; a set that does not load leaves the
  // set in force as it was. Unsaved rows of a named set replaced are dropped, with a line on stderr.
  Served<api::MidiMappingsView> load_bindings(std::string_view name) const;
  // Saves the set in force under the name (stale knob rows dropped) and makes it that named set;
  // the line also goes to stderr as "vesk: {line}".
  Served<api::MidiMappingsView> save_bindings(std::string_view name) const;
  // The Bindings panel's rows of the set in force, after the panel switch, one row change and a
  // `goto` that moves the agent's own view to the row's block (see binding_sets.cpp).
  Served<api::BindingsView> bindings_view(const std::optional<std::string>& goto_key, std::optional<bool> panel,
                                          const std::optional<BindingChange>& change);

 private:
  GridService(std::shared_ptr<DocumentHost> host, storage::Storage storage, const Registry& registry);
  // The running stream's rate, else 48 kHz.
  float graph_rate() const;
  static void restore_allocators(GraphBuilder& builder, const IdAllocator<NodeId>& nodes,
                                 const IdAllocator<PortId>& ports);
  // `bindings` without its result: hands `op` to the host, else runs it on the service's own set.
  void run_on_bindings(const std::function<void(midi::ActiveBindings&)>& op) const;

  std::shared_ptr<DocumentHost> host_;
  const Registry* registry_;
  std::unique_ptr<const editor::SeatHeights> seats_;  // the seat plan, sizing blocks as the canvas does
  // The top-level blocks' rectangles and cables as the last `add_node_inner` left them, kept while
  // the document's `writes` number reads as it did then (service.cpp). Under the write lock.
  struct TopShapes;
  std::unique_ptr<TopShapes> top_shapes_;
  uint64_t placement_remeasures_ = 0;
  storage::Storage storage_;
  std::optional<JsonText> current_request_;
  std::unique_ptr<Transport> offline_transport_;
  mutable std::mutex samples_mutex_;
  mutable samples::SampleStore samples_;
  mutable std::vector<SampleRef> samples_reading_;  // left to the loader, not in yet (under the mutex)
  // Last, so that it goes first: a read still running lands while the store is there.
  std::unique_ptr<samples::Loader> sample_loader_;
};

}  // namespace vesk::agent
