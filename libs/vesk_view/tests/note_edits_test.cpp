// Note, expression-point and breakpoint edits through the block frame application and the body
// region: a drag is one undo entry, a removal is recorded at once and ends the drag, a drag on a
// note that is gone adds nothing, the picker and a grab choose the shown note, and the double-clicks
// and typed fields of notes, expression points and breakpoints.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "value_fixture.hpp"
#include "vesk_view/body/curve.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_view/canvas/body_edits.hpp"
#include "vesk_view/canvas/typed.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::note_edits_test {

using body::BodyEdit;
using body::HandleId;
using controls::field::FieldOutcome;
using controls::field::OpenEntry;
using controls::field::Target;

// Velocity and expression stay unset, so comparing a whole note with tone() also shows that an
// edit added neither.
NoteEvent tone(float at, float len, float pitch) {
  NoteEvent n;
  n.at = at, n.len = len, n.pitch = pitch;
  return n;
}

// Only the scroll device, handed out by reference, and the painter need storage. block_area
// returns an empty run without calling the drawing function it is given.
struct NoSurface final : Surface {
  std::optional<bool> device;
  paint::RecordingPainter p;
  double time() override { return 0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return p; }
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
};

// Plays the pointer and the text field for the body region. body_handle looks the handle's debug()
// text up in script, and an id that is not there gets a default item, so a test scripts just the
// handles it touches. field reports outcome and leaves the entry alone, so tests write the text
// themselves.
struct ScriptedWidgets final : block::Widgets {
  std::map<std::string, block::HandleItem> script;
  FieldOutcome outcome = FieldOutcome::Editing;
  std::optional<paint::Rect> field_rect;
  block::HandleItem body_handle(std::string_view id, const paint::Rect&, bool) override {
    const auto it = script.find(std::string(id));
    return it == script.end() ? block::HandleItem{} : it->second;
  }
  FieldOutcome field(const paint::Rect& rect, OpenEntry&) override {
    field_rect = rect;
    return outcome;
  }
  float frame_seconds() override { return 1.0f / 60; }
};

// view is built from surface, input, blocks, gathered and obstacles. Members initialise in the
// order they are declared, so it has to stay below them.
struct NoteEdits : test::Values {
  NodeId seq = block(kRootId, "note_seq", "score");
  NodeId curves = block(kRootId, "cv_curve", "curves");
  ControlId notes{note_control()};
  ControlId lane1{registry().variadic("cv_curve")->control_id(0).value()};
  NoSurface surface;
  FrameInput input;
  std::vector<NodeId> blocks;
  Gathered gathered;
  std::vector<Rect> obstacles;
  FrameView view{surface, input, Rect{0, 0, 800, 600}, Detail{}, blocks, gathered, std::nullopt, obstacles};

  // Note 0 covers ticks 0 and 1 without expression, note 1 starts at tick 4 with pressure points
  // at 0.2 and 0.6, and the first curve lane has three points. The indices and neighbours in the
  // tests depend on these values.
  NoteEdits() {
    NoteLane lane;
    lane.resolution = 16;
    NoteEvent expressive = tone(4, 2, 0.25f);
    expressive.expr = std::vector<ExprLane>{
        {ExprDest::Pressure, {Point::plain(0.2f, 0.1f), Point::plain(0.6f, 0.9f)}, std::nullopt}};
    lane.notes = {tone(0, 2, 0), expressive};
    ok(cmd::SetNotes{ParamRef{seq, notes}, lane});
    Sequence::Points p;
    p.points = {Point::plain(0, 0), Point::plain(0.5f, 1), Point::plain(1, 0)};
    ok(cmd::SetSequence{ParamRef{curves, lane1}, Sequence{p}});
    // Drops the events of the set-up, so a later take_outbox() returns what the test itself
    // caused.
    e->take_outbox();
  }
  // Runs in the initialiser of notes, before the constructor body, so it can rely on the base
  // fixture but not on the members declared further down.
  uint16_t note_control() const {
    for (const ArraySpec& a : registry().arrays("note_seq"))
      if (a.kind == ArrayKind::Notes) return a.control;
    ADD_FAILURE() << "note_seq has no note lane";
    return 0;
  }
  // Reads the document itself, not the working copy that an open drag keeps in e->body_drag.
  const NoteLane& stored() const { return *doc().node(seq)->note_lane(notes); }
  // Rebuilt on each call, so a step after an edit works from the node's present record. For a node
  // that is gone, record and spec are null and the content stays empty.
  Facts facts(NodeId node) const {
    Facts f;
    f.node = node;
    f.record = doc().node(node);
    f.spec = f.record ? e->registry->get(f.record->kind) : nullptr;
    if (f.record) f.content.arrays = e->registry->arrays(f.record->kind);
    if (f.record) f.content.tail = e->registry->variadic(f.record->kind);
    f.content.tail_count = f.content.tail ? 2 : 0;
    f.rect = Rect{0, 0, 180, 120};
    f.screen = f.rect;
    f.scope = kRootId;
    return f;
  }
  // Plays one frame: the collected input goes straight to the application step, with no widgets or
  // hit testing before it.
  void apply(Collected c, NodeId node) {
    const Facts f = facts(node);
    Response r;
    r.rect = f.screen;
    apply_block_frame(*e, view, f, c, r, with_body_steps());
  }
  void grab(HandleId handle, NodeId node) {
    Collected c;
    c.grab = Collected::Grab{handle, {10, 10}, false};
    apply(std::move(c), node);
  }
  void drag(BodyEdit edit, NodeId node) {
    Collected c;
    c.drag_edit = edit;
    apply(std::move(c), node);
  }
  void click(BodyEdit edit, NodeId node) {
    Collected c;
    c.click_edit = edit;
    apply(std::move(c), node);
  }
  void release(NodeId node) {
    Collected c;
    c.drag_released = true;
    apply(std::move(c), node);
  }
  BodyEdit move_note(size_t i, float at, float len, float pitch) const {
    return {BodyEdit::EditNote{notes, body::NoteEdit{i, std::nullopt, at, len, pitch}}};
  }
};

