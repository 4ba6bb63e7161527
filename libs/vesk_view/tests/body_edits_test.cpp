// The body steps of the block frame application, read as undo entries: a stroke's skipped cells
// filled (never across lanes), a lane resized, a ramp kept as one sequence, knob edits, markers,
// grabs and releases, and the double-click's undo of its first click.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "value_fixture.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_view/canvas/body_edits.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::body_edits_test {

using body::BodyEdit;
using body::HandleId;

// Stands in for the window: block_area returns a default AreaRun without calling the body
// callback, so nothing here paints a body or reads a pointer. The tests build the Collected values
// by hand instead.
struct QuietSurface final : Surface {
  std::optional<bool> device;
  paint::RecordingPainter background;
  double time() override { return 0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
};

// Plays single frames of a block body against the editor from the Values fixture. The steps member
// is shared by the frames of one test, so a hook set on it stays in force for the later grabs and
// drags.
struct BodyEdits : test::Values {
  QuietSurface surface;
  FrameInput input;
  std::vector<NodeId> blocks;
  Gathered gathered;
  std::vector<Rect> obstacles;
  // Members are initialised in declaration order, so surface, input, blocks, gathered and
  // obstacles must stay declared above this line.
  FrameView view{surface, input, Rect{0, 0, 800, 600}, Detail{}, blocks, gathered, std::nullopt, obstacles};
  BodySteps steps;
  ControlId lane{registry().step_arrays("sequencer").front()->control};
  ControlId other{registry().step_arrays("sequencer").at(1)->control};

  // Each test starts from eight recorded zeros. This is itself a history entry, which is why the
  // tests compare positions with a saved start and not with zero.
  BodyEdits() { ok(cmd::SetArray{ParamRef{lead, lane}, {0, 0, 0, 0, 0, 0, 0, 0}}); }

