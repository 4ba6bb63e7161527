#pragma once
// One block of the canvas, drawn and operated inside its own area: `block_ui` paints the plate
// (fill, shelf backing, rule, tide, outlines), the notation mark, the grip bar and corner mark, the
// OSC-learn flash, the sockets, the veil and the take mark, and the pattern chips under the block;
// it writes the hover line, selects on a click, opens a shell's name field or asks to enter it on
// a double-click, asks the shell for the output rig on a secondary click, starts cable drags from
// the sockets and records everything else the pointer did in the block's `Collected`, which the
// frame applies right after. The document is only read here.
//
// The pieces drawn by other parts of the canvas (the assign button, the body region and its
// fields, the knob shelf or a shell's face, the output meter, the menus, the modulation wires and
// trims) come through `BlockSeams`, each of which does nothing while empty. What the block needs of
// its GUI toolkit beyond its area's response (the hit rectangles of sockets and chips, tooltips)
// comes through `Widgets`. Rectangles are block-layer units (canvas units): the painter handed in
// carries the layer's transform.
//
// GUI thread, inside the canvas frame, with the editor locked by the caller.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk_editor/layout/seats.hpp"
#include "vesk_view/paint/marks.hpp"
#include "vesk_view/canvas/block/sockets.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor::canvas::block {

// What the pointer did to one interactive rectangle of the block this frame.
struct Item {
  bool hovered = false;
  bool clicked = false;       // the primary button, released over it without a drag
  bool drag_started = false;  // the primary button went down on it
};

// What the pointer did to one body handle this frame.
struct HandleItem {
  bool hovered = false;
  bool clicked = false;         // the primary button, released over it without a drag
  bool drag_started = false;
  bool dragged = false;         // held and dragging (the frame it started included)
  bool drag_stopped = false;
  bool double_clicked = false;  // the primary button
  std::optional<paint::Pt> pointer;  // block-layer units; none off the window
  bool shift = false;
  bool alt = false;
};

// What a block reaches in its GUI toolkit beyond its area's response.
class Widgets {
 public:
  virtual ~Widgets() = default;
  // One interactive rectangle of the block, in block-layer units, named by `salt` and `id`.
  virtual Item item(std::string_view salt, uint64_t id, const paint::Rect& rect) {
    (void)salt, (void)id, (void)rect;
    return {};
  }
  // The tooltip of the item hovered now.
  virtual void tooltip(std::string_view text) { (void)text; }
  // One body handle's rectangle, block-layer units, named ("body-handle", `id`); `clicks_only`
  // for a handle that takes clicks and no drags.
  virtual HandleItem body_handle(std::string_view id, const paint::Rect& rect, bool clicks_only) {
    (void)id, (void)rect, (void)clicks_only;
    return {};
  }
  // The typed value field drawn in `rect` (block-layer units).
  virtual controls::field::FieldOutcome field(const paint::Rect& rect, controls::field::OpenEntry& entry) {
    (void)rect, (void)entry;
    return controls::field::FieldOutcome::Editing;
  }
  // One trim's square, block-layer units, named ("trim", `cable`): clicks, drags and double-clicks.
  virtual HandleItem trim(const Edge& cable, const paint::Rect& rect) {
    (void)cable, (void)rect;
    return {};
  }
  // The pointer's vertical move this frame, screen points (down positive).
  virtual float pointer_dy() { return 0.0f; }
  // The duration of the frame the toolkit reports, seconds.
  virtual float frame_seconds() { return 0.0f; }
  // Asks for another frame.
  virtual void repaint() {}
};

// The block's rectangle and its regions, block-layer units.
struct Plate {
  paint::Rect r;
  paint::Rect face;
  paint::Rect rule;   // zero height at R's bottom edge without a kind
  paint::Rect shelf;  // empty without a kind
  bool fills_block = false;  // the body fills the whole block (no shelf rows)
};

// What the knob shelf (or a shell's face) hands back to the block.
struct ShelfFrame {
  std::vector<std::pair<ControlId, float>> param_sets;
  std::vector<ModSocket> mod_sockets;
  std::vector<KnobSocket> knob_sockets;
  std::optional<std::string> rename;
  std::optional<paint::Rect> name_rect;  // a shell's name, where a double-click opens its field
};

// One knob of a block: its control, the input that carries it and the knob's description.
struct ShelfKnob {
  ControlId control;
  PortId port;
  std::string_view port_name;
  const KnobSpec* knob = nullptr;
};

// A block's plate and knob shelf as measured for one edition of its facts (`Facts::edition`).
struct KeptLayout {
  uint64_t edition = 0;
  bool plated = false;  // the plate is measured
  Plate plate;
  bool seated = false;  // the shelf's part is measured: its seat plan, tail and knobs
  layout::SeatPlan plan;
  const VariadicSpec* tail = nullptr;
  std::vector<ShelfKnob> knobs;
  // The declarations of the block's sockets, by their place in the socket list (`sockets`).
  std::vector<std::pair<PortId, PortDecl>> decls;
};

// What block drawing keeps from block to block and frame to frame, so that a frame allocates only
// what its blocks grow the tables to.
struct BlockTables {
  std::vector<Socket> sockets;  // the block's sockets being drawn
  // The sockets painted, with their looks and base colours, in painting order.
  struct Painted {
    size_t socket = 0;  // into `sockets`
    SocketLook look;
    Color32 base;
  };
  std::vector<Painted> painted;
  PortCables cables;
  std::vector<KnobSocket> knob_sockets;  // the block's shelf reported these this frame
  std::vector<ParamEntry> params;        // the parameters of the block whose shelf is drawn
  // By block; all forgotten once they outnumber `kKeptLayouts`.
  ByNode<KeptLayout> layouts;
  static constexpr size_t kKeptLayouts = 4096;
  // The block's kept layout for the facts' edition, emptied and marked with it when it was kept
  // for another; none for facts no edition names.
  KeptLayout* layout_for(const Facts& facts);

