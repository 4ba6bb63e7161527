#pragma once
// The block areas of a canvas frame: one toolkit area per block of the scope, named from the text
// "node" and the block's id, pinned where the camera puts the block's rectangle; and the response
// an area gives (hover, clicks, drags) with the pointer in canvas units. The GUI toolkit makes the
// areas; this is the part that needs none: which blocks, where, and the record of what happened.
//
// GUI thread, inside a canvas frame.

#include <optional>
#include <string>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_editor/editor/camera.hpp"
#include "vesk_editor/editor/selection.hpp"
#include "vesk_editor/paint/geometry.hpp"

namespace vesk::editor::canvas {

using paint::Pt;

// The blocks of a grid: every node whose owning shell is `scope`, in ascending id order, into
// `out` (emptied first); with `records`, their records in the same order into it (emptied first).
void scope_blocks(const Document& document, NodeId scope, std::vector<NodeId>& out,
                  std::vector<const NodeRecord*>* records = nullptr);

// The name of a block's area: "node " and the block's id text ("node 3:0").
std::string area_name(NodeId node);
// The block a name of `area_name` names; none for any other name.
std::optional<NodeId> area_node(std::string_view name);

// The block being moved by the pointer, and how far it has moved on the screen.
struct BlockDrag {
  NodeId node;
  Pt offset;
};

// Where a block's area is pinned this frame, its rectangle `rect` in canvas units: the top-left
// corner on the screen; moved by the drag's offset when another block is dragged and both are
// selected. None for the dragged block itself, whose area follows the pointer.
std::optional<Pt> pin_of(const Camera& camera, const Rect& rect, NodeId node, const Selection& selection,
                         const std::optional<BlockDrag>& drag);

// What the pointer did to a block's area this frame.
struct Response {
  bool hovered = false;
  bool clicked = false;            // the primary button, released without a drag
  bool double_clicked = false;
  bool secondary_clicked = false;
  bool drag_started = false;
  bool dragged = false;            // held and moved
  bool drag_stopped = false;
  std::optional<Pt> press;         // where the primary button went down, canvas units
  std::optional<Pt> pointer;       // canvas units
  Rect rect;                       // the area, screen points
};

}  // namespace vesk::editor::canvas
