// Knob marks and operator signs: every picture against its golden shape list, and the pens, the
// faint envelope, the round arc in a wide box, the dashes and the grey sum.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "shapes_golden.hpp"
#include "vesk_view/paint/marks.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint::marks {
namespace {

using K = Shape::Kind;

const Color32 kInk = Color32::rgb(0x3fcbb4);

// A mark's box: 11 points tall at (4, 6), as wide as its grid.
Rect mark_box(Mark m, float height = 11) { return {4, 6, 4 + height * grid_width(m) / 11.0f, 6 + height}; }
Rect sign_box(Notation n, float height = 20) { return {4, 6, 4 + height * aspect(n), 6 + height}; }

std::vector<Shape> drawn(Mark m, Rect box, Color32 colour = kInk, float weight = 1.6f) {
  RecordingPainter p;
  stroke_in(m, p, box, colour, weight);
  return p.shapes;
}
std::vector<Shape> drawn(Notation n, Rect box, Color32 colour = kInk, float weight = 2.4f) {
  RecordingPainter p;
  draw_with(n, p, box, colour, weight);
  return p.shapes;
}

TEST(Marks, EveryMarkAndSignMatchesItsGoldenList) {
  std::string marks;
  for (size_t i = 0; i < kMarkCount; ++i) {
    const auto m = static_cast<Mark>(i);
    marks += golden::section(fmt::format("mark {} {}", i, name(m)), drawn(m, mark_box(m)));
  }
  golden::expect_matches(marks, std::filesystem::path(VESK_EDITOR_GOLDEN) / "marks.txt");
  std::string signs;
  for (size_t i = 0; i < kNotationCount; ++i) {
    const auto n = static_cast<Notation>(i);
    signs += golden::section(fmt::format("notation {} {}", i, name(n)), drawn(n, sign_box(n)));
  }
  golden::expect_matches(signs, std::filesystem::path(VESK_EDITOR_GOLDEN) / "notations.txt");
}

// Grid points of a square mark in an 11-point box at (4, 6) land 1:1 on points.
Pt grid(float x, float y) { return {4 + x, 6 + y}; }

void expect_near(Pt got, Pt want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4) << what;
}

TEST(Marks, RowsDrawTheirShapesInTheirPens) {
  const Color32 half = Color32::stored(0x20, 0x66, 0x5a, 0x80);  // each byte trunc(c / 2 + 0.5)
  struct Row {
    Mark mark;
    size_t shapes;
    size_t index;
    K kind;
    Pt first;
    Pt last;
    float width;
    Color32 colour;
  };
  const Row rows[] = {
      {Mark::HoldFall, 2, 1, K::Polyline, grid(4.5f, 2), grid(9.5f, 9), 1.6f, kInk},  // 13 points
      {Mark::Stairs, 1, 0, K::Polyline, grid(1, 9), grid(10, 3), 1.6f, kInk},
      {Mark::Wedge, 1, 0, K::ConvexFill, grid(1, 9), grid(10, 2), 0, kInk},
      {Mark::DialMid, 2, 1, K::Line, grid(5.5f, 7.2f - 4.4f), grid(5.5f, 7.2f - 6.8f), 1.6f, kInk},
      {Mark::Divide, 3, 2, K::CircleFilled, grid(5.5f, 8.5f), grid(5.5f, 8.5f), 0, kInk},
      {Mark::Pair, 3, 0, K::Polyline, grid(0.667f, 1.8f), grid(0.667f, 9.2f), 1.6f, kInk},
      {Mark::PlusMinus, 3, 2, K::Line, grid(1.6f, 8.6f), grid(9.4f, 8.6f), 1.6f, kInk},
      {Mark::RingsRight, 3, 0, K::Line, grid(8.25f, 1.6f), grid(8.25f, 9.4f), 1.6f, half},
      {Mark::RingsCentred, 3, 2, K::CircleStroked, grid(10.25f, 5.5f), grid(10.25f, 5.5f), 1.6f, kInk},
      {Mark::EnvSustain, 2, 0, K::Polyline, grid(0.8f, 9.6f), grid(16.8f, 9.6f), 1.6f, half},
      {Mark::EnvSustain, 2, 1, K::Line, grid(7.4f, 5.4f), grid(13.6f, 5.4f), 2.0f, Color32::rgb(0xefe9df)},
      {Mark::EnvAttack, 2, 1, K::Line, grid(0.8f, 9.6f), grid(4, 1.4f), 2.0f, Color32::rgb(0xefe9df)},
  };
  for (const Row& row : rows) {
    const std::string what{name(row.mark)};
    const std::vector<Shape> shapes = drawn(row.mark, mark_box(row.mark));
    ASSERT_EQ(shapes.size(), row.shapes) << what;
    const Shape& s = shapes[row.index];
    EXPECT_EQ(s.kind, row.kind) << what;
    expect_near(s.points.front(), row.first, what);
    expect_near(s.points.back(), row.last, what);
    EXPECT_NEAR(s.stroke.width, row.width, 1e-5) << what;
    EXPECT_EQ(s.colour(), row.colour) << what;
  }
  // The joined curves are one path: 11 + 10 points, the joint once.
  EXPECT_EQ(drawn(Mark::Bump, mark_box(Mark::Bump))[0].points.size(), 21u);
  EXPECT_EQ(drawn(Mark::DialLow, mark_box(Mark::DialLow))[0].points.size(), 23u);
  // Pens are h × w / 11: twice the box, twice the pen.
  EXPECT_NEAR(drawn(Mark::Stairs, mark_box(Mark::Stairs, 22))[0].stroke.width, 3.2f, 1e-5);
}

