// The notes body and its pure edits: `with_note`, `sounding_only`, `with_point` and `with_expr`
// as tables; the piano roll's pitch range, wrapped notes, bar lines and colours; the drags, the
// picker, the double-click edits and the hints.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vesk_view/body/steps.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::steps {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

constexpr Color32 kInk = Color32::rgb(0x3fcbb4);
constexpr uint16_t kLane = 1;
constexpr uint16_t kBars = 5;

// An unset velocity is kept apart from a stored one; the body draws and describes it as 0.8.
NoteEvent note(float at, float len, float pitch, std::optional<float> velocity = std::nullopt) {
  NoteEvent n;
  n.at = at, n.len = len, n.pitch = pitch, n.velocity = velocity;
  return n;
}

NoteLane lane_of(std::vector<NoteEvent> notes, uint32_t resolution = 16, Positions positions = Positions::Metrical) {
  NoteLane l;
  l.resolution = resolution;
  l.positions = positions;
  l.notes = std::move(notes);
  return l;
}

// A note-lane kind with a "bars" knob; the body 160 × 71, so the notes area is 160 × 47 and a
// tick of 16 is 10 points wide with bars 8 wide.
struct Rig {
  std::vector<PortSpec> ports;
  std::vector<ArraySpec> arrays;
  ModuleSpec spec;
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  // The 24 points below the notes area are the expression row, whose field runs from x 34 to 160
  // and from y 47 to 71.
  Rect rect{0, 0, 160, 71};
  std::optional<Pt> press;
  std::optional<std::pair<float, float>> press_pitch;
  std::optional<ExprPick> pick;
  bool line = false;

  Rig() {
    PortSpec bars;
    bars.name = "bars";
    KnobSpec k;
    k.name = "bars", k.control = kBars, k.default_value = 1, k.min = 1, k.max = 64;
    bars.knob = k;
    ports.push_back(bars);
    ArraySpec a;
    a.name = "notes", a.control = kLane, a.kind = ArrayKind::Notes, a.default_resolution = 16, a.min_len = 1;
    a.max_len = 64, a.min = -5, a.max = 5;
    arrays.push_back(a);
  }
  // Takes the rig's fields as they are now, so call it again after changing one.
  Cx cx() {
    spec.ports = ports;
    BlockContent content;
    content.arrays = arrays;
    Cx c{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .content = content, .ink = kInk,
         .press = press, .press_pitch = press_pitch, .line = line};
    c.expr_pick = pick;
    return c;
  }
  // Replaces the stored lanes instead of adding one, so note indices refer to the lane stored
  // last.
  void store(NoteLane l) { node.notes = {{ControlId{kLane}, "notes", std::move(l)}}; }
  void bars_knob(float v) { node.params = {{ControlId{kBars}, "bars", v}}; }
  // Appends a port entry on each call, so use it once per rig. The body goes by the fraction of
  // the value: 1.25 is a quarter of the way round the cycle.
  void phase(float u) {
    const PortId id{7, 1};
    node.ports.entries.push_back({id, "phase", PortDir::Output});
    shell::PortLive l;
    l.last = u;
    live[id] = l;
  }
  // Draws the whole body afresh and returns one kind of shape. The full frame stays in painter, so
  // a test can ask painter.of() for other kinds without drawing again.
  std::vector<Shape> drawn(Shape::Kind kind) {
    painter.shapes.clear();
    notes_body.draw(cx());
    return painter.of(kind);
  }
};

const ControlId kControl{kLane};

// ---- Pure edits ----