// A drag edit carries the target position, not a step, so the second replaces the first: 3 and
// then 6 leaves the note at 6, not 9.
TEST_F(NoteEdits, ANoteDragIsOneEntryAndItsGrabShowsTheNote) {
  const size_t start = history_position();
  grab(HandleId::note(notes, 0), seq);
  EXPECT_EQ(e->note_pick, (NotePick{seq, 0, ExprDest::Pressure}));
  drag(move_note(0, 3, 2, 0.5f), seq);
  drag(move_note(0, 6, 2, 0.5f), seq);
  EXPECT_EQ(history_position(), start) << "nothing recorded while dragging";
  ASSERT_TRUE(e->body_drag && e->body_drag->notes);
  EXPECT_EQ(e->body_drag->notes->second.notes[0].at, 6.0f);
  release(seq);
  EXPECT_EQ(history_position(), start + 1);
  EXPECT_EQ(stored().notes[0], tone(6, 2, 0.5f));
  EXPECT_EQ(stored().notes.size(), 2u);
}

// Length 1 is an ordinary drag step, while length 0 removes the note there and then. The note at
// tick 4 then slides from index 1 to index 0, so a drag left open would go on to edit the wrong
// note.
TEST_F(NoteEdits, ANoteShortenedToNothingIsRecordedAtOnceAndEndsTheDrag) {
  const size_t start = history_position();
  grab(HandleId::note_end(notes, 0), seq);
  drag(move_note(0, 0, 1, 0), seq);
  drag(move_note(0, 0, 0, 0), seq);
  EXPECT_EQ(history_position(), start + 1) << "its own entry";
  EXPECT_FALSE(e->body_drag);
  ASSERT_EQ(stored().notes.size(), 1u);
  EXPECT_EQ(stored().notes[0].at, 4.0f);
  release(seq);
  EXPECT_EQ(history_position(), start + 1) << "the release has nothing left to record";
}

// with_note by itself appends when the index is past the end, which here would leave a stray note
// at tick 3. The frame application has to end the drag on index 5 of two notes instead.
TEST_F(NoteEdits, ADragOnANoteThatIsGoneAddsNothing) {
  const size_t start = history_position();
  grab(HandleId::note(notes, 5), seq);
  drag(move_note(5, 3, 1, 0), seq);
  EXPECT_FALSE(e->body_drag) << "the drag ends";
  release(seq);
  EXPECT_EQ(history_position(), start);
  EXPECT_EQ(stored().notes.size(), 2u) << "no stray note";
  // Only a double-click's note edit adds.
  click({BodyEdit::EditNote{notes, body::NoteEdit{std::nullopt, std::nullopt, 9, 1, 0}}}, seq);
  EXPECT_EQ(history_position(), start + 1);
  ASSERT_EQ(stored().notes.size(), 3u);
  EXPECT_EQ(stored().notes[2], tone(9, 1, 0));
}

