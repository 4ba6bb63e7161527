#pragma once
// A block's modulation, drawn and operated: the assign button of a block that offers a modulation
// source, and one trim (a small depth knob) per modulation cable arriving at the block, next to the
// input socket it enters or in a row under the block for a cable into a knob socket, which climbs
// into the socket along a drawn wire. A trim is dragged to dial the cable's depth, double-clicked
// for unity and Alt-double-clicked to type a depth; a trim at unity hides until the block is
// hovered, something is being wired or moved, or the pointer comes near it.
//
// `add_trims` fills block drawing's `assign_button`, `wires` and `trims` seams: the wires seam
// (before the sockets are painted) finds the anchors, places the trims, records each climb in the
// block's forced routes and draws the wires; the trims seam (after them) draws and operates the
// trims it placed. Positions are block-layer units (canvas units).
//
// GUI thread, inside block drawing, with the editor locked by the caller.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk_view/cables/climb.hpp"
#include "vesk_view/canvas/block/block.hpp"
#include "vesk_view/canvas/modulation.hpp"

namespace vesk::editor::canvas::block::trim {

using modulation::TrimAnchor;

inline constexpr float kAssignSide = 13.0f;
inline constexpr float kAssignInset = 8.5f;   // the button's centre from the face's right and top edges
inline constexpr float kInputGap = 17.0f;     // an input's first trim left of its socket
inline constexpr float kKnobDrop = 14.0f;     // the knob trims' line below the block
inline constexpr float kHalf = 9.0f;          // half a trim's square; also the reveal distance
inline constexpr float kWireWidth = 2.0f;

inline constexpr std::string_view kAssignArmed = "{} \u2014 click a knob's socket to modulate it, Esc to stop";
inline constexpr std::string_view kAssignIdle = "{} \u00b7 assign \u2014 click, then click the knobs to modulate";
inline constexpr std::string_view kTrimHover =
    "{} \u2192 {} \u00b7 {} {} \u2014 drag to dial, 2\u00d7click for unity, \u2325""2\u00d7click to type";

// One trim as placed for this frame.
struct TrimPlacement {
  std::string_view port_name;  // the anchor's
  uint8_t anchor_kind = 0;     // 0: an input socket on the edge; 1: a knob socket
  Edge cable;
  paint::Color32 colour;
  float depth = 1.0f;
  paint::Pt centre;
  std::optional<cables::Climb> climb;  // knob anchors
  std::vector<paint::Pt> wire;         // knob anchors: the climb above the block's bottom edge
};

// The assign button's square for a face.
paint::Rect assign_rect(const paint::Rect& face);

// The anchors of a block: its edge inputs in socket order (an input that also has a knob socket,
// and a port of a tail with lane knobs, left out), then its shelf's knob sockets in shelf order.
void anchors_of(const Facts& facts, std::span<const Socket> sockets, std::span<const KnobSocket> knob_sockets,
                std::vector<TrimAnchor>& out);

// The trims of `anchors` on the block `block` (block-layer units), given each anchor's arriving
// cables (`arriving[i]` for anchor i, in document order): input trims left of their socket, 20
// apart for two or three and closer for more (40 in all); knob trims in groups of equal anchor
// positions, placed with their climbs by the knob-socket climb rule.
void place(const paint::Rect& block, std::span<const TrimAnchor> anchors,
           std::span<const std::vector<controls::knob::ModIn>> arriving, std::vector<TrimPlacement>& out);

// Whether unity trims show without the pointer near them: the block hovered, a cable being drawn,
// a block being moved or assign mode armed.
bool busy(const Editor& editor, const Response& response);
// Whether the trims show: busy, or `pointer` within 9 units of some trim on both axes.
bool revealed(bool busy, const std::optional<paint::Pt>& pointer, std::span<const TrimPlacement> trims);

// How far a block's trims may reach past its rectangle (canvas units): left of it, for the inputs
// with cables (the most crowded one's trims), and below it (the knob trims' row) when any input
// has one; 0 for a block no cable enters. The toolkit's block area takes them in.
struct Reach {
  float left = 0;
  float below = 0;
};
// Every block's reach, from one walk over the cables; a block missing from it has none.
std::unordered_map<NodeId, Reach> reaches(const Document& document);

// What the two seams share for the block being drawn.
struct TrimTables {
  std::vector<TrimAnchor> anchors;
  std::vector<std::vector<controls::knob::ModIn>> arriving;
  std::vector<TrimPlacement> placements;
  bool revealed = false;
};

// Finds, places, routes and draws the wires of the block's trims (the wires seam).
void wires(BlockCx& cx, std::span<const Socket> sockets, TrimTables& tables);
// Draws and operates the placed trims (the trims seam).
void trims(BlockCx& cx, TrimTables& tables);
// The assign button (the assign_button seam).
void assign_button(BlockCx& cx);

// Fills the `assign_button`, `wires` and `trims` seams.
void add_trims(BlockSeams& seams);

}  // namespace vesk::editor::canvas::block::trim