TEST(WithNote, RoundsWrapsAndClampsOnATickLane) {
  NoteEvent expressive = note(2, 2, 0, 0.3f);
  expressive.expr = std::vector<ExprLane>{{ExprDest::Timbre, {Point::plain(0, 0.5f)}, std::nullopt}};
  const NoteLane base = lane_of({expressive});
  struct Case {
    NoteEdit edit;
    NoteEvent want;  // the edited or appended note
  };
  // Start and length round to ticks, 3.4 to 3 and 1.6 to 2. The edit has no velocity, so 0.3
  // stays, and the timbre lane comes along untouched.
  NoteEvent kept = expressive;
  kept.at = 3, kept.len = 2, kept.pitch = 0.25f;
  NoteEvent loud = kept;
  loud.velocity = 1.0f;
  // On 16 ticks a start of 17 wraps to 1 and −1 wraps to 15. Length −3 becomes 0 and the silent
  // note is still stored; sounding_only is what drops such notes. Velocities 1.5 and −0.2 clamp to
  // 1 and 0. Index 5 is past the end of a lane of one, so it appends.
  const Case cases[] = {
      {{0, std::nullopt, 3.4f, 1.6f, 0.25f}, kept},
      {{0, 1.5f, 3.0f, 2.0f, 0.25f}, loud},
      {{std::nullopt, std::nullopt, 17.0f, 1.0f, 0.0f}, note(1, 1, 0)},
      {{std::nullopt, -0.2f, -1.0f, -3.0f, 0.0f}, note(15, 0, 0, 0.0f)},
      {{5, std::nullopt, 4.0f, 1.0f, 0.0f}, note(4, 1, 0)},
  };
  for (const Case& c : cases) {
    const NoteLane out = with_note(base, c.edit);
    EXPECT_EQ(out.resolution, 16u);
    EXPECT_EQ(out.positions, Positions::Metrical);
    const bool appends = !c.edit.note || *c.edit.note >= base.notes.size();
    ASSERT_EQ(out.notes.size(), appends ? 2u : 1u);
    EXPECT_EQ(out.notes.back(), c.want) << c.edit.at;
    if (appends) EXPECT_EQ(out.notes.front(), expressive);
  }
}

TEST(WithNote, AFreeLaneKeepsFractionsAndWrapsIntoOne) {
  const NoteLane out = with_note(lane_of({}, 0, Positions::Free), {std::nullopt, std::nullopt, 1.25f, 0.3f, 0.0f});
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_FLOAT_EQ(out.notes[0].at, 0.25f);
  EXPECT_FLOAT_EQ(out.notes[0].len, 0.3f);
  EXPECT_EQ(out.positions, Positions::Free);
}

// The note of length 0 and the one whose start is NaN go, and the others keep their order. A
// resolution of 32 differs from the default of lane_of, so it shows that the lane's settings are
// carried over.
TEST(SoundingOnly, DropsSilentNotesKeepingTheLane) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const NoteLane in = lane_of({note(0, 1, 0), note(1, 0, 0), note(nan, 1, 0), note(2, 2, 0.5f)}, 32, Positions::Metrical);
  const NoteLane out = sounding_only(in);
  EXPECT_EQ(out.resolution, 32u);
  EXPECT_EQ(out.positions, Positions::Metrical);
  EXPECT_EQ(out.notes, (std::vector<NoteEvent>{note(0, 1, 0), note(2, 2, 0.5f)}));
}

// Moving a point onto or past a neighbour removes it. A point that stays between its neighbours is
// held at least 0.0001 away from them, so 0.20005 becomes 0.2001. The first and last points have
// no neighbour on one side and stop at 0 and 1 there.
TEST(WithPoint, MovesAddsAndRemovesByTheBreakpointRule) {
  // The middle point has a curve of its own, which tells an edited or replaced point, which keeps
  // it, from an inserted one, which is plain.
  const std::vector<Point> three{Point::plain(0.2f, 0), Point::curved(0.5f, 0.5f, Curve::Exp), Point::plain(0.8f, 1)};
  struct Case {
    const char* what;
    std::optional<size_t> index;
    float t, value;
    std::vector<Point> want;
  };
  const Case cases[] = {
      {"onto the left neighbour", 1, 0.2f, 0.9f, {three[0], three[2]}},
      {"past the right neighbour", 1, 0.95f, 0.9f, {three[0], three[2]}},
      {"just inside the left", 1, 0.20005f, 0.9f,
       {three[0], Point::curved(0.2001f, 0.9f, Curve::Exp), three[2]}},
      {"the first towards 0", 0, -0.5f, 0.1f, {Point::plain(0.0f, 0.1f), three[1], three[2]}},
      {"the last towards 1", 2, 3.0f, 0.1f, {three[0], three[1], Point::plain(1.0f, 0.1f)}},
      {"an add within 0.0001 replaces", std::nullopt, 0.49995f, 0.3f,
       {three[0], Point::curved(0.49995f, 0.3f, Curve::Exp), three[2]}},
      {"an add inserts in order", std::nullopt, 0.6f, 0.3f, {three[0], three[1], Point::plain(0.6f, 0.3f), three[2]}},
      {"an add appends past the end", std::nullopt, 0.9f, 0.3f, {three[0], three[1], three[2], Point::plain(0.9f, 0.3f)}},
      {"an index past the end", 7, 0.5f, 0.3f, three},
  };
  // with_point edits in place, so each case needs a new copy. Times get a tolerance because a
  // limit such as 0.2 + 0.0001 is computed; values and curves must match exactly.
  for (const Case& c : cases) {
    std::vector<Point> points = three;
    with_point(points, c.index, c.t, c.value);
    ASSERT_EQ(points.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(points[i].t, c.want[i].t, 1e-6) << c.what << " " << i;
      EXPECT_EQ(points[i].value, c.want[i].value) << c.what << " " << i;
      EXPECT_EQ(points[i].curve, c.want[i].curve) << c.what << " " << i;
    }
  }
}

