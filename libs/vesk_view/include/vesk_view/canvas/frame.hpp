#pragma once
// The canvas frame: what the editor's frame calls once per frame to draw and operate the scope. The
// frame keeps the scope shown (descent.hpp), moves the camera (camera.hpp), keeps the selection
// alive, paints the ground and the grid, draws every block of the scope inside its own toolkit area
// and applies each block's interactions right after it, before the next block is drawn; then come
// the cables, the gestures of the empty canvas and of cables, the canvas overlays in a fixed order,
// the knob edit the frame finished, the recompile request, and last the subgrid or clip a block
// asked to enter. With a clip open the clip editor replaces the grid.
//
// The frame runs its 36 steps in the order of `Step`. What the GUI toolkit does (the block areas,
// the layer under the pointer, the clock, the painter of the canvas's own layer) comes through
// `Surface`; what the other parts of the canvas do (blocks, cables, gestures, overlays, panels)
// through the seams of `CanvasSeams`, each of which does nothing while empty. The frame never
// edits the document while a block is drawn: a block's interactions come back as its `Collected`
// and are applied by the `apply_block_frame` seam at once.
//
// Faults, not errors: a block listed for the scope that the document lacks, and a block area that
// did not run its contents (one frame holds the editor's lock, so the document cannot change in
// between).
//
// GUI thread, inside the editor's frame, under the shared editor's mutex that the caller holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_view/body/body.hpp"
#include "vesk_editor/canvas/area.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/canvas/sketch.hpp"
#include "vesk_view/canvas/strip.hpp"
#include "vesk_editor/controls/field.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_editor/place/insert.hpp"
#include "vesk_view/cables/cable.hpp"
#include "vesk_view/cables/climb.hpp"
#include "vesk_view/canvas/by_node.hpp"
#include "vesk_view/paint/identity.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

// The frame's steps, in the order they run.
enum class Step : uint8_t {
  Landing = 1,      // the landing animation of a take
  Viewport,         // the canvas rectangle stored, a pending zoom to fit
  Reveal,           // a pending reveal of a block
  ScopeRepair,      // a vanished innermost shell: back to the top grid
  Breadcrumbs,
  ClipEditor,       // with a clip open, the clip editor and its overlays end the frame
  ListBlocks,       // the scope's blocks, the selection kept alive
  ScrollRouting,    // a sampler's waveform, else the camera
  MinimapGeometry,
  Ground,           // the ground, then the grid
  Detail,           // the level-of-detail flags
  FrameReset,       // hover text, signal source, active nodes, a new `Gathered`
  Blocks,
  KeepBands,        // axis bands and pitch windows kept for the next frame
  Obstacles,
  Routes,
  Hints,            // an empty subgrid's two lines
  DragInsertion,
  SignalPath,
  CablePass,
  CableGestures,
  CanvasGestures,
  LibraryButton,
  SceneStrip,
  MenuButton,
  Minimap,
  ShelfOverlays,    // shelf, save prompt, unsaved-work guard
  BouncePrompt,
  ModuleSearch,
  RowDrops,
  OscPopup,
  ClickSelection,
  KnobCommit,
  Recompile,
  Panels,           // history, scenes, bindings, shortcut sheet
  DeferredScope,    // a subgrid, then a clip, that a block asked to enter
};
inline constexpr size_t kStepCount = 36;

// The zoom thresholds of the blocks' level of detail.
struct Detail {
  bool full = false;    // zoom ≥ 0.5
  bool medium = false;  // zoom ≥ 0.4
  bool coarse = false;  // zoom ≥ 0.35
};
Detail detail_at(float zoom);

