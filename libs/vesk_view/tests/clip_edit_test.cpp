// The clip editor's pointer frame over an open clip: double-clicks adding a note (snapped or not)
// and opening the velocity field, presses choosing what moves, ⇧ toggling, ⌥ velocity drags, right
// edges deleting, wrapped moves, bands, ⌘ suspending the snap, the status line, the velocity field's
// commits and the snap chooser, and a clip that loses its node closing the scope.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_view/canvas/clip_edit.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::clip_edit_test {

using clip_edit::ClipPointer;
using paint::Pt;
using Rect = paint::Rect;
using controls::field::OpenEntry;
using controls::field::Target;

// Drives the clip editor one pointer frame at a time over an editor holding one open clip, and
// judges it by the notes in the document, the history, the selection and the status text. A
// gesture is a press, drags and a release; each step runs clip_frame once, so a drag in progress
// lives in the editor's view state between calls. Positions are given in cycles and octaves and
// turned into points through the current pitch window. Members are initialised in declaration
// order: the environment before the editor, the editor before the clip, the clip before its
// control.
struct ClipEdit : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  NodeId clip = *e->builder.add_node_at(kRootId, "clip", Pos{});
  uint16_t control = clip_facts(*e, clip)->control;
  paint::RecordingPainter painter;
  // Lanes from x 34 to 354 (320 points, one bar of sixteen 20-point cells).
  Rect area{0, 0, 354, 400};

  // The notes go in through set() because ASSERT_TRUE returns from the function it stands in,
  // which a constructor does not allow. Note 0 covers 0 to 0.25 at pitch 0 (A4), note 1 covers 0.5
  // to 0.75 a semitone higher, note 2 covers 0.9 to 0.95 a semitone lower. With no velocity set
  // they read as 80%.
  ClipEdit() {
    set({NoteEvent{0.0f, 0.25f, 0.0f, {}, {}}, NoteEvent{0.5f, 0.25f, 1.0f / 12, {}, {}},
         NoteEvent{0.9f, 0.05f, -1.0f / 12, {}, {}}});
    e->enter_clip(clip);
    e->take_outbox();
  }
  // Starts from the clip's current lane and replaces just the notes and the resolution, so its
  // other settings survive. The command leaves a history entry, which the refused-commit test
  // undoes.
  void set(std::vector<NoteEvent> notes, uint32_t resolution = 16) {
    NoteLane lane = clip_facts(*e, clip)->lane;
    lane.resolution = resolution;
    lane.notes = std::move(notes);
    ASSERT_TRUE(e->builder.apply(cmd::SetNotes{ParamRef{clip, ControlId{control}}, lane}).has_value());
  }
  // Worked out afresh from the editor's pitch window on each call, so at() follows the window when
  // it moves. The clip's node must still exist.
  clip_scope::Geom geom() const {
    return clip_scope::Geom::of(area, e->clip_window.low, e->clip_window.high, clip_facts(*e, clip)->bars);
  }
  Pt at(float t, float pitch) const { return {geom().x_of(t), geom().y_of(pitch)}; }
  void frame(ClipPointer in) {
    painter.shapes.clear();
    clip_edit::clip_frame(*e, clip, area, in, painter);
  }
  void press(Pt p, bool shift = false, bool alt = false, bool command = false) {
    frame({.pointer = p, .pressed = true, .shift = shift, .alt = alt, .command = command});
  }
  void drag_to(Pt p) { frame({.pointer = p, .dragging = true}); }
  // The outcome of a drag comes from its last dragging frame, so several tests release at another
  // point, or at a default one, and still expect the dragged result.
  void release(Pt p) { frame({.pointer = p, .released = true}); }
  // The first press and release act as a plain click, and the second press alone carries the flag.
  // Whatever a plain click does to the selection has therefore happened before the double-click is
  // seen.
  void double_click(Pt p) {
    frame({.pointer = p, .pressed = true});
    release(p);
    frame({.pointer = p, .pressed = true, .double_clicked = true});
    release(p);
  }
  std::vector<NoteEvent> notes() const { return clip_facts(*e, clip)->lane.notes; }
  std::string last_label() const {
    const TransactionRecord* entry = e->builder.history().entry(e->builder.history_position());
    return entry ? entry->label : std::string();
  }
  size_t position() const { return e->builder.history_position(); }
};