// An ExprEdit reads point, note, t, value, destination. Without a point index it adds a point, and
// creates the destination's lane if the note has none. The same −3 stops at −1 for tuning and at 0
// for pressure.
TEST(WithExpr, CreatesClampsRemovesAndLeavesNoEmptyExpression) {
  const NoteLane plain = lane_of({note(0, 4, 0)});
  const NoteLane tuned = with_expr(plain, {std::nullopt, 0, 0.5f, -3.0f, ExprDest::Tuning});
  ASSERT_TRUE(tuned.notes[0].expr);
  ASSERT_EQ(tuned.notes[0].expr->size(), 1u);
  EXPECT_EQ((*tuned.notes[0].expr)[0].dest, ExprDest::Tuning);
  EXPECT_EQ((*tuned.notes[0].expr)[0].points, (std::vector<Point>{Point::plain(0.5f, -1.0f)})) << "tuning holds −1";
  const NoteLane pressed = with_expr(plain, {std::nullopt, 0, 2.0f, -3.0f, ExprDest::Pressure});
  EXPECT_EQ((*pressed.notes[0].expr)[0].points, (std::vector<Point>{Point::plain(1.0f, 0.0f)})) << "t and value clamped";

  // Two points, the second moved onto the first: one left.
  const NoteLane two = with_expr(tuned, {std::nullopt, 0, 0.8f, 0.0f, ExprDest::Tuning});
  // The dragged point is the one removed: the value left at 0.5 is −1, not the 0 that was being
  // moved there.
  const NoteLane one = with_expr(two, {1, 0, 0.5f, 0.0f, ExprDest::Tuning});
  EXPECT_EQ((*one.notes[0].expr)[0].points, (std::vector<Point>{Point::plain(0.5f, -1.0f)}));

  // A lane left without points goes, and the note then has no expression at all: byte-equal to a
  // note never touched, not an empty list.
  EXPECT_EQ(with_expr(plain, {0, 0, 0.5f, 0.5f, ExprDest::Volume}), plain) << "a move on a lane the note lacks";
  // The lane has no point 0, so there is nothing to move, yet the empty lane is still cleared away
  // and, being the only one, takes the expression with it.
  NoteLane hollow = plain;
  hollow.notes[0].expr = std::vector<ExprLane>{{ExprDest::Volume, {}, std::nullopt}};
  EXPECT_EQ(with_expr(hollow, {0, 0, 0.5f, 0.5f, ExprDest::Volume}), plain) << "an emptied lane";
  NoteLane both = tuned;
  both.notes[0].expr->push_back({ExprDest::Pan, {}, std::nullopt});
  EXPECT_EQ(with_expr(both, {0, 0, 0.5f, 0.5f, ExprDest::Pan}), tuned) << "the other lane stays";

  EXPECT_EQ(with_expr(plain, {std::nullopt, 3, 0.5f, 0.5f, ExprDest::Pan}), plain) << "a note past the end";
}

// ---- Layout and drawing ----