// The frame record: created empty every frame, filled while the blocks are drawn and applied,
// read by the later passes. Positions are screen points, except `axis_bands` (canvas units).
struct Gathered {
  std::vector<std::pair<NodeId, Rect>> shells;                  // subgrid shells' rectangles
  std::vector<place::Phantom> anchors;                          // grow anchors: where a tail port would appear
  std::vector<Rect> rects;                                      // what covers the canvas
  place::SocketTable sockets;                                   // where every socket is drawn
  std::unordered_map<NodeId, Rect> block_rects;
  std::unordered_map<PortId, std::string> refusals;             // why a cable may not land there
  std::set<PortId> mod_sockets;                                 // the inputs that are knob sockets
  std::map<Edge, cables::Climb> route_overrides;                // routes the blocks force
  cables::RouteMap routes;                                      // the frame's routes, planned after the blocks
  std::map<NodeId, Rect> axis_bands;
  std::map<NodeId, std::pair<float, float>> pitch_windows;
  std::optional<NodeId> enter_subgrid;
  std::optional<NodeId> enter_clip;
  std::optional<NodeId> drag_begun;
  bool edited = false;

  // Empties every table, keeping what was reserved.
  void clear();
};

// What the frame knows of one block before it is drawn.
struct Facts {
  NodeId node;
  const NodeRecord* record = nullptr;
  const ModuleSpec* spec = nullptr;  // none for a kind the registry lacks
  Rect rect;                         // canvas units, from the seat plan with the block's folds
  Rect screen;                       // where the camera puts it
  paint::Color32 colour;             // its own colour, else its category's
  std::optional<paint::Color32> ring;  // the voice tint of a voiced block
  bool selected = false;
  std::optional<float> take;         // the landing animation's progress on this block
  uint8_t folds = 0;                 // its open knob groups
  body::BlockContent content;        // what the layout reports of it (empty for an unknown kind)
  paint::identity::Identity identity = paint::identity::Identity::Plain;
  const body::Body* body = nullptr;  // the body it shows: none for a named identity or no body
  NodeId scope;                      // the grid shown
  Pt origin;                         // the grid's origin, canvas units: cell (0, 0)'s top-left
  bool is_shell = false;             // a subgrid shell
  bool holds_field = false;          // the editor's open value field is this block's at the frame's start
  // A root output terminal: the exterior output port it feeds, by name and output index.
  std::optional<std::pair<std::string, size_t>> exterior;
  std::optional<PortId> assign_source;  // the output the block offers as a modulation source
  std::set<PortId> knob_sockets;        // the inputs whose socket sits on a knob of the shelf
  bool muted = false;         // plays muted now: a launch that landed overrides the node's own flag
  bool faulted = false;       // among the blocks the silence diagnosis flags
  bool pending_mute = false;  // a mute change waits for its launch's grid line
  bool dragged = false;       // being moved on the canvas
  bool is_output = false;     // of the kind "audio_out", at any depth
  // Names what the block's drawing derives from its record and folds alone (its plate's regions,
  // its seat plan): the same for the same block while neither changed, another after any change;
  // 0 where nobody keeps track, and nothing may then be kept by it.
  uint64_t edition = 0;
};

// A knob socket of a block's shelf: the knob's description and the input that carries its
// control. The shelf marks the knobs whose control takes no cable.
struct ModSocket {
  const KnobSpec* knob = nullptr;  // the kind's own description; never none in a filled record
  PortId port;
  bool cable_socket = true;  // false: not modulatable, a cable dropped here is refused
};

// One block's interactions of one frame, as block drawing hands them to the block frame
// application. Every field is empty, false or none unless the block's widgets set it; positions
// and rectangles are in the block's layer (canvas units), lists in the order they arose.
struct Collected {
  struct CellSet {
    uint64_t index = 0;
    ControlId array;
    float value = 0;
  };
  struct UndoClick {
    ControlId lane;
    uint64_t index = 0;
  };
  struct Socket {
    PortId port;
    Pt at;
    bool output = false;
  };
  struct Anchor {  // where a cable dropped grows the block's tail, and the tail's direction
    Pt at;
    bool output = false;
  };
  struct Grab {
    body::HandleId handle;
    Pt at;
    bool alt = false;
  };
  struct Randomize {
    bool all = true;  // every lane, else `lane` alone
    ControlId lane;
    bool full_range = false;
  };
  struct Recolor {
    std::optional<Color> colour;  // none: back to the category's colour
  };
  // The pattern bank: duplicate the playing pattern, or select one by name.
  struct PatternDuplicate {};
  struct PatternSelect {
    std::string name;
  };
  using PatternPick = std::variant<std::monostate, PatternDuplicate, PatternSelect>;
  // The output routing of a root output: the default device, a device by name, or a first
  // channel on the open device.
  struct OutputDefault {};
  struct OutputDevice {
    std::string name;
  };
  struct OutputChannel {
    uint32_t first = 0;
  };
  using OutputPick = std::variant<std::monostate, OutputDefault, OutputDevice, OutputChannel>;
  enum class LibraryPick : uint8_t { None, Save, Load };