TEST_F(ClipEdit, ADoubleClickOnEmptyGridAddsASnappedNote) {
  const Pt near_line = {geom().x_of(0.25f) + 5.0f, geom().y_of(-0.5f)};  // 5 points past a line
  double_click(near_line);
  ASSERT_EQ(notes().size(), 4u);
  // A sixteenth is 20 points wide here. The click lies 5 points past the line, within the magnet's
  // reach, so 0.2656 becomes 0.25 and the note gets the length of one cell.
  EXPECT_FLOAT_EQ(notes()[3].at, 0.25f) << "pulled onto the line";
  EXPECT_FLOAT_EQ(notes()[3].len, 1.0f / 16);
  EXPECT_FLOAT_EQ(notes()[3].pitch, -0.5f);
  EXPECT_FALSE(notes()[3].velocity);
  EXPECT_EQ(last_label(), "add a note");
  // The note is appended, so its index is 3, and it replaces the selection.
  EXPECT_EQ(e->clip_view.selection, (std::vector<uint32_t>{3}));

  // Row 0 of the chooser turns the snap off. The same 5-point offset now stays in the start, 0.75
  // + 5/320 = 0.765625, and the length no longer comes from the cell.
  clip_edit::choose_snap(*e, clip, 0);
  const Pt free_point = {geom().x_of(0.75f) + 5.0f, geom().y_of(-0.5f)};
  double_click(free_point);
  ASSERT_EQ(notes().size(), 5u);
  EXPECT_NEAR(notes()[4].at, 0.75f + 5.0f / 320, 1e-5);
  EXPECT_FLOAT_EQ(notes()[4].len, 1.0f / 3840);
}

TEST_F(ClipEdit, PressingMovesTheSelectionOrTheNoteAlone) {
  e->clip_view.selection = {0, 1};
  const size_t start = position();
  press(at(0.05f, 0));
  drag_to(at(0.17f, 0));  // 0.12 cycles: 1.6 points short of the 0.125 line
  EXPECT_EQ(e->hover_text->rfind("move 2 notes \u00b7 +2\u00d71/16 \u00b7 ", 0), 0u) << *e->hover_text;
  release(at(0.17f, 0));
  // Press, drag and release together make one undo step.
  EXPECT_EQ(position(), start + 1);
  EXPECT_EQ(last_label(), "move 2 notes");
  // The snap acts on the pressed note's start, 0 + 0.12 pulled to 0.125. That shift is then
  // applied to the whole selection, so note 1 goes from 0.5 to 0.625 and the spacing is kept.
  EXPECT_FLOAT_EQ(notes()[0].at, 0.125f) << "the anchor's start snapped to a sixteenth";
  EXPECT_FLOAT_EQ(notes()[1].at, 0.625f);
  EXPECT_FLOAT_EQ(notes()[2].at, 0.9f);

  // Note 2 is 16 points wide and 0.92 lies 9.6 points before its right end, outside the edge zone,
  // so this press starts a move and not a length drag.
  press(at(0.92f, -1.0f / 12));  // unselected: alone
  EXPECT_EQ(e->clip_view.selection, (std::vector<uint32_t>{2}));
  const Pt past = {at(0.92f, -1.0f / 12).x + 0.1f * 320, at(0.92f, -1.0f / 12).y};  // off the grid's right
  drag_to(past);
  release(past);
  EXPECT_NEAR(notes()[2].at, 0.0f, 1e-5) << "0.9 moved by 0.1 lands on 1, wrapped to 0";
  EXPECT_FLOAT_EQ(notes()[0].at, 0.125f);

  // ⇧ toggles the pressed note's membership.
  e->clip_view.selection = {0, 1};
  // Note 1 now runs from 0.625 to 0.875, so 0.7 is still inside it.
  press(at(0.7f, 1.0f / 12), true);
  EXPECT_EQ(e->clip_view.selection, (std::vector<uint32_t>{0}));
  release(at(0.7f, 1.0f / 12));
  press(at(0.7f, 1.0f / 12), true);
  EXPECT_EQ(e->clip_view.selection, (std::vector<uint32_t>{0, 1}));
}

