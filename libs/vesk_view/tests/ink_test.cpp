// Unit-box pictures: what each primitive hands the painter, its floors and refusals, and the
// point lists of curves and letters.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "vesk_view/paint/ink.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::ink {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;
using K = Shape::Kind;

// The two strokes differ in width and colour, so a primitive that took the wrong one fails the
// stroke comparison.
const Stroke kMain{1.5f, Color32::rgb(0xe8ecef)};
const Stroke kGhost{1.0f, Color32::stored(0x4f, 0x50, 0x51, 0x57)};

// A box 200 wide and 100 tall at (10, 20), so that units map to points plainly.
struct InkRig {
  // Must stay above ink: members are built in declaration order, and ink's constructor is handed
  // this painter.
  RecordingPainter painter;
  // The box is given as left, top, right and bottom: 210 − 10 = 200 wide, 120 − 20 = 100 tall.
  Ink ink{painter, {10, 20, 210, 120}, kMain, kGhost};
  // The last shape's points back in units.
  std::vector<Pt> units(size_t i) const {
    // Inverts the box mapping: (110, 70) gives ((110 − 10) / 200, (70 − 20) / 100) = (0.5, 0.5).
    // The divisions round, so results are compared with a tolerance. at() throws when the shape is
    // missing instead of reading past the list.
    std::vector<Pt> out;
    for (Pt p : painter.shapes.at(i).points) out.push_back({(p.x - 10) / 200, (p.y - 20) / 100});
    return out;
  }
};

// A wrong count ends this helper before it indexes past the shorter list, but the calling test
// goes on, because ASSERT returns from the function it stands in.
void expect_points(const std::vector<Pt>& got, const std::vector<Pt>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << what << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << what << " point " << i;
  }
}

TEST(Ink, DotsAndRingsHaveFloorsAndTakeTheStroke) {
  InkRig rig;
  // Zero radii reach the floors, which are in points and differ: 0.8 for a dot, 1.0 for a ring.
  // The last two calls, at 0.1 of a height of 100, give 10 and stay clear of them.
  rig.ink.dot(0.5f, 0.5f, 0);
  rig.ink.ring(0.5f, 0.5f, 0);
  rig.ink.dot(0, 0, 0.1f);
  rig.ink.ring(1, 1, 0.1f);
  ASSERT_EQ(rig.painter.shapes.size(), 4u);
  EXPECT_EQ(rig.painter.shapes[0].kind, K::CircleFilled);
  EXPECT_EQ(rig.painter.shapes[0].radius, 0.8f);
  EXPECT_EQ(rig.painter.shapes[0].fill, kMain.colour);
  // The middle of the box: 10 + 0.5 × 200 = 110 and 20 + 0.5 × 100 = 70.
  EXPECT_EQ(rig.painter.shapes[0].points[0], (Pt{110, 70}));
  EXPECT_EQ(rig.painter.shapes[1].kind, K::CircleStroked);
  EXPECT_EQ(rig.painter.shapes[1].radius, 1.0f);
  EXPECT_EQ(rig.painter.shapes[1].stroke, kMain);
  EXPECT_FLOAT_EQ(rig.painter.shapes[2].radius, 10.0f);  // radii are fractions of the height
  EXPECT_FLOAT_EQ(rig.painter.shapes[3].radius, 10.0f);
}

