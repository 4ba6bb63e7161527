#pragma once
// The body steps of the block frame application: what a block body's drags, clicks and
// double-clicks reported in its `Collected` (`grab`, `drag_edit`, `click_edit`, `drag_released`,
// `undo_click`, the double-click flags) turned into the editor's body drag and into edits.
//
// A drag never edits the document while it lasts: each drag edit changes the working copy of the
// editor's `BodyDrag` (which the body draws from), and the release records the whole drag as one
// undo entry. A fast stroke's skipped cells are filled on the straight line between the two
// edits; a resize repeats the stored pattern; a ramp is kept as one generated sequence. A click
// is recorded at once. Note, expression-point and breakpoint edits are made to the lane the
// document holds and their result becomes the working copy; a removal (a note shortened to
// nothing, a point moved onto its neighbour) is recorded at once and ends the drag, and a drag on
// a note the lane no longer holds ends without an edit. A double-click on a step takes back the entry its first click made, but
// only while the history still stands where that click left it.
//
// A missing block, lane or array makes an edit do nothing.
//
// GUI thread, inside the canvas frame, under the shared editor's mutex that the caller holds.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "vesk_view/canvas/apply.hpp"

namespace vesk::editor::canvas {

// What the body steps take from elsewhere; each empty member acts as the identity.
struct BodySteps {
  // A sampler marker's position (0 … 1) moved to the nearest zero crossing of the block's sample.
  std::function<float(const Editor&, NodeId, float)> snap_to_zero_crossing;
};

// Runs one of the body steps (`StaleDrag` … `DragRelease` but `WaveView`) for the block.
void body_step(Editor& editor, ApplyStep step, const Facts& facts, Collected& collected, const BodySteps& seams = {});

// `seams` with its body step filled by `body_step`, and its expression and curve edits (when
// empty) by the notes and curve bodies' `with_expr` and `with_curve`.
ApplySeams with_body_steps(ApplySeams seams = {}, BodySteps body = {});

// A lane of `count` cells repeating `stored` (cut when shorter); zeros for an empty lane.
std::vector<float> resized(std::span<const float> stored, size_t count);

// The generated shape of a ramp across a lane of `length` steps (at least 1): from `from` at step
// 0 to `to` at step `length`, linear.
Sequence ramp_lane(float from, float to, size_t length);

}  // namespace vesk::editor::canvas