  // Looks the block up afresh in the current document. A block that is not there gives a null
  // record and a null spec.
  Facts facts(NodeId node) const {
    Facts f;
    f.node = node;
    f.record = doc().node(node);
    f.spec = f.record ? e->registry->get(f.record->kind) : nullptr;
    f.rect = Rect{0, 0, 72, 72};
    f.screen = f.rect;
    f.scope = kRootId;
    return f;
  }
  void apply(Collected c, NodeId node = NodeId{}) {
    // A default NodeId stands for lead, so the helpers name a block only when it is another one.
    const Facts f = facts(node == NodeId{} ? lead : node);
    Response r;
    r.rect = f.screen;
    apply_block_frame(*e, view, f, c, r, with_body_steps({}, steps));
  }
  // Alt is part of the grab and not of the later drags; the marker test relies on that.
  void grab(HandleId handle, bool alt = false, NodeId node = NodeId{}) {
    Collected c;
    c.grab = Collected::Grab{handle, {10, 10}, alt};
    apply(std::move(c), node);
  }
  void drag(BodyEdit edit, NodeId node = NodeId{}) {
    Collected c;
    c.drag_edit = edit;
    apply(std::move(c), node);
  }
  void release(NodeId node = NodeId{}) {
    Collected c;
    c.drag_released = true;
    apply(std::move(c), node);
  }
  // Reads the recorded array, not the working copy in body_drag, so the values stay unchanged
  // until a release commits the drag.
  std::vector<float> cells(ControlId c = {}) const { return e->array_of(lead, c == ControlId{} ? lane : c); }
  // The helper takes index then value, while SetStep is filled with value then index.
  static BodyEdit set(ControlId c, size_t i, float v) { return {BodyEdit::SetStep{c, v, i}}; }
};

TEST_F(BodyEdits, AStrokeIsOneEntryWithItsSkippedCellsOnTheLine) {
  const size_t start = history_position();
  grab(HandleId::step(lane, 2));
  drag(set(lane, 2, 0.2f));
  EXPECT_EQ(cells(), std::vector<float>(8, 0.0f)) << "nothing recorded while dragging";
  ASSERT_TRUE(e->body_drag && e->body_drag->array);
  drag(set(lane, 7, 0.7f));
  // The pointer jumped from cell 2 to cell 7, five cells for a rise of 0.5, so each skipped cell
  // gets 0.1 more: cell 4 is 0.2 + 2 * 0.1 = 0.4.
  const std::vector<float> want{0, 0, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(e->body_drag->array->second[i], want[i], 1e-6) << i;
  release();
  EXPECT_EQ(history_position(), start + 1);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(cells()[i], want[i], 1e-6) << i;
  EXPECT_FALSE(e->body_drag);
  EXPECT_FALSE(e->last_click) << "more than one cell changed";
}

// The stroke goes from cell 1 to cell 3 and fills cell 2. Had the edit at cell 6 of the other lane
// counted as the last point, the fill would have run between 6 and 3 and left values in cells 4
// and 5.
TEST_F(BodyEdits, AStrokeNeverFillsAcrossLanes) {
  grab(HandleId::step(lane, 1));
  drag(set(lane, 1, 1.0f));
  drag(set(other, 6, 0.5f));  // another lane: not this drag's
  drag(set(lane, 3, 1.0f));
  release();
  EXPECT_EQ(cells(), (std::vector<float>{0, 1, 1, 1, 0, 0, 0, 0}));
}

TEST_F(BodyEdits, ResizingRepeatsOrCutsThePattern) {
  struct Case {
    std::vector<float> stored;
    size_t length;
    std::vector<float> want;
  };
  const Case cases[] = {
      {{1, 2, 3}, 5, {1, 2, 3, 1, 2}},
      {{1, 2, 3}, 2, {1, 2}},
      {{}, 3, {0, 0, 0}},
  };
  // Cell i of a longer pattern takes stored cell i modulo the old length, so with three stored
  // cells, cell 4 repeats cell 1. An empty pattern has nothing to repeat and gives zeros.
  for (const Case& c : cases) EXPECT_EQ(resized(c.stored, c.length), c.want);

  ok(cmd::SetArray{ParamRef{lead, lane}, {1, 2, 3}});
  const size_t start = history_position();
  grab(HandleId::length(lane));
  drag({BodyEdit::Resize{lane, 5, 5}});
  release();
  EXPECT_EQ(history_position(), start + 1);
  EXPECT_EQ(cells(), (std::vector<float>{1, 2, 3, 1, 2}));

  // A click edit needs neither grab nor release: the one frame that carries it records the entry.
  // It cuts the five cells left by the drag above.
  Collected click;
  click.click_edit = BodyEdit{BodyEdit::Resize{lane, 2, 2}};
  apply(click);
  EXPECT_EQ(history_position(), start + 2) << "a click is recorded at once";
  EXPECT_EQ(cells(), (std::vector<float>{1, 2}));
}

TEST_F(BodyEdits, ARampCommitsOneGeneratedSequence) {
  grab(HandleId::step(lane, 2), true);
  drag({BodyEdit::Ramp{lane, 0.0f, 1.0f}});
  ASSERT_TRUE(e->body_drag && e->body_drag->array);
  // Copied before the release, because the release clears body_drag and the drawn values with it.
  const std::vector<float> drawn = e->body_drag->array->second;
  const size_t start = history_position();
  release();
  EXPECT_EQ(history_position(), start + 1);
  const Sequence* kept = doc().node(lead)->sequence(lane);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, ramp_lane(0.0f, 1.0f, 8));
  EXPECT_EQ(sequence_values(*kept), drawn) << "what is kept is what the body drew";
}

// Unlike a lane, a knob has no working copy to wait in: the drag frame alone changes the recorded
// parameter, with no release.
TEST_F(BodyEdits, AKnobEditGoesToTheKnobValues) {
  const ControlId knob{registry().step_arrays("sequencer").front()->cycle_knob.value_or(0)};
  grab(HandleId::length(lane));
  Collected c;
  c.drag_edit = BodyEdit{BodyEdit::SetKnob{knob, 5.0f}};
  const Facts f = facts(lead);
  Response r;
  Collected copy = c;
  apply_block_frame(*e, view, f, copy, r, with_body_steps({}, steps));
  EXPECT_EQ(doc().node(lead)->param(knob), 5.0f) << "written live with the block's knob values";
}

TEST_F(BodyEdits, AMarkerSnapsWithAltAndStaysBetweenItsNeighbours) {
  // Slices as (start, length) pairs.
  ok(cmd::SetArray{ParamRef{lead, lane}, {0.0f, 0.25f, 0.25f, 0.25f, 0.5f, 0.25f, 0.75f, 0.25f}});
  // A fixed shift of 0.05 stands in for the search for a crossing, so a snapped position is easy
  // to tell from an unsnapped one.
  steps.snap_to_zero_crossing = [](const Editor&, NodeId, float at) { return at + 0.05f; };
  grab(HandleId::knob(lane), false);
  drag({BodyEdit::MoveMarker{lane, 0.3f, 1}});
  ASSERT_TRUE(e->body_drag && e->body_drag->array);
  // Marker 1 is the second pair, so its start is at index 2 of the flat array.
  EXPECT_FLOAT_EQ(e->body_drag->array->second[2], 0.3f) << "no snap without ⌥ at the grab";
  grab(HandleId::knob(lane), true);
  drag({BodyEdit::MoveMarker{lane, 0.3f, 1}});
  EXPECT_FLOAT_EQ(e->body_drag->array->second[2], 0.35f);
  // Alt is still held from the last grab, so 0.9 would snap to 0.95. The next marker starts at 0.5
  // and limits it.
  drag({BodyEdit::MoveMarker{lane, 0.9f, 1}});
  const float moved = e->body_drag->array->second[2];
  EXPECT_LE(moved, 0.5f) << "never past its right neighbour";
  EXPECT_GE(moved, 0.0f);
}

TEST_F(BodyEdits, GrabsAndReleasesBelongToTheirBlock) {
  grab(HandleId::step(lane, 0));
  drag(set(lane, 0, 0.9f));
  // The second grab comes without a release. The drag stays open for the new cell but starts with
  // no array, so the 0.9 drawn in cell 0 is lost.
  grab(HandleId::step(lane, 4));
  EXPECT_FALSE(e->body_drag->array) << "a new grab drops the old drag";

  drag(set(lane, 4, 0.9f));
  const size_t start = history_position();
  release(bass);  // another block's release
  EXPECT_EQ(history_position(), start);
  EXPECT_FALSE(e->body_drag) << "the drag of another block is dropped";
  EXPECT_EQ(cells(), std::vector<float>(8, 0.0f));
}

TEST_F(BodyEdits, ADragThatChangesNothingCommitsOnceAndForgetsTheClick) {
  // Planted as if cell 3 had just been clicked. The drag then writes the zero that is already
  // there, and the release must clear this record, or a later double-click could undo an entry
  // that is not its own.
  e->last_click = LastClick{lead, lane, 3, history_position()};
  grab(HandleId::step(lane, 3));
  drag(set(lane, 3, 0.0f));
  release();
  EXPECT_FALSE(e->last_click);
  EXPECT_EQ(cells(), std::vector<float>(8, 0.0f));
}

TEST_F(BodyEdits, ADoubleClickTakesBackItsFirstClick) {
  const size_t start = history_position();
  grab(HandleId::step(lane, 3));
  drag(set(lane, 3, 0.8f));
  release();
  ASSERT_TRUE(e->last_click);
  EXPECT_EQ(e->last_click->index, 3u);
  // Empties the outbox so that the events read below come from the double-click alone.
  e->take_outbox();

  Collected twice;
  // The lane and index must name the cell of the remembered click; here both are the ones in
  // last_click.
  twice.undo_click = Collected::UndoClick{lane, 3};
  twice.double_click_field = true;
  apply(twice);
  EXPECT_EQ(history_position(), start) << "the click's entry undone";
  EXPECT_EQ(cells(), std::vector<float>(8, 0.0f));
  bool array_told = false, status = false;
  for (const EditorEvent& event : e->take_outbox()) {
    if (event.get<EditorEvent::Status>()) status = true;
    if (event.get<EditorEvent::ArrayEdited>()) array_told = true;
  }
  EXPECT_FALSE(status) << "silently";
  EXPECT_TRUE(array_told) << "the plan hears the lane's values again";
  EXPECT_FALSE(e->last_click);
}

// The remembered click carries the history position it left behind. The edit to the other lane
// moves the history on, so an undo now would take back that edit and not the click.
TEST_F(BodyEdits, ADoubleClickUndoesNothingOnceTheHistoryMoved) {
  grab(HandleId::step(lane, 3));
  drag(set(lane, 3, 0.8f));
  release();
  ok(cmd::SetArray{ParamRef{lead, other}, {0.5f}});  // an agent's edit in between
  const size_t moved = history_position();
  Collected twice;
  twice.undo_click = Collected::UndoClick{lane, 3};
  apply(twice);
  EXPECT_EQ(history_position(), moved);
  EXPECT_NEAR(cells()[3], 0.8f, 1e-6);
}

TEST_F(BodyEdits, AnUndoUnderADragDropsItsWorkingCopy) {
  ok(cmd::SetArray{ParamRef{lead, lane}, std::vector<float>(8, 0.5f)});
  grab(HandleId::step(lane, 0));
  drag(set(lane, 0, 0.9f));
  // The working copy was made from the lane of 0.5 values. If it outlived the undo, the release
  // would write 0.9 followed by seven 0.5 values over the restored zeros.
  e->undo();  // back to the zeros
  EXPECT_FALSE(e->body_drag);
  release();
  EXPECT_EQ(cells(), std::vector<float>(8, 0.0f)) << "the release does not write the stale copy over the undo";
}

TEST_F(BodyEdits, AMissingBlockEditsNothing) {
  grab(HandleId::step(lane, 0));
  drag(set(lane, 0, 0.5f));
  // Taken while the block still exists, so the release arrives with facts about a block that the
  // document has since lost.
  const Facts gone = facts(lead);
  ok(cmd::RemoveNode{lead});
  const size_t start = history_position();
  Collected c;
  c.drag_released = true;
  Response r;
  apply_block_frame(*e, view, gone, c, r, with_body_steps({}, steps));
  EXPECT_EQ(history_position(), start);
}

}  // namespace vesk::editor::canvas::body_edits_test