  std::optional<CellSet> cell_set;
  std::optional<UndoClick> undo_click;
  std::optional<std::pair<ControlId, body::ExprEdit>> expr_edit;    // note lane, edit
  std::optional<std::pair<ControlId, body::CurveEdit>> curve_edit;  // sequence, edit
  std::vector<std::pair<ControlId, float>> param_sets;             // knob values
  std::vector<std::pair<Edge, float>> typed_amounts;               // cable amounts set outright
  std::vector<Socket> sockets;
  std::vector<std::pair<Edge, cables::Climb>> routes;  // forced cable routes
  std::vector<ModSocket> mod_sockets;
  std::vector<Rect> opaque;  // no cable is hovered inside them
  std::optional<controls::field::OpenEntry> field;  // the open value field after this frame
  std::optional<std::string> rename;
  std::optional<std::pair<ControlId, std::vector<float>>> array_replace;
  PatternPick pattern_pick;
  OutputPick output_pick;
  std::optional<std::pair<Edge, float>> cable_drag;  // a cable amount being dragged
  std::optional<body::BodyEdit> drag_edit;
  std::optional<body::BodyEdit> click_edit;
  std::optional<Grab> grab;
  std::optional<PortId> assign_to;  // a knob socket clicked while assign mode is armed
  std::optional<std::pair<float, float>> wave_view;  // a sampler's new window: start, span
  std::optional<Recolor> recolor;
  std::optional<Anchor> anchor;
  std::optional<Randomize> randomize;
  bool cable_released = false;
  bool assign_clicked = false;
  bool drag_released = false;
  bool double_click_edit = false;
  bool double_click_field = false;
  bool focus = false;  // hovered: the signal path's source this frame
  bool pack = false;
  bool auto_layout = false;
  bool swap_kind = false;
  std::optional<bool> select_click;  // a press on a body handle or a knob: true with Shift
  LibraryPick library_pick = LibraryPick::None;
  std::optional<bool> warp_pick;  // true: warp, false: un-warp

  bool ran = false;  // the block area ran its contents
};

// One block area as the toolkit made it.
struct AreaRun {
  bool ran = false;
  Response response;
  // A resting area (`Surface::resting_area`): its contents drawn (and nothing kept), drawn and
  // kept under the rest key, or not run and drawn again from what was kept under it.
  enum class Rest : uint8_t { Drawn, Kept, Again };
  Rest rest = Rest::Drawn;
};

// A block's rest key (canvas/rest.hpp) as bytes: everything its drawing reads, added by the reads in
// a fixed order, as `paint::KeepKey` holds a drawing's, with room for as much as a block reads.
class RestKey {
 public:
  template <class T>
  RestKey& add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(room(sizeof value), &value, sizeof value);
    return *this;
  }
  // Adds bytes another key holds, as its adds added them.
  RestKey& append(std::span<const std::byte> bytes) {
    if (!bytes.empty()) std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    return *this;
  }
  void clear() { size_ = 0; }
  std::span<const std::byte> bytes() const { return {bytes_.data(), size_}; }

 private:
  // `n` bytes more at the key's end, to be written.
  std::byte* room(size_t n) {
    if (size_ + n > bytes_.size()) bytes_.resize(size_ + n > 2 * bytes_.size() ? size_ + n + 256 : 2 * bytes_.size());
    std::byte* at = bytes_.data() + size_;
    size_ += n;
    return at;
  }

  std::vector<std::byte> bytes_;  // the key's bytes, then room
  size_t size_ = 0;
};