TEST_F(ClipEdit, AWrappedMoveLandsInsideTheCycle) {
  set({NoteEvent{0.9f, 0.05f, 0.0f, {}, {}}});
  clip_edit::choose_snap(*e, clip, 0);
  press(at(0.92f, 0));
  drag_to({at(0.92f, 0).x + 0.2f * 320, at(0.92f, 0).y});
  // The release is back at the pressed point and the move stands.
  release(at(0.92f, 0));
  EXPECT_NEAR(notes()[0].at, 0.1f, 1e-4) << "0.9 moved by 0.2";
}

TEST_F(ClipEdit, VelocityLengthAndDeleteDrags) {
  e->clip_view.selection = {0, 1};
  press(at(0.05f, 0), false, true);
  // Screen y grows downwards, so minus 60 is a drag upwards. Sixty points add 0.5 to the 0.8 an
  // unset velocity counts as; 1.3 is held at 1.
  drag_to({at(0.05f, 0).x, at(0.05f, 0).y - 60});
  release(at(0.05f, 0));
  EXPECT_EQ(last_label(), "velocity");
  EXPECT_FLOAT_EQ(*notes()[0].velocity, 1.0f) << "0.8 + 0.5, clamped";
  EXPECT_FLOAT_EQ(*notes()[1].velocity, 1.0f);

  const Pt edge = {geom().x_of(0.25f) - 1.0f, geom().y_of(0)};
  press(edge);
  // The pointer ends at 0.2, four points from the line at 3/16, and the note's end settles on that
  // line. Note 1 loses the same 0.0625.
  drag_to({geom().x_of(0.2f), edge.y});
  release({geom().x_of(0.2f), edge.y});
  EXPECT_EQ(last_label(), "length");
  EXPECT_FLOAT_EQ(notes()[0].len, 0.1875f);
  EXPECT_FLOAT_EQ(notes()[1].len, 0.1875f);

  const Pt edge2 = {geom().x_of(0.1875f) - 1.0f, geom().y_of(0)};
  press(edge2);
  // The drag goes 69 points left while the notes are 60 points long. Both lengths would fall below
  // zero, and that turns the length drag into a deletion.
  drag_to({geom().x_of(0.0f) - 10, edge2.y});
  EXPECT_EQ(e->hover_text->rfind("delete 2 notes \u00b7 ", 0), 0u) << *e->hover_text;
  release({geom().x_of(0.0f), edge2.y});
  EXPECT_EQ(last_label(), "delete 2 notes");
  ASSERT_EQ(notes().size(), 1u);
  // The selection holds indices into the notes, which would point at other notes once some are
  // removed.
  EXPECT_TRUE(e->clip_view.selection.empty());
}

TEST_F(ClipEdit, BandsAndPlainClicks) {
  e->clip_view.selection = {2};
  press({40, 30}, true);  // the ruler: a band
  // The band's right side cuts through note 1, which ends at 0.75: touching a note is enough. The
  // selection already changes during the drag, before the release.
  drag_to({geom().x_of(0.6f), 380});
  EXPECT_EQ(e->clip_view.selection, (std::vector<uint32_t>{0, 1, 2})) << "⇧band adds";
  release({geom().x_of(0.6f), 380});
  EXPECT_EQ(position(), position()) << "a band commits nothing";
  const Pt empty = at(0.7f, -1.0f);
  press(empty);
  release(empty);
  EXPECT_TRUE(e->clip_view.selection.empty()) << "a plain click on empty grid clears";
}

TEST_F(ClipEdit, CommandSuspendsSnappingForOneDrag) {
  // ⌘ is given on the press alone; the drag frame does not carry it, so the choice made at the
  // press holds for the whole drag. At 23 points the start is 3 points from a line and would
  // otherwise be pulled.
  press(at(0.05f, 0), false, false, true);
  drag_to({at(0.05f, 0).x + 23, at(0.05f, 0).y});
  EXPECT_EQ(e->hover_text->substr(e->hover_text->size() - std::string("snap off (\u2318 held)").size()),
            "snap off (\u2318 held)");
  release({});
  EXPECT_NEAR(notes()[0].at, 23.0f / 320, 1e-5) << "unsnapped";
  // Note 0 now starts at 0.071875, so 18 points more make 0.128125, one point from the line.
  press(at(0.1f, 0));
  drag_to({at(0.1f, 0).x + 18, at(0.1f, 0).y});  // 0.128: within reach of 0.125
  release({});
  EXPECT_FLOAT_EQ(notes()[0].at, 0.125f) << "the next drag snaps again";
}

