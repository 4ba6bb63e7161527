#pragma once
// What the editor keeps of a block body's pointer work between frames: the one body drag in flight
// (`BodyDrag`), whose working copy the body draws from until its release records it, the
// last click's record (`LastClick`), which a following double-click reads to take that click's
// edit back, and the note a notes body shows the expression of (`NotePick`). All are plain
// records held in `Editor`; canvas/body_edits.hpp changes them.
//
// GUI thread, under the shared editor's mutex.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vesk_contract/gesture.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_editor/body/edit.hpp"

namespace vesk::editor::canvas {

struct BodyDrag {
  std::optional<std::pair<ControlId, std::vector<float>>> array;  // the working array lane
  std::optional<std::pair<ControlId, NoteLane>> notes;            // the working note lane
  std::optional<std::pair<ControlId, Sequence>> sequence;         // the working sequence
  std::optional<body::BodyEdit> last;                             // the last drag edit applied
  body::HandleId handle;  // the grabbed handle
  NodeId block;
  body::Pt at;        // where the press began, block-layer units
  bool snap = false;  // ⌥ was held at the grab
};

// The note of a notes body whose expression row shows, and the destination shown; one block at
// a time. A grab of a note selects it, the expression picker's click picks both.
struct NotePick {
  NodeId block;
  size_t note = 0;
  ExprDest dest = ExprDest::Pressure;
  bool operator==(const NotePick&) const = default;
};

// The edit a click's release recorded on one cell, and the history position right after it.
struct LastClick {
  NodeId block;
  ControlId array;
  uint64_t index = 0;
  size_t position = 0;
};

}  // namespace vesk::editor::canvas
