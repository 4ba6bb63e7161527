// The knob face: positions through the tapers, the sweep's angles and sizes, the face at and away
// from its default, the modulation rings and tick, the figures and grab points of modulations,
// and the trim.

#include <gtest/gtest.h>

#include <cmath>

#include "vesk_view/controls/knob/face.hpp"
#include "vesk_view/controls/knob/trim.hpp"
#include "vesk_node/units.hpp"
#include "vesk_node/vocab.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::controls::knob {
namespace {

using paint::RecordingPainter;
using paint::Shape;
using K = Shape::Kind;

// The knob's own arc and the modulations have separate colours, so a check can tell whose arc it
// found.
const Color32 kInk = Color32::rgb(0x3fcbb4);
const Color32 kCable = Color32::rgb(0xe8be4a);

KnobSpec linear(float min, float max, float def) {
  KnobSpec k;
  k.min = min;
  k.max = max;
  k.default_value = def;
  return k;
}

// The range spans a ratio of 1000, about 9.97 octaves, which the octave case of the figures relies
// on.
KnobSpec log_knob() {
  KnobSpec k = linear(20, 20000, 1000);
  k.taper = Taper::Log;
  k.unit = Unit::Hz;
  return k;
}

// Depth is how far the modulation can move the knob, as a share of the whole travel; live is the
// part of that reach in effect now.
ModIn mod(float depth, float live, Color32 colour = kCable) { return {Edge{}, colour, depth, live}; }

// The tolerance is in points, far below a pixel, and takes up the rounding of sines and cosines.
void expect_near(Pt a, Pt b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

// The forward map of each taper, written out, against the landed map the knob uses.
TEST(KnobPosition, ForwardMapOfEachTaper) {
  struct Case {
    Taper taper;
    float knee, min, max, p, want;
  };
  // LogToZero has two parts: the first tenth of the travel is linear from 0 to the knee, the rest
  // logarithmic from the knee to the maximum. So 0.05 is half of the linear part and gives 5,
  // while 0.55 is (0.55 − 0.1) / 0.9 = 0.5 of the rest and gives 10 × √100 = 100.
  const Case cases[] = {
      {Taper::Linear, 0, -1, 1, 0.25f, -0.5f},
      {Taper::Log, 0, 20, 20000, 0.5f, 20.0f * std::exp2(std::log2(1000.0f) * 0.5f)},
      {Taper::Log, 0, 20, 20000, 1.0f, 20000},
      {Taper::Stepped, 0, 0, 7, 0.5f, 4},  // 3.5 rounds away from zero
      {Taper::Stepped, 0, -7, 0, 0.5f, -4},
      {Taper::LogToZero, 10, 0, 1000, 0.05f, 5},
      {Taper::LogToZero, 10, 0, 1000, 0.55f, 10.0f * std::exp2(std::log2(100.0f) * 0.5f)},
  };
  for (const Case& c : cases) {
    KnobSpec k = linear(c.min, c.max, c.min);
    k.taper = c.taper;
    k.taper_param = c.knee;
    SCOPED_TRACE(testing::Message() << taper_name(c.taper) << " p " << c.p);
    // The tolerance is relative for large values such as 20000, with a small fixed part so that
    // values near 0 can pass too.
    EXPECT_NEAR(taper_value(c.taper, c.knee, c.p, c.min, c.max), c.want, std::fabs(c.want) * 1e-4f + 1e-4f);
    EXPECT_NEAR(value_at(k, c.p), c.want, std::fabs(c.want) * 1e-4f + 1e-4f);
    // Stepped is left out because rounding can't be undone: 4 on a range of 0 to 7 lies at 0.571,
    // not at the 0.5 it came from.
    if (c.taper != Taper::Stepped) EXPECT_NEAR(position(k, c.want), c.p, 1e-4f);
  }
}

TEST(KnobPosition, GeometricMiddleOfALogKnobIsStraightUp) {
  const KnobSpec k = log_knob();
  // The middle of the travel is the geometric mean of the ends: √(20 × 20000) ≈ 632.46.
  EXPECT_NEAR(position(k, 632.46f), 0.5f, 1e-4f);
  RecordingPainter p;
  paint_knob_face(p, {0, 0, 32, 32}, k, kInk, {}, 632.46f);
  const auto lines = p.of(K::Line);
  ASSERT_EQ(lines.size(), 1u);  // the pointer
  // Both ends of the pointer lie on the centre line x = 16, and the outer end has the smaller y,
  // which is up.
  EXPECT_NEAR(lines[0].points[0].x, 16, 1e-2f);
  EXPECT_NEAR(lines[0].points[1].x, 16, 1e-2f);
  EXPECT_LT(lines[0].points[1].y, lines[0].points[0].y);
}

TEST(KnobPosition, BadValuesAndEmptyRanges) {
  const KnobSpec k = linear(0, 1, 0.5f);
  // Infinity goes to 0 like NaN and is not clamped to the top, unlike the finite 5 below.
  EXPECT_EQ(position(k, NAN), 0.0f);
  EXPECT_EQ(position(k, INFINITY), 0.0f);
  EXPECT_EQ(position(k, 5), 1.0f);  // clamped into the range
  // Minimum and maximum are equal, so the position can't be found by dividing by the range. It is
  // 0, and any position gives the minimum back.
  const KnobSpec flat = linear(3, 3, 3);
  EXPECT_EQ(position(flat, 3), 0.0f);
  EXPECT_EQ(value_at(flat, 0.7f), 3.0f);
  EXPECT_EQ(value_at(k, NAN), 0.0f);
}

TEST(KnobSweep, AnglesAndSizes) {
  const Pt c{10, 10};
  const float r = 4;
  // The sweep runs from the lower left over the top to the lower right, 270° in all. With radius 4
  // the start is about (7.17, 12.83), where the larger y is lower on screen.
  expect_near(on_sweep(c, r, 0.0f), {10 - r * std::sqrt(0.5f), 10 + r * std::sqrt(0.5f)});
  expect_near(on_sweep(c, r, 0.5f), {10, 6});
  expect_near(on_sweep(c, r, 1.0f), {10 + r * std::sqrt(0.5f), 10 + r * std::sqrt(0.5f)});
  struct Case {
    float size, width;
  };
  // The widths change at 24 and 32, and the limit itself already belongs to the wider step.
  for (const Case& s : {Case{16, 2.0f}, Case{23.9f, 2.0f}, Case{24, 2.2f}, Case{31.9f, 2.2f}, Case{32, 2.6f}})
    EXPECT_EQ(arc_width(s.size), s.width) << s.size;
  const Geometry g = Geometry::of({0, 0, 40, 32});  // the smaller side
  // h is half the smaller side, and both radii are fractions of it. The centre is still that of
  // the whole rectangle, so a 40 by 32 box centres at (20, 16).
  EXPECT_FLOAT_EQ(g.h, 16);
  EXPECT_FLOAT_EQ(g.face_radius, 0.69f * 16);
  EXPECT_FLOAT_EQ(g.arc_radius, 0.95f * 16);
  EXPECT_FLOAT_EQ(g.arc_width, 2.6f);
  expect_near(g.centre, {20, 16});
}

// Face, track or arc, pointer: at the default, one step off, at a minimum that is not the default.
TEST(KnobFace, DefaultStepOffAndMinimum) {
  KnobSpec k = linear(0, 10, 5);
  k.taper = Taper::Stepped;
  struct Case {
    const char* name;
    float value;
    bool track, arc;
    Color32 pointer;
  };
  // At the default the full track is drawn and no arc. Away from it the arc takes the track's
  // place, from the start to the value: 6 of 10 ends at 0.6. At the minimum neither appears, since
  // the value is not the default and its arc has no length.
  const Case cases[] = {
      {"default", 5, true, false, kPointerRest},
      {"one step off", 6, false, true, kPointerLit},
      {"minimum", 0, false, false, kPointerLit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPainter p;
    paint_knob_face(p, {0, 0, 16, 16}, k, kInk, {}, c.value);
    ASSERT_FALSE(p.shapes.empty());
    EXPECT_EQ(p.shapes[0].kind, K::CircleFilled);
    EXPECT_EQ(p.shapes[0].fill, kFace);
    EXPECT_FLOAT_EQ(p.shapes[0].radius, 0.69f * 8);
    const auto arcs = p.of(K::Polyline);
    ASSERT_EQ(arcs.size(), (c.track || c.arc) ? 1u : 0u);
    if (!arcs.empty()) {
      // 20 steps for any span, so 21 points for the short arc and the full track alike.
      EXPECT_EQ(arcs[0].points.size(), 21u);
      EXPECT_EQ(arcs[0].stroke, (paint::Stroke{2.0f, c.track ? kTrack : kInk}));
      expect_near(arcs[0].points.front(), on_sweep({8, 8}, 0.95f * 8, 0));
      expect_near(arcs[0].points.back(), on_sweep({8, 8}, 0.95f * 8, c.track ? 1.0f : 0.6f));
    }
    const auto lines = p.of(K::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].stroke, (paint::Stroke{2.0f, c.pointer}));
    const float pos = position(k, c.value);
    // The pointer lies on the face, from 0.35 of h out to the face's edge at 0.69.
    expect_near(lines[0].points[0], on_sweep({8, 8}, 0.35f * 8, pos));
    expect_near(lines[0].points[1], on_sweep({8, 8}, 0.69f * 8, pos));
  }
}

TEST(KnobFace, NonFiniteValueDrawsAtTheStart) {
  // The minimum is 0.5, so drawing at the start can't be mistaken for treating NaN as the value 0.
  const KnobSpec k = linear(0.5f, 1, 0.75f);
  RecordingPainter p;
  paint_knob_face(p, {0, 0, 16, 16}, k, kInk, {}, NAN);
  // NaN is not equal to the default, so there is no track, and the arc from the start to the start
  // is empty.
  EXPECT_TRUE(p.of(K::Polyline).empty());
  const auto lines = p.of(K::Line);
  ASSERT_EQ(lines.size(), 1u);
  expect_near(lines[0].points[1], on_sweep({8, 8}, 0.69f * 8, 0));
}

// The tick at the modulated position only when the modulations move the knob now.
TEST(KnobFace, ModulatedTick) {
  const KnobSpec k = linear(0, 1, 0);
  struct Case {
    const char* name;
    std::vector<ModIn> mods;
    bool tick;
    float q;
  };
  // The tick stands at the knob's position plus the sum of depth × live, clamped to the sweep.
  // "moving" gives 0.25 + 0.5 × 0.5 + 0.2 × 1 = 0.7; "clamped" reaches 1.25 and stops at 1. A sum
  // of 0 draws no tick, even with modulations attached.
  const Case cases[] = {
      {"none", {}, false, 0},
      {"live at zero", {mod(0.5f, 0)}, false, 0},
      {"cancelling", {mod(0.5f, 1), mod(-0.5f, 1)}, false, 0},
      {"moving", {mod(0.5f, 0.5f), mod(0.2f, 1)}, true, 0.25f + 0.25f + 0.2f},
      {"clamped", {mod(1.0f, 1)}, true, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPainter p;
    paint_knob_face(p, {0, 0, 32, 32}, k, kInk, c.mods, 0.25f);
    const auto lines = p.of(K::Line);
    ASSERT_EQ(lines.size(), c.tick ? 2u : 1u);
    if (!c.tick) continue;
    // The tick is painted before the pointer, so with two lines it is the first.
    EXPECT_EQ(lines[0].stroke, (paint::Stroke{2.0f, kPointerLit}));
    expect_near(lines[0].points[0], on_sweep({16, 16}, 0.69f * 16, c.q));
    // The outer end is one point past the arc's outer edge: arc radius 15.2, half the arc width
    // 1.3, and 1 more.
    expect_near(lines[0].points[1], on_sweep({16, 16}, 0.95f * 16 + 1.3f + 1, c.q));
  }
}

TEST(KnobRings, ThreeModulationsOnA32PointKnob) {
  const Geometry g = Geometry::of({0, 0, 32, 32});
  const Rings r = rings_of(g, 3);
  EXPECT_NEAR(r.first, 19.3f, 1e-4f);
  // The space would allow a step of (26.04 − 19.3) / 2 = 3.37, but the step is 3 here. The width
  // is three quarters of it, which leaves a gap between the rings.
  EXPECT_NEAR(r.step, 3.0f, 1e-4f);
  EXPECT_NEAR(r.width, 2.25f, 1e-4f);
  const Rings one = rings_of(g, 1);
  EXPECT_NEAR(one.first, 19.3f, 1e-4f);
  // A single ring needs no step and takes the knob's own arc width.
  EXPECT_EQ(one.step, 0.0f);
  EXPECT_EQ(one.width, 2.6f);
  // Many rings crowd into the space left: the step shrinks, the width no thinner than 1.
  const Rings many = rings_of(g, 12);
  // The outermost ring may lie 15 beyond the face radius of 11.04, at 26.04. Twelve rings have 11
  // steps between them, about 0.61 each, so at a width of 1 they overlap.
  EXPECT_NEAR(many.step, (11.04f + 15 - 19.3f) / 11, 1e-4f);
  EXPECT_EQ(many.width, 1.0f);
}

// Each ring: the reach dim, the live span over it in full colour, both from the knob's position.
TEST(KnobRings, ReachAndLiveSpans) {
  const KnobSpec k = linear(0, 1, 0);
  const Geometry g = Geometry::of({0, 0, 32, 32});
  const Pt c = g.centre;
  RecordingPainter p;
  const ModIn mods[] = {mod(0.25f, 0.5f), mod(-0.2f, 1), mod(0.9f, 2)};
  paint_mod_rings(p, g, k, mods, 0.4f);
  const auto arcs = p.of(K::Polyline);
  ASSERT_EQ(arcs.size(), 6u);
  struct Span {
    float radius, from, to;
    Color32 colour;
  };
  // The knob is at 0.4. The first reaches 0.4 + 0.25 = 0.65 and is live for half of that, to
  // 0.525. A negative depth is given from its lower end, 0.4 − 0.2 = 0.2, up to the knob. The
  // third would reach 1.3 and ends at 1, and so does its live span, although live is 2.
  const Span want[] = {
      {19.3f, 0.4f, 0.65f, kCable.times(0.32f)}, {19.3f, 0.4f, 0.525f, kCable},
      {22.3f, 0.2f, 0.4f, kCable.times(0.32f)},  {22.3f, 0.2f, 0.4f, kCable},
      {25.3f, 0.4f, 1.0f, kCable.times(0.32f)},  {25.3f, 0.4f, 1.0f, kCable},  // reach clamped at the end
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(arcs[i].stroke, (paint::Stroke{2.25f, want[i].colour}));
    ASSERT_EQ(arcs[i].points.size(), 21u);
    expect_near(arcs[i].points.front(), on_sweep(c, want[i].radius, want[i].from));
    expect_near(arcs[i].points.back(), on_sweep(c, want[i].radius, want[i].to));
  }
  // times scales all four channels, alpha included: 232 → 74, 190 → 61, 74 → 24 and 255 → 82.
  EXPECT_EQ(kCable.times(0.32f), Color32::stored(74, 61, 24, 82));
}

TEST(KnobRings, NothingForEmptySpansOrTransparentCables) {
  const KnobSpec k = linear(0, 1, 0);
  const Geometry g = Geometry::of({0, 0, 16, 16});
  RecordingPainter p;
  // In order: no depth, so no reach; depth but nothing live; a colour that can't be seen; and a
  // depth that is not a number.
  const ModIn mods[] = {mod(0, 1), mod(0.5f, 0), mod(0.5f, 1, Color32{}), mod(NAN, 1)};
  paint_mod_rings(p, g, k, mods, 0.5f);
  ASSERT_EQ(p.shapes.size(), 1u);  // only the reach of the second; its live span is empty
  EXPECT_EQ(p.shapes[0].stroke.colour, kCable.times(0.32f));
}

// The size of the change is |v′ − value| with the depth's sign, in the unit's change format.
TEST(KnobFigure, SignedChangeOfTheValue) {
  struct Case {
    const char* name;
    KnobSpec knob;
    float value, depth, delta;
  };
  // Depth moves the position, not the value, and the move stops at the ends: from 0.75 a depth of
  // 0.5 changes the value by just 0.25. On the log knob 1 / log2(1000) of the travel is one
  // octave, so 1000 Hz becomes 2000 Hz, a change of 1000.
  const Case cases[] = {
      {"up", linear(0, 1, 0), 0.5f, 0.25f, 0.25f},
      {"down", linear(0, 1, 0), 0.5f, -0.25f, -0.25f},
      {"clamped at the top", linear(0, 1, 0), 0.75f, 0.5f, 0.25f},
      {"clamped at the bottom", linear(-1, 1, 0), -0.5f, -1, -0.5f},
      {"zero depth", linear(0, 1, 0), 0.5f, 0, 0},
      {"log octave", log_knob(), 1000, 1.0f / std::log2(1000.0f), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mod_figure(c.knob, mod(c.depth, 0), c.value), units::format_delta(c.knob.unit, c.value, c.delta));
  }
  // Written out as literals, since the table compares against the formatter itself. No change
  // reads "0" without a sign.
  EXPECT_EQ(mod_figure(linear(0, 1, 0), mod(0, 0), 0.5f), "0");
  EXPECT_EQ(mod_figure(linear(0, 1, 0), mod(-0.5f, 0), 0.75f), "-0.5");
}

TEST(KnobHandles, OnTheRingsOrAlongTheRow) {
  const KnobSpec k = linear(0, 1, 0);
  const ModIn mods[] = {mod(0.25f, 0), mod(-1, 0)};
  const Rect row{10, 20, 110, 40};
  const Rect f = face_square(row);
  // The face is a 16-point square at the row's left edge, centred in the height: 2 points free
  // above and below, with its middle at (18, 30).
  EXPECT_EQ(f, (Rect{10, 22, 26, 38}));
  const auto on_rings = row_handles(row, k, mods, 0.5f);
  ASSERT_EQ(on_rings.size(), 2u);
  const Geometry g = Geometry::of(f);
  const Rings r = rings_of(g, 2);
  // A handle sits at the end of its modulation's reach, each on its own ring: 0.5 + 0.25 = 0.75 on
  // the first, and 0.5 − 1, clamped to 0, on the second.
  expect_near(on_rings[0], on_sweep({18, 30}, r.first, 0.75f));
  expect_near(on_rings[1], on_sweep({18, 30}, r.first + r.step, 0.0f));
  // The row's handles must be those of its face, so that grabbing agrees with what is painted.
  EXPECT_EQ(mod_handles(f, k, mods, 0.5f), on_rings);

  static constexpr std::string_view kLabels[] = {"a", "b", "c"};
  KnobSpec choice = linear(0, 2, 0);
  choice.labels = kLabels;
  // A choice knob has no rings, so its handles line up from the right edge: 110 − 3 = 107, then 5
  // further left, at half the row's height.
  EXPECT_EQ(row_handles(row, choice, mods, 1), (std::vector<Pt>{{107, 30}, {102, 30}}));
}

TEST(Trim, ArcFromTheTopAndTheSelectedOutline) {
  struct Case {
    const char* name;
    float value;
    bool selected;
    bool arc;
    float from, to;
  };
  // A trim runs from −1 to 1 with 0 at the top of the sweep, and its arc joins the top to the
  // value: −1 covers 0 to 0.5. 3 is clamped to 1 and covers 0.5 to 1. NaN draws no arc, like the
  // centre.
  const Case cases[] = {
      {"centre", 0, false, false, 0, 0},
      {"lowest", -1, false, true, 0, 0.5f},
      {"past the top", 3, true, true, 0.5f, 1},
      {"not a number", NAN, false, false, 0, 0},
  };
  const Pt c{30, 30};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    RecordingPainter p;
    trim::paint_trim(p, kCable, t.selected, c, t.value);
    // Face, track and pointer are there in every case; the outline and the arc come on top.
    ASSERT_GE(p.shapes.size(), 3u);
    EXPECT_EQ(p.shapes[0].kind, K::CircleFilled);
    // 6.21 and the arc radius of 8.55 are 0.69 and 0.95 of 9, the knob face's proportions at a
    // half side of 9.
    EXPECT_FLOAT_EQ(p.shapes[0].radius, 6.21f);
    const auto outlines = p.of(K::CircleStroked);
    ASSERT_EQ(outlines.size(), t.selected ? 1u : 0u);
    if (t.selected) EXPECT_EQ(outlines[0].stroke, (paint::Stroke{1.0f, kCable}));
    const auto arcs = p.of(K::Polyline);
    // Unlike the knob face, the trim keeps its track under the arc.
    ASSERT_EQ(arcs.size(), t.arc ? 2u : 1u);
    EXPECT_EQ(arcs[0].stroke, (paint::Stroke{2.0f, kTrack}));
    if (t.arc) {
      EXPECT_EQ(arcs[1].stroke, (paint::Stroke{2.0f, kCable}));
      expect_near(arcs[1].points.front(), on_sweep(c, 8.55f, t.from));
      expect_near(arcs[1].points.back(), on_sweep(c, 8.55f, t.to));
    }
    const auto lines = p.of(K::Line);
    ASSERT_EQ(lines.size(), 1u);
    // The pointer is lit in every case, the centre included; a trim has no resting colour.
    EXPECT_EQ(lines[0].stroke, (paint::Stroke{2.0f, kPointerLit}));
  }
}

}  // namespace
}  // namespace vesk::editor::controls::knob