struct RestCx;
// One read of a block's drawing in its rest key (canvas/rest.hpp): adds what it covers to the key,
// or answers false when the block cannot be at rest.
struct RestRead {
  std::string_view name;
  bool (*read)(const RestCx& cx, RestKey& key) = nullptr;
};

// The layer under the pointer.
struct Layer {
  enum class Kind : uint8_t { None, Canvas, Block, Other };
  Kind kind = Kind::None;
  std::optional<NodeId> block;  // Block: the block whose area it is
};

// What the canvas reaches in its GUI toolkit.
class Surface {
 public:
  virtual ~Surface() = default;
  // The toolkit's input time, seconds.
  virtual double time() = 0;
  // Whether any pointer button is down.
  virtual bool buttons_down() = 0;
  // The layer under the pointer, as the toolkit saw it at the frame's start.
  virtual Layer layer_under_pointer() = 0;
  // The wheel-or-trackpad memory ("vesk-scroll-device"), kept by the toolkit.
  virtual std::optional<bool>& scroll_device() = 0;
  // The painter of the canvas's own layer, in screen points.
  virtual paint::Painter& painter() = 0;
  // One block area named `area_name(node)`, `size` points, pinned at `pin` (none: where the pointer
  // moved it), raised to the front of its order when `raise` and the toolkit knows it already;
  // `contents` runs inside with the area's painter and response.
  virtual AreaRun block_area(NodeId node, std::optional<Pt> pin, Pt size, bool raise,
                             const std::function<void(paint::Painter&, const Response&)>& contents) = 0;
  // Whether the block area `block_area` would make at `pin` may be left out of this frame: it lies
  // wholly outside what the canvas shows and the toolkit keeps nothing of it live (a pressed item,
  // an open popup, the pointer over it). Then the rectangle its response would have; none when the
  // area must run. By default every area runs.
  virtual std::optional<Rect> unseen_area(NodeId node, Pt pin, Pt size) {
    (void)node, (void)pin, (void)size;
    return std::nullopt;
  }
  // `block_area` for a block whose drawing reads only what `rest` holds: when nothing of the area
  // can answer the pointer or the keyboard, what it drew under the same key is drawn again without
  // running `contents` (with `again` allowed and the toolkit's own state as it was), else
  // `contents` runs and its drawing is kept under the key. Nothing is kept while the area answers.
  // By default the area runs as `block_area` runs it and nothing is kept.
  virtual AreaRun resting_area(NodeId node, std::optional<Pt> pin, Pt size, std::span<const std::byte> rest, bool again,
                               const std::function<void(paint::Painter&, const Response&)>& contents) {
    (void)rest, (void)again;
    return block_area(node, pin, size, false, contents);
  }
  // The pointer's shape this frame: the hand while the canvas is dragged.
  virtual void hand_cursor() {}
  // The pointer's shape over a block being moved: the open hand, or the closed one while it moves.
  virtual void grab_cursor(bool grabbing) { (void)grabbing; }
};

struct FrameView;

// What the minimap area did: the pointer over it, a point (canvas units) clicked or dragged to.
struct MinimapPick {
  bool hovered = false;
  std::optional<Pt> target;
};

// The seams of the other parts of the canvas. A seam that returns a bool says whether it changed
// the document.
struct CanvasSeams {
  using Pass = std::function<void(Editor&, FrameView&)>;
  using Edit = std::function<bool(Editor&, FrameView&)>;