// Point 0 starts at 0.2 with its neighbour at 0.6. A move to 0.4 stays between and is held in the
// drag; 0.7 crosses the neighbour, so the point goes and the one at 0.6 is left.
TEST_F(NoteEdits, ExpressionPointsAndThePicker) {
  click({BodyEdit::PickExpr{notes, 1, ExprDest::Pressure}}, seq);
  EXPECT_EQ(e->note_pick, (NotePick{seq, 1, ExprDest::Pressure}));
  const size_t start = history_position();
  grab(HandleId::expr_point(notes, 0), seq);
  drag({BodyEdit::EditExpr{notes, body::ExprEdit{0, 1, 0.4f, 0.5f, ExprDest::Pressure}}}, seq);
  EXPECT_EQ(history_position(), start);
  drag({BodyEdit::EditExpr{notes, body::ExprEdit{0, 1, 0.7f, 0.5f, ExprDest::Pressure}}}, seq);
  EXPECT_EQ(history_position(), start + 1) << "past its neighbour: removed at once";
  EXPECT_FALSE(e->body_drag);
  EXPECT_EQ((*stored().notes[1].expr)[0].points, (std::vector<Point>{Point::plain(0.6f, 0.9f)}));
  // A grab of another note keeps the destination shown.
  click({BodyEdit::PickExpr{notes, 1, ExprDest::Pan}}, seq);
  grab(HandleId::note(notes, 0), seq);
  EXPECT_EQ(e->note_pick, (NotePick{seq, 0, ExprDest::Pan}));
}

// The middle point moves from 0.5 to 0.3 as a held drag, then lands on the first point at 0 and is
// removed.
TEST_F(NoteEdits, ABreakpointOntoItsNeighbourIsRecordedAtOnce) {
  const size_t start = history_position();
  grab(HandleId::curve_point(lane1, 1), curves);
  drag({BodyEdit::EditCurve{lane1, body::CurveEdit{1, 0.3f, 0.2f}}}, curves);
  EXPECT_EQ(history_position(), start);
  drag({BodyEdit::EditCurve{lane1, body::CurveEdit{1, 0.0f, 0.2f}}}, curves);
  EXPECT_EQ(history_position(), start + 1);
  EXPECT_FALSE(e->body_drag);
  const Sequence* s = doc().node(curves)->sequence(lane1);
  EXPECT_EQ(std::get<Sequence::Points>(s->kind).points.size(), 2u);

  // Index 1 is now the former last point, at t 1. With no right neighbour in the way, 0.5 is a
  // plain move that waits for the release.
  grab(HandleId::curve_point(lane1, 1), curves);
  drag({BodyEdit::EditCurve{lane1, body::CurveEdit{1, 0.5f, -0.5f}}}, curves);
  release(curves);
  EXPECT_EQ(history_position(), start + 2);
  EXPECT_EQ(std::get<Sequence::Points>(doc().node(curves)->sequence(lane1)->kind).points[1],
            Point::plain(0.5f, -0.5f))
      << "the last point moved back, inside its left neighbour";
}

// ---- The body region's double-clicks and fields ----

struct NoteRegion : NoteEdits {
  ScriptedWidgets widgets;
  paint::RecordingPainter painter;
  block::Plate plate{{0, 0, 180, 100}, {0, 20, 180, 97}, {}, {}, false};  // the body: (3, 23) to (177, 94)
  block::BlockTables tables;
  // Kept between calls to frame(), so an entry opened in one frame can be typed into and committed
  // in the next.
  std::optional<OpenEntry> field;

  // Runs the region first and the fields second, then returns what they collected without applying
  // it: the tests check the requested edits, not a changed document.
  Collected frame(NodeId node) {
    Facts f = facts(node);
    f.body = node == seq ? static_cast<const body::Body*>(&body::steps::notes_body) : &body::curve::curve_body;
    f.colour = paint::Color32::rgb(0x3fcbb4);
    Response r;
    Collected c;
    block::BlockCx cx{*e, view, painter, f, r, widgets, c, plate, field, tables};
    typed::body_region(cx);
    typed::body_fields(cx);
    return c;
  }
};

// The scripted item reports the end of a press together with the double-click, and the frame must
// not pass that on as a drag release. An edit without a note index is what asks for a new note.
TEST_F(NoteRegion, ADoubleClickOnTheFieldAddsANote) {
  widgets.script[HandleId::note_field(notes).debug()] = {.hovered = true, .drag_stopped = true,
                                                         .double_clicked = true, .pointer = paint::Pt{150, 40}};
  const Collected c = frame(seq);
  ASSERT_TRUE(c.click_edit);
  const auto& add = std::get<BodyEdit::EditNote>(c.click_edit->what);
  EXPECT_FALSE(add.edit.note);
  EXPECT_EQ(add.edit.len, 1.0f);
  EXPECT_TRUE(c.double_click_edit);
  EXPECT_FALSE(c.drag_released);
}

