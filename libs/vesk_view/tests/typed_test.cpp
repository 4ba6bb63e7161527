// The block body region: handle rectangles, edge scrolling, the step field's text, and, over a
// pitch sequencer's steps body, hints, rings, grabs, drags kept to the grabbed handle,
// double-clicks opening the step's field, and the field's commits, Tab and refusals.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "value_fixture.hpp"
#include "vesk_view/body/display.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/canvas/typed.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::typed {
namespace {

using body::BodyEdit;
using body::HandleId;
using controls::field::FieldOutcome;
using controls::field::OpenEntry;
using controls::field::Target;
using paint::Shape;

// Without a hit rectangle the handle is a square reaching 5.5 each way from its anchor. With 0 as
// the third argument, a top edge above 9 moves down to 9, unless less than 9 of height would
// remain: 2 to 30 becomes 9 to 30, while 2 to 17 would shrink to 8 and so stays whole.
TEST(BodyRegion, HandleRectanglesStayOutOfTheTitle) {
  struct Case {
    std::optional<paint::Rect> hit;
    paint::Pt anchor;
    paint::Rect want;
  };
  const Case cases[] = {
      {std::nullopt, {50, 50}, {44.5f, 44.5f, 55.5f, 55.5f}},
      {paint::Rect{0, 2, 10, 30}, {}, {0, 9, 10, 30}},   // shortened from the top
      {paint::Rect{0, 2, 10, 17}, {}, {0, 2, 10, 17}},   // would be under 9 tall: kept
      {std::nullopt, {20, 8}, {14.5f, 2.5f, 25.5f, 13.5f}},
  };
  for (const Case& c : cases) EXPECT_EQ(handle_rect(c.hit, c.anchor, 0.0f), c.want);
}

// The view's start moves by span × 0.9 × seconds: a span of 0.5 over 0.05 s adds 0.0225. Time is
// capped at 0.1 s, so even a one-second frame adds just 0.045, and the result is held between 0
// and 1 − span.
TEST(BodyRegion, EdgeScrolling) {
  const paint::Rect band{0, 0, 100, 20};
  EXPECT_FLOAT_EQ(*edge_scroll(0.2f, 0.5f, band, 130, 0.05f), 0.2f + 0.5f * 0.9f * 0.05f);
  EXPECT_FLOAT_EQ(*edge_scroll(0.2f, 0.5f, band, 130, 1.0f), 0.2f + 0.5f * 0.9f * 0.1f) << "at most 0.1 s a frame";
  // 0.49 + 0.045 would reach 0.535, past the last start that still fills the view.
  EXPECT_FLOAT_EQ(*edge_scroll(0.49f, 0.5f, band, 130, 0.1f), 0.5f) << "never past 1 − span";
  EXPECT_FLOAT_EQ(*edge_scroll(0.01f, 0.5f, band, -5, 0.1f), 0.0f);
  EXPECT_EQ(edge_scroll(0.0f, 1.0f, band, 130, 0.1f), std::nullopt) << "the whole sample in view";
  EXPECT_EQ(edge_scroll(0.2f, 0.5f, band, 50, 0.1f), std::nullopt) << "inside the band";
}

TEST(BodyRegion, AStepFieldSeedsANoteNameOrANumber) {
  NodeRecord node;
  node.arrays.push_back({ControlId{2}, "pitch", {0.0f, 0.25f, 0.26f}});
  using body::steps::Lane;
  EXPECT_EQ(step_edit_at(node, Lane::Pitch, NodeId{}, ControlId{2}, 1).text, "C5");
  EXPECT_EQ(step_edit_at(node, Lane::Pitch, NodeId{}, ControlId{2}, 2).text, "0.26");
  EXPECT_EQ(step_edit_at(node, Lane::Value, NodeId{}, ControlId{2}, 1).text, "0.25");
  // Index 7 lies past the three stored steps, yet the entry keeps it as its target.
  const OpenEntry missing = step_edit_at(node, Lane::Pitch, NodeId{}, ControlId{2}, 7);
  EXPECT_EQ(missing.text, "A4") << "a missing step reads 0";
  EXPECT_EQ(missing.target, (Target{Target::ArrayStep{ControlId{2}, 7}}));
  EXPECT_TRUE(missing.focus_request);
}

// The toolkit as the body sees it: each handle's scripted response by its text, the field's
// outcome, every rectangle asked for.
struct FakeWidgets final : block::Widgets {
  // Keyed by the handle's debug text. A handle without an entry gets a default item, which stands
  // for no interaction.
  std::map<std::string, block::HandleItem> script;
  // Grows from frame to frame because nothing clears it, so a count of handles is exact only after
  // a single frame.
  std::vector<std::pair<std::string, paint::Rect>> handles;
  FieldOutcome outcome = FieldOutcome::Editing;
  std::optional<paint::Rect> field_rect;
  block::HandleItem body_handle(std::string_view id, const paint::Rect& rect, bool) override {
    handles.emplace_back(std::string(id), rect);
    const auto it = script.find(std::string(id));
    return it == script.end() ? block::HandleItem{} : it->second;
  }
  FieldOutcome field(const paint::Rect& rect, OpenEntry&) override {
    field_rect = rect;
    return outcome;
  }
  float frame_seconds() override { return 1.0f / 60; }
};

// Drives the body functions without a real toolkit: a test scripts the handles, calls frame(),
// then reads what was collected, painted or left in the field. The block on test is a pitch
// sequencer, made before the other members so that they can refer to it.
struct Region : test::Values {
  NodeId seq = block(kRootId, "pitch_steps", "melody");
  ControlId lane{2};
  FakeWidgets widgets;
  paint::RecordingPainter painter;
  FrameInput input;
  std::vector<NodeId> blocks;
  Gathered gathered;
  std::vector<Rect> obstacles;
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
  } surface;
  // Built from members declared above it. Members are initialised in declaration order, so moving
  // this line up would use them before they exist.
  FrameView view{surface, input, Rect{0, 0, 800, 600}, Detail{}, blocks, gathered, std::nullopt, obstacles};
  // The plate's top is at 0, which puts the lowest allowed top of a shortened handle at 9.
  block::Plate plate{{0, 0, 180, 120}, {0, 20, 180, 90}, {}, {}, false};
  block::BlockTables tables;
  // Kept outside frame() so that a field opened in one frame is still open in the next.
  std::optional<OpenEntry> field;