TEST(NotesBody, PitchRangeFromTheSoundingNotesAndThePress) {
  // Pitch counts octaves from A4 at 0, so C5 is 3/12 = 0.25, C4 is −0.75 and C3 is −1.75. The
  // range runs from C to C, and a lone A4 needs a single octave.
  Rig r;
  EXPECT_EQ(notes_body.height({}), 71.0f);
  r.store(lane_of({}));
  EXPECT_EQ(notes_body.pitch_window(r.cx()), (std::pair{-1.75f, 0.25f})) << "C3 to C5";
  r.store(lane_of({note(0, 1, 0)}));
  EXPECT_EQ(notes_body.pitch_window(r.cx()), (std::pair{-0.75f, 0.25f})) << "C4 to C5";
  // The note alone would give C4 to C5, but while press is set the wider range counts. press_pitch
  // is not cleared with press further down, and is then ignored.
  r.press = Pt{5, 5};
  r.press_pitch = std::pair{-1.75f, 1.25f};
  EXPECT_EQ(notes_body.pitch_window(r.cx()), (std::pair{-1.75f, 1.25f})) << "widened while pressed";
  r.press.reset();
  r.store(lane_of({note(0, 1, 0), note(1, 0, 3.0f)}));
  EXPECT_EQ(notes_body.pitch_window(r.cx()), (std::pair{-0.75f, 0.25f})) << "a silent note counts for nothing";
  // Without a note lane among the arrays there is no range, no handle and no fill, although the
  // node still stores notes.
  r.arrays.clear();
  EXPECT_FALSE(notes_body.pitch_window(r.cx()));
  EXPECT_TRUE(notes_body.handles(r.cx()).empty());
  EXPECT_TRUE(r.drawn(Shape::Kind::RectFilled).empty());
}

// The note sounds on ticks 15, 0, 1 and 2. Its first part is one tick of 10 points less a gap of
// 2, and the end handle starts 4 points before that part's right edge, not where the wrapped rest
// ends. The rest covers three ticks, 30 less 2.
TEST(NotesBody, AWrappedNoteIsGrabbedOnItsFirstPartAndDrawnOnBoth) {
  Rig r;
  r.store(lane_of({note(15, 4, 0)}));
  const Cx cx = r.cx();
  const std::optional<Rect> grab = notes_body.hit(cx, HandleId::note(kControl, 0));
  ASSERT_TRUE(grab);
  EXPECT_FLOAT_EQ(grab->x0, 150.0f);
  EXPECT_FLOAT_EQ(grab->x1, 158.0f);
  const std::optional<Rect> end = notes_body.hit(cx, HandleId::note_end(kControl, 0));
  EXPECT_FLOAT_EQ(end->x0, 154.0f);
  // Bars 3 tall around the pitch height: the rest of the note from tick 0 to the end of tick 2.
  std::vector<Rect> bars;
  for (const Shape& s : r.drawn(Shape::Kind::RectFilled))
    if (s.points[1].y - s.points[0].y == 3.0f) bars.push_back({s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y});
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_FLOAT_EQ(bars[0].x0, 150.0f);
  EXPECT_FLOAT_EQ(bars[0].x1, 158.0f);
  EXPECT_FLOAT_EQ(bars[1].x0, 0.0f);
  EXPECT_FLOAT_EQ(bars[1].x1, 28.0f);
}

// Lines fall between bars, not on the outer edges: 160 points in 4 bars give 40, 80 and 120. At
// width 12 a bar is 3 points wide, so of the lines at 3, 6 and 9 just the one at 6 is left.
TEST(NotesBody, BarLinesOnlyWhereTheBarsDivideTheCycle) {
  const auto lines_at = [](float width, float bars) {
    Rig r;
    r.rect = {0, 0, width, 71};
    r.store(lane_of({}));
    r.bars_knob(bars);
    const Color32 bar_line = Color32::rgb(0xe8ecef).times(0.14f);
    std::vector<float> xs;
    for (const Shape& s : r.drawn(Shape::Kind::Line))
      if (s.stroke.colour == bar_line && s.points[0].x == s.points[1].x) xs.push_back(s.points[0].x);
    return xs;
  };
  EXPECT_EQ(lines_at(160, 3), std::vector<float>{}) << "3 does not divide 16";
  EXPECT_EQ(lines_at(160, 4), (std::vector<float>{40, 80, 120}));
  EXPECT_EQ(lines_at(12, 4), (std::vector<float>{6})) << "bars under 4 points: every second line";
  EXPECT_EQ(lines_at(160, 1), std::vector<float>{});
}