TEST(Ink, ShortPathsAndInvisibleStrokesDrawNothing) {
  const std::array<Pt, 1> one = {{{0.5f, 0.5f}}};
  const std::array<Pt, 2> two = {{{0, 0}, {1, 1}}};
  const std::array<Pulse, 1> pulse = {{{0.2f, 0.4f}}};
  {
    InkRig rig;
    // A single point has no segment, so every path call must refuse it, even with a visible
    // stroke.
    rig.ink.stroked(one, kMain);
    rig.ink.path(one);
    rig.ink.ghost(one);
    rig.ink.dashed(one, 0.1f, 0.1f);
    rig.ink.dashed(two, 0, 0.1f);  // a dash of no length
    EXPECT_TRUE(rig.painter.shapes.empty());
  }
  // Three ways to be invisible: no width, a negative width, and a good width with a default-built
  // colour.
  for (Stroke invisible : {Stroke{0, kMain.colour}, Stroke{-1, kMain.colour}, Stroke{1.5f, Color32{}}}) {
    InkRig rig;
    // Both fields are replaced because path, line, ring and others take their stroke from the ink
    // rather than as an argument, and plot uses both: ghost_stroke for its axes and stroke for its
    // curve.
    rig.ink.stroke = invisible;
    rig.ink.ghost_stroke = invisible;
    rig.ink.stroked(two, invisible);
    rig.ink.path(two);
    rig.ink.ghost(two);
    rig.ink.line(0, 0, 1, 1);
    rig.ink.ex(0, 0, 1, 1);
    rig.ink.ring(0.5f, 0.5f, 0.1f);
    rig.ink.dashed(two, 0.1f, 0.1f);
    rig.ink.train(pulse, 0.9f, 0.1f);
    rig.ink.plot(1);
    rig.ink.letter_z(2, 2, 10, 10);
    rig.ink.power_one();
    EXPECT_TRUE(rig.painter.shapes.empty()) << invisible.width;
  }
}

// A train is one polyline of 2 + 4n points: the base line at x = 0, then base, top, top, base for
// each pulse, then the base line at x = 1. Two pulses therefore make 10 points.
TEST(Ink, PulseTrainsClampTheirPulsesIntoTheInnerBox) {
  struct Case {
    const char* what;
    std::vector<Pulse> pulses;
    std::vector<Pt> points;
  };
  // Pulse ends are clamped to 0 … 1 and then mapped by x = 0.03 + 0.94t. So 0.75 lands at 0.03 +
  // 0.705 = 0.735, −0.2 counts as 0 and lands at 0.03, and 1.4 counts as 1 and lands at 0.97. An
  // empty pulse at 0 still yields its four points, all at x = 0.03.
  const Case cases[] = {
      {"no pulses: a flat line across", {}, {{0, 0.9f}, {1, 0.9f}}},
      {"a pulse from below 0 starts at 0.03, one past 1 ends at 0.97",
       {{-0.2f, 0.5f}, {0.75f, 1.4f}},
       {{0, 0.9f}, {0.03f, 0.9f}, {0.03f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.9f},
        {0.735f, 0.9f}, {0.735f, 0.1f}, {0.97f, 0.1f}, {0.97f, 0.9f}, {1, 0.9f}}},
      {"unordered pulses are drawn as given", {{0.5f, 0.5f}, {0, 0}},
       {{0, 0.9f}, {0.5f, 0.9f}, {0.5f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.9f},
        {0.03f, 0.9f}, {0.03f, 0.1f}, {0.03f, 0.1f}, {0.03f, 0.9f}, {1, 0.9f}}},
  };
  for (const Case& c : cases) {
    InkRig rig;
    rig.ink.train(c.pulses, 0.9f, 0.1f);
    ASSERT_EQ(rig.painter.shapes.size(), 1u) << c.what;
    EXPECT_EQ(rig.painter.shapes[0].stroke, kMain);
    expect_points(rig.units(0), c.points, c.what);
  }
  InkRig rig;
  // Without pulses both trains are still drawn, as two flat lines at their base heights.
  rig.ink.trains({}, {});
  ASSERT_EQ(rig.painter.shapes.size(), 2u);
  expect_points(rig.units(0), {{0, 0.4f}, {1, 0.4f}}, "upper");
  expect_points(rig.units(1), {{0, 0.96f}, {1, 0.96f}}, "lower");
  const std::array<Pulse, 1> p = {{{0, 1}}};
  InkRig high;
  high.ink.trains(p, p);
  // Point 2 is the first one at the top of the pulse, after the start of the line and the foot of
  // the pulse. The upper train runs between 0.4 and 0.04, the lower between 0.96 and 0.6, so the
  // two don't overlap.
  EXPECT_NEAR(high.units(0)[2].y, 0.04f, 1e-5);
  EXPECT_NEAR(high.units(1)[2].y, 0.6f, 1e-5);
}