// Point 1 of note 1 is stored as 0.9 at t 0.6. Typing changes the value alone: 7 becomes 1.0 and t
// stays 0.6.
TEST_F(NoteRegion, TheExpressionPointFieldCommitsRefusesAndCloses) {
  e->note_pick = NotePick{seq, 1, ExprDest::Pressure};
  widgets.script[HandleId::expr_point(notes, 1).debug()] = {.hovered = true, .double_clicked = true,
                                                            .pointer = paint::Pt{100, 80}};
  Collected c = frame(seq);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text, "0.9");
  EXPECT_EQ(field->target, (Target{Target::ExprValue{ExprDest::Pressure, notes, 1, 1}}));
  EXPECT_TRUE(c.double_click_field);
  // Otherwise the double-click would be reported again in the frames that follow.
  widgets.script.clear();

  field->text = "loud";
  widgets.outcome = FieldOutcome::Commit;
  e->take_outbox();
  c = frame(seq);
  EXPECT_TRUE(field) << "a refusal keeps it open";
  bool warned = false;
  for (const EditorEvent& event : e->take_outbox())
    if (const auto* w = event.get<EditorEvent::StatusWarning>()) warned = w->text.rfind("pressure expression: ", 0) == 0;
  EXPECT_TRUE(warned);

  field->text = "7";
  c = frame(seq);
  EXPECT_FALSE(field);
  ASSERT_TRUE(c.expr_edit);
  EXPECT_EQ(c.expr_edit->second, (body::ExprEdit{1, 1, 0.6f, 1.0f, ExprDest::Pressure})) << "clamped to 0 … 1";

  // The point removed meanwhile: the field closes with no edit.
  field = OpenEntry{"0.5", Target{Target::ExprValue{ExprDest::Pressure, notes, 1, 5}}, seq, true};
  c = frame(seq);
  EXPECT_FALSE(field);
  EXPECT_FALSE(c.expr_edit);
}

// The typed −3 is held at −1 and the point keeps its t of 0.5. The lane with index 0 in the
// registry is called lane 1 in the warning.
TEST_F(NoteRegion, TheBreakpointFieldIsNamedByItsLane) {
  widgets.script[HandleId::curve_point(lane1, 1).debug()] = {.hovered = true, .double_clicked = true,
                                                             .pointer = paint::Pt{90, 25}};
  frame(curves);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->target, (Target{Target::CurveValue{lane1, 1}}));
  EXPECT_EQ(field->text, "1.0");
  widgets.script.clear();
  field->text = "-3";
  widgets.outcome = FieldOutcome::Commit;
  const Collected c = frame(curves);
  ASSERT_TRUE(c.curve_edit);
  EXPECT_EQ(c.curve_edit->second, (body::CurveEdit{1, 0.5f, -1.0f}));
  field = OpenEntry{"x", Target{Target::CurveValue{lane1, 1}}, curves, true};
  e->take_outbox();
  frame(curves);
  bool named = false;
  for (const EditorEvent& event : e->take_outbox())
    if (const auto* w = event.get<EditorEvent::StatusWarning>()) named = w->text.rfind("lane 1: ", 0) == 0;
  EXPECT_TRUE(named);
}

// There is no release, so the drag is still open when the body is drawn. Tick 0 would put the bar
// at x 3; tick 12 puts it at 3 + 130.5 = 133.5. The height of 3 picks out note bars among the
// fills.
TEST_F(NoteRegion, TheBodyDrawsTheDragsWorkingCopy) {
  grab(HandleId::note(notes, 0), seq);
  drag(move_note(0, 12, 2, 0), seq);
  painter.shapes.clear();
  frame(seq);
  // The moved note's bar starts at tick 12 of 16 across the 174-point body.
  bool moved = false;
  for (const paint::Shape& s : painter.of(paint::Shape::Kind::RectFilled))
    moved = moved || (std::abs(s.points[0].x - (3.0f + 12.0f * 174.0f / 16.0f)) < 1e-3f &&
                      s.points[1].y - s.points[0].y == 3.0f);
  EXPECT_TRUE(moved);
}

}  // namespace vesk::editor::canvas::note_edits_test