// A note's fill is the ink at 0.75, scaled by 0.55 + 0.45 × velocity: 0.775 for a velocity of 0.5,
// and 0.91 for an unset one, which counts as 0.8.
TEST(NotesBody, ColoursTheFieldAndTheLabels) {
  Rig r;
  r.store(lane_of({note(0, 2, 0, 0.5f), note(4, 2, 0)}));
  const std::vector<Shape> fills = r.drawn(Shape::Kind::RectFilled);
  const Color32 quiet = kInk.times(0.75f).times(0.55f + 0.45f * 0.5f);
  const Color32 plain = kInk.times(0.75f).times(0.55f + 0.45f * 0.8f);
  size_t notes = 0;
  for (const Shape& s : fills) notes += s.fill == quiet || s.fill == plain;
  EXPECT_EQ(notes, 2u);
  // back() works because the expression field is the last fill drawn, after the notes.
  EXPECT_EQ(fills.back().fill, Color32::stored(0x0e, 0x10, 0x12, 0x80)) << "the expression field";
  EXPECT_FLOAT_EQ(fills.back().points[0].x, 34.0f);
  EXPECT_FLOAT_EQ(fills.back().points[0].y, 47.0f);
  const std::vector<Shape> texts = r.painter.of(Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "prs");

  const std::pair<ExprDest, std::string> labels[] = {
      {ExprDest::Pressure, "prs"}, {ExprDest::Timbre, "tmb"}, {ExprDest::Tuning, "tun"},
      {ExprDest::Pan, "pan"},      {ExprDest::Volume, "vol"}};
  // Tuning reaches below 0, down to −1, and its 0 lies at y 59, halfway between 47 and 71. The
  // other four destinations get no line there.
  for (const auto& [dest, label] : labels) {
    r.pick = ExprPick{1, dest};
    r.drawn(Shape::Kind::Text);
    EXPECT_EQ(r.painter.of(Shape::Kind::Text).at(0).text, label);
    bool centre = false;
    for (const Shape& s : r.painter.of(Shape::Kind::Line))
      centre = centre || (s.stroke.colour == Color32::rgb(0x2d3238) && s.points[0].y == 59.0f);
    EXPECT_EQ(centre, dest == ExprDest::Tuning) << label;
  }
}

// A quarter of 16 ticks is tick 4, at x 40, and the note covers ticks 3 and 4. The lit colour is
// still scaled by the velocity factor, 0.91 for an unset velocity.
TEST(NotesBody, ThePlayingTickIsLitAndItsNoteWhite) {
  Rig r;
  r.store(lane_of({note(3, 2, 0)}));
  r.phase(1.25f);  // tick 4 of 16, inside the note
  bool lit = false, column = false;
  for (const Shape& s : r.drawn(Shape::Kind::RectFilled)) {
    lit = lit || s.fill == Color32::rgb(0xf4f6f8).times(0.91f);
    column = column || (s.fill == Color32::rgb(0xf4f6f8).times(0.1f) && s.points[0].x == 40.0f);
  }
  EXPECT_TRUE(lit);
  EXPECT_TRUE(column);
}

// A start that is not a number and a length that is infinite, zero or negative all make a note
// silent. Handles, hits, hints, drawing and the picker have to agree on this, or a note that is
// not drawn could still be grabbed.
TEST(NotesBody, NotesThatDoNotSoundAreNeverDrawnGrabbedOrHinted) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  Rig r;
  r.store(lane_of({note(nan, 2, 0), note(0, inf, 0), note(1, 0, 0), note(2, -1, 0)}));
  const Cx cx = r.cx();
  EXPECT_EQ(notes_body.handles(cx).size(), 3u) << "the three fields only";
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(notes_body.hit(cx, HandleId::note(kControl, i))) << i;
    EXPECT_FALSE(notes_body.hint(cx, HandleId::note(kControl, i))) << i;
  }
  EXPECT_EQ(r.drawn(Shape::Kind::RectFilled).size(), 1u) << "the expression field alone";
  EXPECT_TRUE(notes_body.click(r.cx(), HandleId::expr_pick(kControl)).none()) << "no sounding note to pick";
}

// ---- Drags, clicks and double-clicks ----