TEST(Ink, PlotsDrawTheAxesThenThirtyThreeSamples) {
  for (uint8_t form : {1, 2, 3}) {
    InkRig rig;
    rig.ink.plot(form);
    ASSERT_EQ(rig.painter.shapes.size(), 2u);
    EXPECT_EQ(rig.painter.shapes[0].stroke, kGhost);
    // The axes are one polyline: down the left side, then along the bottom.
    expect_points(rig.units(0), {{0.1f, 0.04f}, {0.1f, 0.92f}, {0.96f, 0.92f}}, "axes");
    EXPECT_EQ(rig.painter.shapes[1].stroke, kMain);
    const std::vector<Pt> curve = rig.units(1);
    // 32 equal steps need 33 samples, so that x reaches both 0 and 1.
    ASSERT_EQ(curve.size(), 33u);
    for (size_t i = 0; i < curve.size(); ++i) {
      const float x = static_cast<float>(i) / 32;
      // The expected value is clamped just as the drawn one must be. A value of 1 then lies on the
      // top at 0.04 and a value of 0 on the horizontal axis at 0.92.
      const float f = std::fmin(std::fmax(plot_value(form, x), 0.0f), 1.0f);
      EXPECT_NEAR(curve[i].x, 0.1f + 0.86f * x, 1e-4);
      EXPECT_NEAR(curve[i].y, 0.04f + 0.88f * (1 - f), 1e-4);
      EXPECT_GE(curve[i].y, 0.04f - 1e-5);  // f stays within 0 … 1
      EXPECT_LE(curve[i].y, 0.92f + 1e-5);
    }
    // Each form rises from its left end to the top at its right end.
    EXPECT_GT(curve.front().y, curve.back().y);
    // The value isn't clamped here, so this also holds each form's right end within 0 … 1.
    EXPECT_NEAR(curve.back().y, 0.04f + 0.88f * (1 - plot_value(form, 1)), 1e-4);
  }
  // At x = 0 the result is about 0.00625 and not 0.
  EXPECT_NEAR(plot_value(1, 0), 1 / std::sqrt(1 + 160.0f * 160.0f), 1e-6);  // x floored at 0.001
  EXPECT_FLOAT_EQ(plot_value(2, 1), 1.0f);
  EXPECT_FLOAT_EQ(plot_value(3, 1), 1.0f);
  EXPECT_FLOAT_EQ(plot_value(3, 0.5f), 0.2f);
  InkRig none;
  // A form outside 1 … 3 draws nothing at all, not even the axes.
  none.ink.plot(0);
  none.ink.plot(4);
  EXPECT_TRUE(none.painter.shapes.empty());
}

TEST(Ink, DashesStartAtTheFirstPointAndFollowCorners) {
  InkRig rig;
  // Along the top edge and down the right: 200 then 100 points; dashes of 30 (0.3 × 100), gaps of
  // 20.
  const std::array<Pt, 3> corner = {{{0, 0}, {1, 0}, {1, 1}}};
  // Both lengths are fractions of the box height, like the radii, even along the horizontal edge.
  rig.ink.dashed(corner, 0.3f, 0.2f);
  const auto& s = rig.painter.shapes;
  ASSERT_EQ(s.size(), 6u);  // dashes start at 0, 50, 100, 150, 200 (turning the corner), 250
  expect_points(s[0].points, {{10, 20}, {40, 20}}, "first dash");
  expect_points(s[1].points, {{60, 20}, {90, 20}}, "second dash");
  // This dash covers 150 to 180 of the path, and its gap ends at 200, exactly on the corner. The
  // next dash therefore starts at the corner and has just two points.
  expect_points(s[3].points, {{160, 20}, {190, 20}}, "the last along the top");
  expect_points(s[4].points, {{210, 20}, {210, 50}}, "the first down the side");
  // The dash covers 250 to 280. The 20 points left are all gap, so there is no seventh dash.
  expect_points(s[5].points, {{210, 70}, {210, 100}}, "the last");
  for (const Shape& d : s) EXPECT_EQ(d.stroke, kMain);
  // A dash that turns a corner follows it.
  InkRig turn;
  // The dash is 210 long: 200 along the top and 10 down the side, with the corner kept as a point.
  // After a gap of 50 the second starts at 260 and is cut off by the path's end at 300.
  turn.ink.dashed(corner, 2.1f, 0.5f);
  ASSERT_EQ(turn.painter.shapes.size(), 2u);  // and the start of the next after the gap
  expect_points(turn.painter.shapes[0].points, {{10, 20}, {210, 20}, {210, 30}}, "a dash round the corner");
  // No gap: one solid line.
  InkRig solid;
  solid.ink.dashed(corner, 0.3f, 0);
  ASSERT_EQ(solid.painter.shapes.size(), 1u);
  // The three points arrive as given, not split into touching dashes of 30.
  EXPECT_EQ(solid.painter.shapes[0].points.size(), 3u);
}