TEST(Marks, NothingVisibleWithoutHeightOrColour) {
  for (size_t i = 0; i < kMarkCount; ++i) {
    const auto m = static_cast<Mark>(i);
    for (const Shape& s : drawn(m, {4, 6, 4, 6})) {
      ADD_FAILURE() << name(m) << " drew a " << golden::kind_word(s.kind) << " in a box of height 0";
    }
    // A transparent colour leaves only the bright stage of an envelope mark.
    const size_t left = drawn(m, mark_box(m), Color32{}).size();
    EXPECT_EQ(left, m >= Mark::EnvAttack && m <= Mark::EnvRelease ? 1u : 0u) << name(m);
  }
  for (size_t i = 0; i < kNotationCount; ++i) {
    const auto n = static_cast<Notation>(i);
    EXPECT_TRUE(drawn(n, {4, 6, 30, 6}).empty()) << name(n);
  }
}

TEST(Marks, TheArcStaysRoundInAWideBox) {
  const std::vector<Shape> shapes = drawn(Mark::Arc, {0, 0, 22, 11});
  ASSERT_EQ(shapes.size(), 1u);
  const std::vector<Pt>& pts = shapes[0].points;
  ASSERT_EQ(pts.size(), 50u);
  // Centre (11, 5.5) in points; every point 4.6 points from it.
  for (Pt p : pts) EXPECT_NEAR(std::hypot(p.x - 11.0f, p.y - 5.5f), 4.6f, 1e-4);
  // A box of no width keeps a finite picture.
  const std::vector<Shape> narrow = drawn(Mark::Arc, {0, 0, 0, 11});
  ASSERT_EQ(narrow.size(), 1u);
  for (Pt p : narrow[0].points) EXPECT_TRUE(std::isfinite(p.x));
}

TEST(Marks, GlideAndKneeDashTheirGuides) {
  for (Mark m : {Mark::Glide, Mark::Knee}) {
    const std::vector<Shape> shapes = drawn(m, mark_box(m));
    ASSERT_GE(shapes.size(), 3u) << name(m);
    // The first dash is 1.5 points long, the second begins 1.3 points after it.
    const Shape& first = shapes[0];
    const Shape& second = shapes[1];
    EXPECT_NEAR(std::hypot(first.points.back().x - first.points.front().x, first.points.back().y - first.points.front().y),
                1.5f, 1e-3) << name(m);
    EXPECT_NEAR(std::hypot(second.points.front().x - first.points.back().x, second.points.front().y - first.points.back().y),
                1.3f, 1e-3) << name(m);
    EXPECT_EQ(shapes.back().points.size(), m == Mark::Glide ? 19u : 15u) << name(m);  // the curve last
  }
}

TEST(Marks, SignsTakeTheirPensAndTheGreySumIgnoresTheColour) {
  const std::vector<Shape> grey = drawn(Notation::SumGrey, sign_box(Notation::SumGrey), Color32::rgb(0xff0000));
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_EQ(grey[0].stroke.colour, Color32::rgb(0x6f7b84));
  EXPECT_NEAR(grey[0].stroke.width, 2.4f, 1e-5);  // 20 × 2.4 / 20
  const std::vector<Shape> plain = drawn(Notation::SumPlain, sign_box(Notation::SumPlain), Color32::rgb(0xff0000));
  EXPECT_EQ(plain[0].stroke.colour, Color32::rgb(0xff0000));
  EXPECT_EQ(plain[0].points, grey[0].points);
  // The integral: a cubic of 21 points on the 26 × 20 grid, from (17, 2) to (9, 18).
  const Rect box = sign_box(Notation::IntegralSign);
  const std::vector<Shape> integral = drawn(Notation::IntegralSign, box);
  ASSERT_EQ(integral.size(), 1u);
  ASSERT_EQ(integral[0].points.size(), 21u);
  expect_near(integral[0].points.front(), {4 + 26 * 17.0f / 26, 6 + 20 * 2.0f / 20}, "integral start");
  expect_near(integral[0].points.back(), {4 + 9.0f, 6 + 18.0f}, "integral end");
  // The delay signs go through the ink's letters: a z of four points, then the raised minus one.
  const std::vector<Shape> delay = drawn(Notation::UnitDelaySign, sign_box(Notation::UnitDelaySign));
  ASSERT_EQ(delay.size(), 3u);
  EXPECT_EQ(delay[0].points.size(), 4u);
  expect_near(delay[0].points[0], {4 + 4, 6 + 8}, "z top-left");
  expect_near(delay[1].points[0], {4 + 14.5f, 6 + 5.5f}, "minus");
  EXPECT_EQ(aspect(Notation::FloorSign), 1.5f);
  EXPECT_EQ(aspect(Notation::RoundSign), 1.5f);
  EXPECT_EQ(aspect(Notation::SumSign), 1.3f);
}

}  // namespace
}  // namespace vesk::editor::paint::marks