  // A click on breadcrumb level i, if any.
  std::function<std::optional<size_t>(Editor&, FrameView&, Pt top_left)> breadcrumbs;
  Pass clip_canvas;
  std::function<std::optional<MinimapGeometry>(Editor&, FrameView&)> minimap_geometry;
  std::function<void(Editor&, FrameView&, float level)> ground;
  Pass grid;
  std::function<void(Editor&, FrameView&)> active_nodes;
  // One block, drawn inside its area with the area's painter and response: its interactions. The
  // painter's transform is the block layer's: canvas units, the block's rectangle (`Facts::rect`)
  // on the area.
  std::function<Collected(Editor&, FrameView&, paint::Painter&, const Facts&, const Response&)> block_ui;
  // Applies one block's interactions at once, filling `Gathered`.
  std::function<void(Editor&, FrameView&, const Facts&, Collected&, const Response&)> apply_block_frame;
  Pass routes;
  Pass drag_insertion;
  Pass signal_path;
  Pass cable_pass;
  Edit cable_gestures;
  Edit canvas_gestures;
  Pass library_button;
  std::function<ScenePicks(Editor&, FrameView&, Pt bottom_centre)> scene_strip;
  Pass menu_button;
  std::function<MinimapPick(Editor&, FrameView&, const MinimapGeometry&)> minimap;
  Pass shelf_overlays;
  Pass bounce;
  // The module search popup, given the categories it offers; true when it added something.
  std::function<bool(Editor&, FrameView&, const std::vector<uint8_t>& categories)> module_search;
  Edit row_drops;
  Pass osc_popup;
  Pass click_selection;
  Pass panels;
  // Each step as it starts (tests, profiling).
  std::function<void(Step)> trace;
  // What the block drawing of `block_ui` reads, for its rest key (canvas/rest.hpp); empty: no block
  // is ever at rest.
  std::span<const RestRead> rest_reads;
};

// The frame as the seams see it.
struct FrameView {
  Surface& surface;
  FrameInput& input;
  Rect canvas_rect;
  Detail detail;
  const std::vector<NodeId>& blocks;
  Gathered& gathered;
  std::optional<MinimapGeometry> minimap;
  std::vector<Rect>& obstacles;
};

// What a block left out of the frame (`Surface::unseen_area`) still gives the later passes: the
// sockets, forced routes, grow anchor, opaque parts and knob sockets its last drawn frame published
// (the block layer's units, so the camera's pan leaves them true), with what that frame was drawn
// from. It stands in for the block only while all of that is unchanged: the node's record, its
// open folds, its rectangle, the zoom, the wires flag, and every cable at its ports with its amount.
struct KeptBlock {
  uint64_t revision = 0;  // the record's (`NodeRecord::revision`); 0 names none
  uint8_t folds = 0;
  Rect rect;
  float zoom = 0;
  bool show_wires = true;
  std::vector<std::pair<Edge, float>> cables;
  Collected published;  // sockets, routes, anchor, opaque and mod_sockets alone
  uint64_t used = 0;    // the last frame that drew or replayed it
};

// What a block at rest hands on (canvas/rest.hpp): what its last worked-out frame handed back, kept
// under the rest key it was drawn with.
struct RestingBlock {
  std::vector<std::byte> key;
  Collected collected;
  std::optional<Rect> axis_band;
  std::optional<std::pair<float, float>> pitch_window;
  uint64_t used = 0;  // the last frame that drew it or handed it on
};

// What the "cables" read (canvas/rest.hpp) adds to a block's key from the document and the active
// set alone, with the cables at its ports that "live" reads after it: kept while the block's record
// and the editions of the tables it was read through (`CanvasTables::rest_editions`) hold.
struct RestCables {
  uint64_t revision = 0;  // the block's record's; 0 names none
  std::array<uint64_t, 4> editions{};
  RestKey part;
  std::vector<std::pair<Edge, float>> cables;
  uint64_t used = 0;  // the last frame that read it
};

// What a block's facts take from its record, its folds and the seat plan alone, kept while they
// stay as they were (and with it the edition that names them).
struct KeptFacts {
  uint64_t revision = 0;  // the record's (`NodeRecord::revision`)
  uint8_t folds = 0;
  Pt origin;
  const void* seats = nullptr;  // the seat plan it was measured with
  uint64_t edition = 0;
  const ModuleSpec* spec = nullptr;
  Rect rect;
  paint::Color32 colour;
  body::BlockContent content;
  paint::identity::Identity identity = paint::identity::Identity::Plain;
  const body::Body* body = nullptr;
  std::optional<PortId> assign_source;  // `modulation::assign_source`: of the kind and the ports alone
};