TEST(Ink, LinesCrossesLettersAndCurvePointLists) {
  InkRig rig;
  rig.ink.line(0, 0, 1, 0.5f);
  rig.ink.ex(0.2f, 0.2f, 0.8f, 0.8f);
  rig.ink.letter_z(2, 3, 24, 17);
  rig.ink.power_one();
  // One shape for the line, two for the cross, one for the letter and two for the minus and the
  // one.
  ASSERT_EQ(rig.painter.shapes.size(), 6u);
  expect_points(rig.units(0), {{0, 0}, {1, 0.5f}}, "line");
  expect_points(rig.units(1), {{0.2f, 0.2f}, {0.8f, 0.8f}}, "cross, first stroke");
  expect_points(rig.units(2), {{0.8f, 0.2f}, {0.2f, 0.8f}}, "cross, second stroke");
  // Letter and exponent coordinates are on a grid 26 wide and 20 tall that fills the box. The four
  // points go top left, top right, bottom left, bottom right, so a single polyline makes the
  // letter.
  expect_points(rig.units(3), {{2 / 26.f, 3 / 20.f}, {24 / 26.f, 3 / 20.f}, {2 / 26.f, 17 / 20.f}, {24 / 26.f, 17 / 20.f}},
                "letter z");
  expect_points(rig.units(4), {{14.5f / 26, 5.5f / 20}, {17.5f / 26, 5.5f / 20}}, "minus");
  expect_points(rig.units(5), {{20 / 26.f, 4 / 20.f}, {22 / 26.f, 2 / 20.f}, {22 / 26.f, 9.5f / 20}}, "one");

  // A quarter arc from 0° to 90°: with y down it turns clockwise on screen, from the right to
  // the bottom.
  expect_points(arc(2, 1, 1, 2, 1, 0, 90), {{3, 1}, {1 + 2 * std::cos(0.785398f), 1 + std::sin(0.785398f)}, {1, 2}},
                "arc");
  // n steps give n + 1 points; a full turn ends on the point where it began.
  EXPECT_EQ(arc(8, 0, 0, 1, 1, 0, 360).size(), 9u);
  // No steps leaves the start angle alone: 90° with y down is (0, 1). The end angle plays no part.
  expect_points(arc(0, 0, 0, 1, 1, 90, 180), {{0, 1}}, "arc of no steps");
  // At t = 0.5 the weights are ¼, ½ and ¼: x = 0.5 + 0.5 = 1 and y = ½ × 2 = 1.
  expect_points(quad(2, 0, 0, 1, 2, 2, 0), {{0, 0}, {1, 1}, {2, 0}}, "quad");
  // With the control point on the start the curve is 4t² on both axes, so equal steps of t are not
  // equal distances.
  expect_points(quad(4, 0, 0, 0, 0, 4, 4), {{0, 0}, {0.25f, 0.25f}, {1, 1}, {2.25f, 2.25f}, {4, 4}}, "quad, t²");
}

}  // namespace
}  // namespace vesk::editor::body::ink