TEST(NotesBody, DragsMoveStretchAndSetVelocity) {
  Rig r;
  r.store(lane_of({note(2, 3, 0)}));
  // Pitch range C4..C5: y 47 is −0.75, y 0 is 0.25; y 23.5 is −0.25 (E♭4 … snapped).
  const auto edit = [&](HandleId id, Pt p) {
    const BodyEdit e = notes_body.drag(r.cx(), id, p);
    const auto* n = std::get_if<BodyEdit::EditNote>(&e.what);
    return n ? std::optional<NoteEdit>(n->edit) : std::nullopt;
  };
  // x 75 falls in tick 7, and y 23.5 is halfway up the range: −0.75 + 0.5 = −0.25. The length
  // stays as stored.
  const std::optional<NoteEdit> moved = edit(HandleId::note(kControl, 0), {75, 23.5f});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->note, 0u);
  EXPECT_EQ(moved->at, 7.0f);
  EXPECT_EQ(moved->len, 3.0f);
  EXPECT_FLOAT_EQ(moved->pitch, -3.0f / 12.0f);
  EXPECT_FALSE(moved->velocity);

  // The tick under the pointer is included: from 2 to 9 the length is 9 − 2 + 1 = 8. In the next
  // case tick 0 lies before the start, and the length stops at 0 instead of going negative.
  const std::optional<NoteEdit> longer = edit(HandleId::note_end(kControl, 0), {95, 10});
  EXPECT_EQ(longer->len, 8.0f) << "ends on tick 9";
  EXPECT_EQ(longer->at, 2.0f);
  const std::optional<NoteEdit> gone = edit(HandleId::note_end(kControl, 0), {5, 10});
  EXPECT_EQ(gone->len, 0.0f) << "before its start";

  r.line = true;
  // With line set, the height in the notes area gives the velocity, here a quarter of the way up.
  // x 140 would be tick 14, but it is ignored.
  const std::optional<NoteEdit> soft = edit(HandleId::note(kControl, 0), {140, 47.0f - 0.25f * 47.0f});
  EXPECT_FLOAT_EQ(*soft->velocity, 0.25f);
  EXPECT_EQ(soft->at, 2.0f) << "⌥ keeps the note where it is";
  r.line = false;

  EXPECT_FALSE(edit(HandleId::note(kControl, 4), {10, 10})) << "a note past the end";
}

// A small slip must not move a point: with the press at (40, 60), a pointer at (41, 61) is about
// 1.4 points away and gives no edit. At (97, 59) the value is (71 − 59) / 24 = 0.5.
TEST(NotesBody, ExpressionPointsMoveOnlyTwoPointsFromThePress) {
  Rig r;
  NoteEvent n = note(0, 4, 0);
  n.expr = std::vector<ExprLane>{{ExprDest::Pressure, {Point::plain(0, 0), Point::plain(1, 1)}, std::nullopt}};
  r.store(lane_of({n}));
  r.pick = ExprPick{0, ExprDest::Pressure};
  EXPECT_TRUE(notes_body.drag(r.cx(), HandleId::expr_point(kControl, 0), {40, 60}).none()) << "no press";
  r.press = Pt{40, 60};
  EXPECT_TRUE(notes_body.drag(r.cx(), HandleId::expr_point(kControl, 0), {41, 61}).none());
  const BodyEdit e = notes_body.drag(r.cx(), HandleId::expr_point(kControl, 0), {97, 59});
  const auto* x = std::get_if<BodyEdit::EditExpr>(&e.what);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->edit.point, 0u);
  EXPECT_FLOAT_EQ(x->edit.t, 0.5f);  // (97 − 34) / 126
  EXPECT_FLOAT_EQ(x->edit.value, 0.5f);
  EXPECT_EQ(x->edit.dest, ExprDest::Pressure);
}

// Note 0 has length 0, so with nothing picked the click goes to note 1, one step on from the
// default pressure. Once a note is picked it stays picked while the destination cycles, and five
// clicks lead back to pressure.
TEST(NotesBody, ThePickerCyclesFromTimbreOnTheFirstSoundingNote) {
  Rig r;
  r.store(lane_of({note(0, 0, 0), note(2, 1, 0), note(5, 1, 0)}));
  const auto pick = [&] {
    const BodyEdit e = notes_body.click(r.cx(), HandleId::expr_pick(kControl));
    return std::get<BodyEdit::PickExpr>(e.what);
  };
  EXPECT_EQ(pick(), (BodyEdit::PickExpr{kControl, 1, ExprDest::Timbre}));
  const ExprDest order[] = {ExprDest::Timbre, ExprDest::Tuning, ExprDest::Pan, ExprDest::Volume, ExprDest::Pressure};
  r.pick = ExprPick{2, ExprDest::Pressure};
  for (const ExprDest want : order) {
    const BodyEdit::PickExpr got = pick();
    EXPECT_EQ(got.note, 2u);
    EXPECT_EQ(got.dest, want);
    r.pick->dest = got.dest;
  }
}