// The tables a canvas keeps from frame to frame so that a frame allocates only what its scope
// grows them to.
struct CanvasTables {
  std::vector<NodeId> blocks;
  std::vector<const NodeRecord*> records;  // the blocks' records when listed
  std::vector<NodeId> voice_owners;
  Gathered gathered;
  std::vector<Rect> obstacles;
  ByNode<KeptBlock> kept;
  ByNode<KeptFacts> facts;
  uint64_t editions = 0;  // the last edition handed out
  // Every cable end of the document by port (sorted), for the cables indexed.
  std::vector<Edge> cable_edges;
  std::vector<std::pair<PortId, uint32_t>> cable_ends;
  std::vector<std::pair<Edge, float>> scratch_cables;
  std::vector<uint32_t> scratch_found;
  uint64_t frame = 0;
  ByNode<RestingBlock> resting;
  Collected handed;  // what the block at rest being applied hands on (its lists' room kept)
  RestKey rest_key;  // the key of the block being drawn
  uint64_t sample_views = 0;  // the frames that rebuilt the sampler views waiting for audio
  // The document's voice marks as last noted (`note_voices`), with the writes count they were noted
  // at and the edition that names them.
  std::map<PortId, bool> voice_poly;
  std::set<PortId> voice_summed;
  std::map<NodeId, NodeId> voice_owners_noted;
  std::optional<uint64_t> voice_writes;
  uint64_t voice_edition = 0;
  // The "cables" read's kept parts by block, and what they are kept under (rest.cpp
  // `note_rest_tables`): the editions of the document's cables with their amounts, of the blocks'
  // colours, of the active set and of the voice marks, each moved when what it names changed; with
  // what they were noted from, the writes count and the frame they were noted at.
  ByNode<RestCables> rest_cables;
  std::array<uint64_t, 4> rest_editions{};
  std::optional<uint64_t> rest_writes;
  uint64_t rest_frame = 0;
  std::vector<Edge> rest_edges;
  std::vector<std::pair<Edge, float>> rest_amounts;
  ByNode<std::pair<uint64_t, paint::Color32>> rest_colours;  // each block's revision and colour
  std::unordered_set<NodeId> rest_active;
};

// One canvas frame in `canvas_rect` (screen points).
void canvas(Editor& editor, FrameInput& input, const Rect& canvas_rect, Surface& surface, const CanvasSeams& seams,
            CanvasTables& tables);

// The landing animation at time `now`: its first frame records the start, the progress runs
// (now − start) × 0.5 up to 1, where it finishes. True while it runs and wants another frame.
bool step_landing(Editor& editor, double now);

// The knob edit a frame finished, with no pointer button down: a knob dragged away from its start
// value becomes one "set param" entry (an open transaction is joined), a shelf's pending gesture
// value one "gesture" entry, or joins the knob's; a knob let go at its start value records nothing.
void commit_knob(Editor& editor);

// The categories the module search offers: 16 always, and each of 0 … 15 the registry holds a kind
// of; "port_in" and "port_out" count only inside a subgrid.
std::vector<uint8_t> search_categories(const Registry& registry, bool in_subgrid);

// The two lines of an empty subgrid, centred on the canvas rectangle's centre and 18 points below.
inline constexpr std::string_view kEmptySubgridLine = "empty subgrid \u2014 right-click to add modules";
inline constexpr std::string_view kEmptySubgridPorts = "port_in / port_out terminals grow this block's exterior ports";
void paint_empty_subgrid(paint::Painter& painter, const Rect& canvas_rect);

// A block's plain face, for a canvas whose block drawing is not filled in, in canvas units: the
// plate (#2e3339, corner radius 4) outlined inside in the block's colour one point wide, and with
// full detail its name.
void paint_plain_block(paint::Painter& painter, const Facts& facts, const Detail& detail);

// "minimap — click or drag to move the view".
inline constexpr std::string_view kMinimapHover = "minimap \u2014 click or drag to move the view";

}  // namespace vesk::editor::canvas
