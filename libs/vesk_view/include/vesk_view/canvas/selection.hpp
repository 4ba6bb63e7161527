#pragma once
// The rubber band over the empty canvas: the blocks it touches, and the selection it makes each
// frame from the selection it started with.
//
// GUI thread, inside the editor's frame.

#include <cstdint>
#include <map>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

// The blocks of `scope`, in the document's order, whose rectangles (each with its fold mask; grid
// cell (0, 0) at `origin`) meet `band`, touching edges included.
std::vector<NodeId> band_hits(const Document& document, const BlockGeometry& geometry,
                              const std::map<NodeId, uint8_t>& fold_masks, NodeId scope, const Rect& band,
                              Pos origin);

// A band begins: its base is the selection as it stands with Shift held, else nothing.
void begin_band(Editor& editor, bool shift);
// One frame of a live band from `start` to `pointer` (canvas units, grid cell (0, 0) at
// `origin`): the selection becomes the base and then the hits. A cancelled band, or none, selects
// nothing.
void drive_band(Editor& editor, paint::Pt start, paint::Pt pointer, Pos origin);

}  // namespace vesk::editor::canvas