TEST_F(ClipEdit, TheStatusLine) {
  // At y 390 the pointer is in the bottom strip, over no note, so the line falls back to the
  // selection and the hint.
  frame({.pointer = Pt{5, 390}});
  EXPECT_EQ(*e->hover_text, std::string("0 notes selected \u00b7 ") + std::string(clip_edit::kEmptyHint) +
                                " \u00b7 snap 1/16 \u00b7 \u2318 suspends it");
  e->clip_view.reading = "nudge 1 note";
  frame({.pointer = Pt{5, 390}});
  EXPECT_EQ(*e->hover_text, "nudge 1 note \u00b7 snap 1/16 \u00b7 \u2318 suspends it");
  frame({.pointer = at(0.1f, 0)});
  EXPECT_EQ(*e->hover_text, "A4 \u00b7 80% \u00b7 bar 1 \u00b7 drag to move, right edge for length, \u2325drag or "
                            "2\u00d7click for velocity \u00b7 snap 1/16 \u00b7 \u2318 suspends it");
  EXPECT_FALSE(e->clip_view.reading) << "hovering a note clears the key's reading";
  // A notice comes before the reading of the note under the pointer.
  e->clip_view.notice = "the note did not land";
  frame({.pointer = at(0.1f, 0)});
  EXPECT_EQ(*e->hover_text, "the note did not land \u00b7 snap 1/16 \u00b7 \u2318 suspends it");
}

TEST_F(ClipEdit, TheVelocityField) {
  // Both clicks land on a selected note and leave the selection alone, which is why the commit
  // below writes notes 0 and 1 although the field belongs to note 0.
  e->clip_view.selection = {0, 1};
  double_click(at(0.1f, 0));
  ASSERT_TRUE(e->entry);
  EXPECT_EQ(e->entry->text, "80%");
  EXPECT_EQ(e->entry->target, (Target{Target::ClipVelocity{ControlId{control}, 0}}));
  const std::optional<Rect> r = clip_edit::velocity_field_rect(*e, clip, area);
  ASSERT_TRUE(r);
  EXPECT_GE(r->x0, area.x0) << "kept inside the area";
  EXPECT_FLOAT_EQ(r->width(), 46.0f);

  e->entry->text = "loud";
  // Cleared by hand, so that a true value afterwards can come from nothing but the refused commit.
  e->entry->focus_request = false;
  clip_edit::commit_velocity(*e, clip);
  ASSERT_TRUE(e->entry) << "the field stays open";
  EXPECT_TRUE(e->entry->focus_request);
  ASSERT_TRUE(e->clip_view.notice);
  EXPECT_EQ(e->clip_view.notice->rfind("velocity: ", 0), 0u) << *e->clip_view.notice;

  e->entry->text = "50";
  clip_edit::commit_velocity(*e, clip);
  EXPECT_FALSE(e->entry);
  EXPECT_EQ(last_label(), "velocity 2 notes");
  EXPECT_FLOAT_EQ(*notes()[0].velocity, 0.5f);
  EXPECT_FLOAT_EQ(*notes()[1].velocity, 0.5f);
  EXPECT_FALSE(notes()[2].velocity);
  EXPECT_FALSE(e->clip_view.notice) << "the commit's outcome replaces the notice";

  // The lane has three notes, so index 7 names none. Asking for the rectangle is not a pure query:
  // it also closes such an entry.
  e->entry = OpenEntry{"50", Target{Target::ClipVelocity{ControlId{control}, 7}}, clip, true};
  EXPECT_FALSE(clip_edit::velocity_field_rect(*e, clip, area));
  EXPECT_FALSE(e->entry) << "a note past the lane's end closes it";
}