  // Four steps, reading A4, C5, D#5 and A4; the tests below rely on both the count and the values.
  Region() { ok(cmd::SetArray{ParamRef{seq, lane}, {0.0f, 0.25f, 0.5f, 0.0f}}); }

  Facts facts() const {
    Facts f;
    f.node = seq;
    f.record = doc().node(seq);
    f.spec = e->registry->get("pitch_steps");
    f.content.arrays = e->registry->arrays("pitch_steps");
    f.body = &body::steps::steps_body;
    f.colour = paint::Color32::rgb(0x3fcbb4);
    return f;
  }
  // Facts, response and collection are made afresh, so a result tells of this frame alone and the
  // record is looked up again after a document change. The region runs before the fields, so a
  // field opened by a double-click goes through body_fields in the same frame.
  Collected frame() {
    const Facts f = facts();
    Response r;
    Collected c;
    block::BlockCx cx{*e, view, painter, f, r, widgets, c, plate, field, tables};
    body_region(cx);
    body_fields(cx);
    return c;
  }
  // Must match the text the body passes to body_handle, or the scripted response is never found.
  // Indices count from 0, while hints and warnings count from 1.
  static std::string step(size_t i) { return HandleId::step(ControlId{2}, i).debug(); }
};

TEST_F(Region, HintsRingsAndGrabs) {
  // Step index 2 holds 0.5, six semitones above A4, hence "step 3" and D#5 in the hint.
  widgets.script[step(2)] = {.hovered = true, .drag_started = true, .dragged = true, .pointer = paint::Pt{100, 40},
                             .alt = true};
  const Collected c = frame();
  EXPECT_EQ(widgets.handles.size(), 5u) << "four steps and the length grip";
  EXPECT_GE(widgets.handles[0].second.y0, 9.0f);
  EXPECT_EQ(e->hover_text,
            "melody \u00b7 step 3 \u00b7 D#5 \u2014 drag to set, double-click to type, \u2325drag draws a ramp "
            "across the lane");
  bool ring = false;
  for (const Shape& s : painter.of(Shape::Kind::CircleStroked))
    if (s.radius == 5.9f && s.stroke.width == 1.5f) ring = true;
  EXPECT_TRUE(ring);
  ASSERT_TRUE(c.grab);
  EXPECT_EQ(c.grab->handle, HandleId::step(lane, 2));
  EXPECT_EQ(c.grab->at, (paint::Pt{100, 40}));
  EXPECT_TRUE(c.grab->alt);
  EXPECT_EQ(c.select_click, false);
  ASSERT_TRUE(c.drag_edit);
  EXPECT_EQ(c.drag_edit->tag(), 1) << "no press in flight yet: the step is set";
}

// While the editor holds a drag for step 1, a drag reported by step 3 yields no edit. Once step 1
// itself reports one, the edit goes to the step below the pointer, not the one grabbed: x = 150 of
// 180 lies in the last quarter, index 3.
TEST_F(Region, OnlyTheGrabbedHandleDragsWhileADragLives) {
  BodyDrag drag;
  drag.handle = HandleId::step(lane, 1);
  drag.block = seq;
  e->body_drag = drag;
  widgets.script[step(3)] = {.dragged = true, .pointer = paint::Pt{150, 30}};
  EXPECT_FALSE(frame().drag_edit);
  widgets.script[step(1)] = {.dragged = true, .pointer = paint::Pt{150, 30}};
  const Collected c = frame();
  ASSERT_TRUE(c.drag_edit);
  EXPECT_EQ(std::get<BodyEdit::SetStep>(c.drag_edit->what).index, 3u) << "the step under the pointer";
}