 private:
  // The layout the last call gave, for the pieces of one block that ask in turn.
  KeptLayout* last_ = nullptr;
  NodeId last_node_;
};

// What the pieces of a block are lent while they are drawn.
struct BlockCx {
  Editor& editor;
  FrameView& view;
  paint::Painter& painter;
  const Facts& facts;
  const Response& response;
  Widgets& widgets;
  Collected& collected;
  const Plate& plate;
  std::optional<controls::field::OpenEntry>& field;  // the open value field, when it is this block's
  BlockTables& tables;
};

// The seams of the pieces other parts of the canvas draw inside a block, in the order the block
// runs them; each does nothing while empty.
struct BlockSeams {
  std::function<void(BlockCx&)> assign_button;
  std::function<void(BlockCx&)> body;    // the body region and its handles
  std::function<void(BlockCx&)> fields;  // the body's typed value fields
  std::function<ShelfFrame(BlockCx&)> shelf;
  std::function<void(BlockCx&)> meter;   // an output block's meter
  std::function<void(BlockCx&)> menus;   // the block and output menus
  std::function<void(BlockCx&, std::span<const Socket>)> wires;  // before the sockets are painted
  std::function<void(BlockCx&, std::span<const Socket>)> trims;  // after them
};

// ---- The look, as pure functions ----------------------------------------------------------------

inline constexpr Color32 kPlate = Color32::rgb(0x24272c);                // (36, 39, 44)
inline constexpr Color32 kShelfBacking = Color32::stored(18, 20, 22, 128);
inline constexpr Color32 kRule = Color32::stored(23, 24, 24, 26);
inline constexpr Color32 kGripRest = Color32::rgb(0x6f787e);             // (111, 120, 126)
inline constexpr Color32 kGripHeld = Color32::rgb(0xefe9df);             // (239, 233, 223)
inline constexpr Color32 kDarkVeil = Color32::stored(9, 12, 14, 168);
inline constexpr Color32 kLightVeil = Color32::stored(4, 6, 7, 84);
inline constexpr Color32 kFaultBar = Color32::rgb(0xe8be4a);             // (232, 190, 74)
inline constexpr Color32 kMutedBar = Color32::rgb(0x6f7b84);             // (111, 123, 132)
inline constexpr Color32 kPlayingChip = Color32::rgb(0xf4f6f8);
inline constexpr Color32 kQueuedChip = Color32::rgb(0xe8be4a);
inline constexpr Color32 kSavedChip = Color32::stored(122, 123, 124, 128);

inline constexpr std::string_view kQueuedTip = "queued \u2014 a launched switch is waiting for its grid line";
inline constexpr std::string_view kSelectTip = "select this pattern (an edit \u2014 the saved default)";
inline constexpr std::string_view kDuplicateTip = "duplicate the selected pattern and select the copy";

// The plate's factor: 0.72, 0.92 selected, 1.0 muted (muted wins).
float plate_factor(bool selected, bool muted);

enum class Veil : uint8_t { None, Dark, Light };
// Dark when faulted, or muted with nothing pending; light while a mute change is pending; else none.
Veil veil_of(bool faulted, bool muted, bool pending);

// The notation mark's box in `face` inset by 3 (16 more off the right for an output block): at
// most 20 tall, aspect 1.5 for the bracket signs and 1.3 for the others, centred; none when no room.
std::optional<paint::Rect> notation_box(const paint::Rect& face, bool output, paint::marks::Notation notation);
// The notation an identity shows: identity i names notation i; none for `Body` and `Plain`.
std::optional<paint::marks::Notation> notation_of(paint::identity::Identity identity);

// Whether the plate shows its tide: a known kind at zoom ≥ 0.4 without arrays, whose tail (if any)
// is not a drawn-lane tail (a control base without a lane knob), outside the displays, and whose
// body (if any) wants no opaque band.
bool shows_tide(const ModuleSpec* spec, const body::BlockContent& content, const body::Body* body, const Detail& detail);

// A pattern chip's width for a name of n characters (code points): 5.4 n + 10.
float chip_width(std::string_view name);
// The number of code points of UTF-8 text.
size_t characters(std::string_view text);

// The OSC-learn flash's red and green factor at time t: (sin 6t · 0.5 + 0.5) · 0.4 + 0.6.
float flash_level(double seconds);

// Whether the block's trims and its growth mark show regardless of the pointer's place near them:
// the block is hovered, a cable is being drawn, or assign mode is armed.
bool trims_revealed(const Editor& editor, const Response& response);

// ---- The block ----------------------------------------------------------------------------------

// Draws one block and collects its interactions (see the top of this file).
Collected block_ui(Editor& editor, FrameView& view, paint::Painter& painter, const Facts& facts,
                   const Response& response, Widgets& widgets, BlockTables& tables, const BlockSeams& seams = {});
// The same with tables of its own (tests, one-off drawing).
Collected block_ui(Editor& editor, FrameView& view, paint::Painter& painter, const Facts& facts,
                   const Response& response, Widgets& widgets, const BlockSeams& seams = {});

}  // namespace vesk::editor::canvas::block