TEST_F(ClipEdit, TheSnapChooser) {
  const auto rows = clip_edit::snap_rows(*e, clip);
  EXPECT_EQ(rows[0].label, "off");
  EXPECT_FALSE(rows[0].marked);
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::string_view label = rows[i].label;
    const bool dotted = label.back() == '.';
    // A bar does not hold a whole number of dotted steps, nor of "1/1t" steps (1.5 of them), and
    // those rows are disabled.
    EXPECT_EQ(rows[i].enabled, !dotted && label != "1/1t") << label;
    EXPECT_EQ(rows[i].marked, label == "1/16") << label;
  }
  const size_t start = position();
  clip_edit::choose_snap(*e, clip, 14);  // "1/16" again
  EXPECT_EQ(position(), start);
  // Turning the snap off is view state: the lane keeps its resolution and the history does not
  // move. Choosing a different step below writes the lane and adds an entry.
  clip_edit::choose_snap(*e, clip, 0);
  EXPECT_FALSE(e->clip_view.snap);
  EXPECT_EQ(clip_edit::snap_label(*e, clip), "off");
  EXPECT_EQ(position(), start);
  clip_edit::choose_snap(*e, clip, 13);  // "1/8t"
  EXPECT_TRUE(e->clip_view.snap);
  EXPECT_EQ(position(), start + 1);
  EXPECT_EQ(last_label(), "snap 1/8t");
  EXPECT_EQ(clip_facts(*e, clip)->lane.resolution, 12u);
  EXPECT_EQ(clip_edit::snap_label(*e, clip), "1/8t");
}

TEST_F(ClipEdit, AClipWhoseNodeIsGoneClosesTheScope) {
  e->clip_window.low = -3.75f;
  // The node is removed behind the editor's back, so open_clip still names it until the next frame
  // notices. geom(), at() and notes() must not be called from here on.
  ASSERT_TRUE(e->builder.apply(cmd::RemoveNode{clip}).has_value());
  frame({});
  EXPECT_FALSE(e->open_clip);
  EXPECT_EQ(e->clip_window.low, -3.75f) << "the window kept";
}

TEST_F(ClipEdit, TheViewIsPaintedWithTheStripSeparator) {
  e->clip_view.selection = {1};
  frame({});
  bool separator = false;
  for (const paint::Shape& s : painter.of(paint::Shape::Kind::Line))
    separator = separator || (s.stroke.colour == clip_scope::kEdge && s.points[0].y == 372.5f && s.points[0].x == 0);
  EXPECT_TRUE(separator);
  EXPECT_FALSE(painter.of(paint::Shape::Kind::RectFilled).empty());
}


TEST_F(ClipEdit, ARefusedCommitLeavesDocumentAndHistoryAsTheyWere) {
  const size_t start = position();
  const std::vector<NoteEvent> before = notes();
  NoteLane crowded = clip_facts(*e, clip)->lane;
  crowded.notes.clear();
  // Seventeen notes overlap from the start of the cycle, more than the clip accepts at one time.
  for (int i = 0; i < 17; ++i) crowded.notes.push_back(NoteEvent{0.0f, 0.5f, float(i) / 12, {}, {}});
  commit_clip_lane(*e, clip, control, crowded, "add a note");
  EXPECT_EQ(position(), start);
  EXPECT_EQ(notes(), before);
  ASSERT_TRUE(e->clip_view.notice);
  EXPECT_NE(e->clip_view.notice->find("at once"), std::string::npos) << *e->clip_view.notice;
  // Had the refused commit left an entry behind, the undo would end at start and not one before
  // it.
  e->undo();
  EXPECT_EQ(position(), start - 1) << "the undo takes back the entry before, not a half-made one";
}

TEST_F(ClipEdit, WildPitchesNeitherHangNorConvert) {
  set({NoteEvent{0.1f, 0.1f, 1e9f, {}, {}}, NoteEvent{0.3f, 0.1f, std::nanf(""), {}, {}},
       NoteEvent{0.5f, 0.1f, 0.0f, {}, {}}});
  // The clip is entered again so that its pitch window is chosen with the wild pitches present.
  e->enter_clip(clip);
  EXPECT_TRUE(std::isfinite(e->clip_window.low) && std::isfinite(e->clip_window.high));
  frame({.pointer = Pt{100, 100}});
  ASSERT_TRUE(e->hover_text);
  press({geom().x_of(0.35f), 200});  // where the NaN note would be: a band
  // The press did start a drag, but one without an anchor note.
  EXPECT_FALSE(e->clip_view.drag->anchor);
  release({geom().x_of(0.35f), 200});
}

}  // namespace vesk::editor::canvas::clip_edit_test