// The handle reports a drag, its end and a double-click in one frame. The double-click wins: the
// field opens, the click's own change is marked for undoing, and neither a drag edit nor a release
// is collected.
TEST_F(Region, ADoubleClickOpensTheStepsFieldAndDropsTheDrag) {
  widgets.script[step(1)] = {.hovered = true, .dragged = true, .drag_stopped = true, .double_clicked = true,
                             .pointer = paint::Pt{60, 40}};
  const Collected c = frame();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text, "C5");
  EXPECT_EQ(field->target, (Target{Target::ArrayStep{lane, 1}}));
  ASSERT_TRUE(c.undo_click);
  EXPECT_EQ(c.undo_click->index, 1u);
  EXPECT_TRUE(c.double_click_field);
  EXPECT_FALSE(c.drag_edit);
  EXPECT_FALSE(c.drag_released);
}

TEST_F(Region, TheStepFieldCommitsTabsAndRefuses) {
  field = step_edit_at(*doc().node(seq), body::steps::Lane::Pitch, seq, lane, 3);
  field->text = "C5";
  widgets.outcome = FieldOutcome::CommitTab;
  Collected c = frame();
  ASSERT_TRUE(c.cell_set);
  EXPECT_EQ(c.cell_set->index, 3u);
  // The name is turned back into octaves: three semitones over twelve.
  EXPECT_NEAR(c.cell_set->value, 0.25f, 1e-5);
  ASSERT_TRUE(field) << "Tab on the last step opens step 0";
  EXPECT_EQ(field->target, (Target{Target::ArrayStep{lane, 0}}));
  EXPECT_EQ(field->text, "A4");
  ASSERT_TRUE(widgets.field_rect);
  EXPECT_EQ(widgets.field_rect->width(), 46.0f);

  // Empties the outbox first, so that the loop below sees just the events of the refused commit.
  e->take_outbox();
  field->text = "loud";
  widgets.outcome = FieldOutcome::Commit;
  c = frame();
  EXPECT_FALSE(c.cell_set);
  EXPECT_TRUE(field) << "a refusal keeps the field open";
  bool warned = false;
  for (const EditorEvent& event : e->take_outbox())
    if (const auto* w = event.get<EditorEvent::StatusWarning>()) warned = w->text.rfind("pitch step 1: ", 0) == 0;
  EXPECT_TRUE(warned);

  field->target = Target{Target::ArrayStep{ControlId{40}, 0}};
  frame();
  EXPECT_FALSE(field) << "a vanished declaration closes the field";
}

// A filter's body reads its response from the editor's cache: computed once, then found while its
// knobs stay; a display body is lent the block's folded readings.
TEST_F(Region, BodiesAreLentTheResponseCacheAndTheDisplayReadings) {
  const NodeId filter = block(kRootId, "one_pole", "lp");
  Facts f;
  f.node = filter;
  f.record = doc().node(filter);
  f.spec = e->registry->get("one_pole");
  f.body = &body::freq::freq_body;
  // The frame counter is advanced by hand, as two separate frames would do. The first pass misses
  // and computes; the second must find the same entry.
  for (int i = 0; i < 2; ++i) {
    ++e->responses.frame;
    Response r;
    Collected c;
    block::BlockCx cx{*e, view, painter, f, r, widgets, c, plate, field, tables};
    body_region(cx);
  }
  EXPECT_EQ(e->responses.misses, 1u);
  EXPECT_EQ(e->responses.hits, 1u);

  const NodeId vu = block(kRootId, "vu", "meter");
  f.node = vu;
  f.record = doc().node(vu);
  f.spec = e->registry->get("vu");
  f.body = &body::display::vu_body;
  // Clears the painter before each run, so the count covers one drawing and the two runs can be
  // compared.
  const auto shapes = [&] {
    painter.shapes.clear();
    Response r;
    Collected c;
    block::BlockCx cx{*e, view, painter, f, r, widgets, c, plate, field, tables};
    body_region(cx);
    return painter.shapes.size();
  };
  // Drawn before any reading has been absorbed: the baseline for the comparison below.
  const size_t empty = shapes();
  telemetry::DisplayFrame levels = telemetry::DisplayFrame::of(telemetry::DisplayKind::Levels);
  levels.content.levels.left = {0.5f, 0.25f};
  levels.content.levels.right = {0.5f, 0.25f};
  levels.content.levels.valid = 1;
  e->displays[vu].absorb(levels);
  EXPECT_GT(shapes(), empty) << "the meters show the levels";
}

TEST_F(Region, TheBandsAreKeptAndAnOpaqueBodyGetsItsBackdrop) {
  frame();
  EXPECT_TRUE(gathered.axis_bands.empty()) << "the steps body has no axis band";
  EXPECT_TRUE(painter.of(Shape::Kind::RectFilled).size() > 0);
}

}  // namespace
}  // namespace vesk::editor::canvas::typed