TEST(NotesBody, DoubleClicksAddANoteOrAPointAwayFromWhatIsThere) {
  Rig r;
  r.store(lane_of({note(2, 3, 0)}));  // A4 at the top (y 0 … the range is C4..C5; A4 is y 11.75)
  const Cx cx = r.cx();
  // A4 lies 0.75 of the way up, at y 11.75, and x 35 is tick 3, inside the note. Six points lower,
  // y 17.75 is about −1.53 semitones, which rounds to −2.
  const float a4 = 47.0f - 0.75f * 47.0f;
  EXPECT_FALSE(note_at(cx, {35, a4 + 4.5f})) << "on the note";
  const auto added = note_at(cx, {35, a4 + 6.0f});
  ASSERT_TRUE(added);
  EXPECT_EQ(added->first, kControl);
  EXPECT_EQ(added->second, (NoteEdit{std::nullopt, std::nullopt, 3.0f, 1.0f, -2.0f / 12.0f}));
  EXPECT_FALSE(note_at(cx, {35, 60})) << "outside the notes area";

  EXPECT_FALSE(expr_point_at(cx, {80, 60})) << "nothing shown";
  NoteEvent n = note(2, 3, 0);
  n.expr = std::vector<ExprLane>{{ExprDest::Tuning, {Point::plain(0.5f, 0.0f)}, std::nullopt}};
  r.store(lane_of({n}));
  r.pick = ExprPick{0, ExprDest::Tuning};
  // A t of 0.5 is x 34 + 63 = 97 and a tuning of 0 is y 59, so the pointer is 3 points away. The
  // next call takes the field's lower left corner, which is t 0 and value −1.
  EXPECT_FALSE(expr_point_at(r.cx(), {97, 62})) << "within 4 points of the point at (97, 59)";
  const auto point = expr_point_at(r.cx(), {34, 71});
  ASSERT_TRUE(point);
  EXPECT_EQ(point->second, (ExprEdit{std::nullopt, 0, 0.0f, -1.0f, ExprDest::Tuning}));
}

// Whole strings are compared, so a change of wording has to be made here too. An unset velocity
// reads as 0.80, and with nothing picked the picker names pressure.
TEST(NotesBody, HintsReadExactly) {
  Rig r;
  r.store(lane_of({note(3, 2, 0)}));
  const Cx cx = r.cx();
  EXPECT_EQ(*notes_body.hint(cx, HandleId::note(kControl, 0)),
            "A4 at tick 3 \u00b7 2 tick(s) \u00b7 velocity 0.80 \u2014 drag to move, \u2325drag to set its velocity");
  EXPECT_EQ(*notes_body.hint(cx, HandleId::note_end(kControl, 0)),
            "drag to set the note's length; to nothing deletes it \u00b7 \u2325drag sets its velocity (0.80)");
  EXPECT_EQ(*notes_body.hint(cx, HandleId::expr_pick(kControl)), "pressure expression \u2014 click to cycle destination");
  EXPECT_EQ(*notes_body.hint(cx, HandleId::expr_field(kControl)), "grab a note to give this row a curve to draw");
  EXPECT_EQ(*notes_body.hint(cx, HandleId::note_field(kControl)), "double-click to add a note");
  EXPECT_FALSE(notes_body.hint(cx, HandleId::note(kControl, 1)));
  NoteEvent n = note(3, 2, 0);
  n.expr = std::vector<ExprLane>{{ExprDest::Timbre, {Point::plain(0.25f, 0.5f)}, std::nullopt}};
  r.store(lane_of({n}));
  // The expression hints follow the pick: without one the field asks for a note, and with one it
  // names the curve.
  r.pick = ExprPick{0, ExprDest::Timbre};
  EXPECT_EQ(*notes_body.hint(r.cx(), HandleId::expr_point(kControl, 0)),
            "timbre at 25% of the note \u00b7 0.50 \u2014 drag to move, onto its neighbour removes it, double-click to type");
  EXPECT_EQ(*notes_body.hint(r.cx(), HandleId::expr_field(kControl)), "timbre curve \u2014 double-click to add a point");
}

}  // namespace
}  // namespace vesk::editor::body::steps
