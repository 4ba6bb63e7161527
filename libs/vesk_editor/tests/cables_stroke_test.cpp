// A cable's stroke read back from the recording painter: miters, the thin and thick bands with
// their feathers, the shading along the cable, the triangles, and the arrowhead.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vesk_editor/cables/stroke.hpp"
#include "vesk_editor/paint/recording.hpp"

namespace vesk::editor::cables {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

float stroke_length(Pt p) { return std::hypot(p.x, p.y); }

// The one mesh a stroke recorded.
const Shape& only_mesh(const RecordingPainter& painter) {
  static const Shape none;
  for (const Shape& s : painter.shapes)
    if (s.kind == Shape::Kind::Mesh) return s;
  ADD_FAILURE() << "no mesh recorded";
  return none;
}

TEST(CableMiters, EndsAreUnitNormalsBendsStayWithinTwice) {
  EXPECT_TRUE(miters({}).empty());
  const Pt lone[] = {{3, 4}};
  EXPECT_EQ(miters(lone), (std::vector<Pt>{{0, 0}}));

  const Pt line[] = {{0, 0}, {10, 0}, {20, 0}};
  const std::vector<Pt> m = miters(line);
  ASSERT_EQ(m.size(), 3u);
  for (const Pt& v : m) {
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.y, 1.0f);  // the left normal (−d.y, d.x) of (1, 0)
  }

  const Pt corner[] = {{0, 0}, {10, 0}, {10, 10}};
  const std::vector<Pt> c = miters(corner);
  EXPECT_FLOAT_EQ(stroke_length(c[0]), 1.0f);
  EXPECT_FLOAT_EQ(stroke_length(c[2]), 1.0f);
  EXPECT_NEAR(stroke_length(c[1]), std::sqrt(2.0f), 1e-5f);  // the band keeps its width round the corner

  const Pt reversal[] = {{0, 0}, {10, 0}, {0, 0}};
  const std::vector<Pt> r = miters(reversal);
  EXPECT_LE(stroke_length(r[1]), 2.0f);  // no spike at a 180° turn

  const Pt sharp[] = {{0, 0}, {10, 0}, {0, 0.5f}};
  EXPECT_LE(stroke_length(miters(sharp)[1]), 2.0f + 1e-6f);
}

TEST(CableStroke, ThinBandIsOneColouredColumnAtWidthOverFeather) {
  RecordingPainter painter;
  const Pt points[] = {{0, 0}, {100, 0}};
  // 201 × 0.5 → 101 at the first conversion, × 0.75 → 76 at the second (75 in one step).
  draw_points(painter, points, {Color32::stored(201, 100, 40, 255), 0.75f, 0.5f}, 1.0f, 1.0f);
  const Shape& mesh = only_mesh(painter);
  ASSERT_EQ(mesh.vertices.size(), 6u);
  for (size_t point = 0; point < 2; ++point) {
    const Pt p = points[point];
    const auto& v = mesh.vertices;
    EXPECT_EQ(v[point * 3 + 0].pos, (Pt{p.x, p.y + 1.0f}));
    EXPECT_EQ(v[point * 3 + 1].pos, p);
    EXPECT_EQ(v[point * 3 + 2].pos, (Pt{p.x, p.y - 1.0f}));
    EXPECT_EQ(v[point * 3 + 0].colour, Color32{});
    EXPECT_EQ(v[point * 3 + 1].colour, Color32::stored(76, 38, 15, 96)) << point;
    EXPECT_EQ(v[point * 3 + 2].colour, Color32{});
    EXPECT_EQ(v[point * 3 + 1].uv, (Pt{0, 0}));
  }
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5}));
  EXPECT_EQ(mesh.texture, 0u);
}

TEST(CableStroke, ThickBandHasACoreAndFeatheredEdgesInOrder) {
  RecordingPainter painter;
  const Pt points[] = {{0, 0}, {10, 0}, {20, 0}};
  const Color32 white = Color32::rgb(0xc8c8c8);
  // At 2 pixels a point the feather is 0.5: the core 0.25 wide, the edges 0.625 out.
  draw_points(painter, points, {white, 0.75f, 1.0f}, 1.0f, 2.0f);
  const Shape& mesh = only_mesh(painter);
  ASSERT_EQ(mesh.vertices.size(), 12u);
  const float offsets[] = {0.625f, 0.125f, -0.125f, -0.625f};
  for (size_t point = 0; point < 3; ++point)
    for (size_t k = 0; k < 4; ++k) {
      const paint::MeshVertex& v = mesh.vertices[point * 4 + k];
      EXPECT_FLOAT_EQ(v.pos.x, points[point].x);
      EXPECT_FLOAT_EQ(v.pos.y, offsets[k]) << point << " " << k;
      const bool feather = k == 0 || k == 3;
      EXPECT_EQ(v.colour.a == 0, feather) << point << " " << k;
    }
  // Sag: full colour at both ends, 0.42 in the middle (200 × 0.42 + 0.5 → 84).
  EXPECT_EQ(mesh.vertices[1].colour, white);
  EXPECT_EQ(mesh.vertices[5].colour, Color32::stored(84, 84, 84, 107));
  EXPECT_EQ(mesh.vertices[9].colour, white);
  // Per segment, three strips of two triangles: (a+k, a+k+1, b+k), (a+k+1, b+k, b+k+1).
  std::vector<uint32_t> want;
  for (uint32_t a : {0u, 4u})
    for (uint32_t k = 0; k < 3; ++k) want.insert(want.end(), {a + k, a + k + 1, a + 4 + k, a + k + 1, a + 4 + k, a + 5 + k});
  EXPECT_EQ(mesh.indices, want);
}

TEST(CableStroke, ShadingAndModesAtTheEdges) {
  EXPECT_FLOAT_EQ(sag(0, 100), 1.0f);
  EXPECT_NEAR(sag(100, 100), 1.0f, 1e-6f);
  EXPECT_NEAR(sag(50, 100), 0.42f, 1e-6f);
  EXPECT_FLOAT_EQ(sag(0, 0), 0.42f);

  // A two-point cable is full colour along its whole length.
  const Color32 c = Color32::rgb(0xe8ecef);
  {
    RecordingPainter painter;
    const Pt two[] = {{0, 0}, {200, 30}};
    draw_points(painter, two, {c, 3.0f, 1.0f}, 1.0f, 1.0f);
    const Shape& mesh = only_mesh(painter);
    EXPECT_EQ(mesh.vertices[1].colour, c);
    EXPECT_EQ(mesh.vertices[6].colour, c);
  }
  // A cable of no length takes 0.42 everywhere.
  {
    RecordingPainter painter;
    const Pt same[] = {{5, 5}, {5, 5}};
    draw_points(painter, same, {Color32::stored(100, 100, 100, 100), 3.0f, 1.0f}, 1.0f, 1.0f);
    // Its vertices all sit on the point (the miters have no length), so only the colours count.
    const Shape& mesh = only_mesh(painter);
    EXPECT_EQ(mesh.vertices[1].colour, Color32::stored(42, 42, 42, 42));
  }
  // A width that is not a number is thick: four vertices a point.
  {
    RecordingPainter painter;
    const Pt two[] = {{0, 0}, {10, 0}};
    draw_points(painter, two, {c, std::numeric_limits<float>::quiet_NaN(), 1.0f}, 1.0f, 1.0f);
    EXPECT_TRUE(painter.of(Shape::Kind::Mesh).empty());  // its NaN vertices never reach the backend
    // The thick rule itself, seen through a finite width just above the thin limit.
    RecordingPainter wide;
    draw_points(wide, two, {c, 0.91f, 1.0f}, 1.0f, 1.0f);
    EXPECT_EQ(only_mesh(wide).vertices.size(), 8u);
  }
  // One point: nothing, not even an arrowhead.
  {
    RecordingPainter painter;
    const Pt one[] = {{1, 1}};
    draw_points(painter, one, {c, 3.0f, 1.0f}, 1.0f, 1.0f);
    EXPECT_TRUE(painter.shapes.empty());
  }
}

TEST(CableStroke, ArrowheadFollowsTheZoomAndIsFilledWithoutSag) {
  struct Case {
    float zoom;
    float length;
  };
  for (const Case& k : {Case{0.25f, 2.5f}, Case{1.0f, 4.5f}, Case{2.0f, 9.0f}, Case{3.0f, 9.0f}}) {
    EXPECT_FLOAT_EQ(arrow_length(k.zoom), k.length) << k.zoom;
    RecordingPainter painter;
    const Pt points[] = {{0, 0}, {50, 0}, {100, 0}};
    draw_points(painter, points, {Color32::rgb(0xc86432), 2.0f, 0.5f}, k.zoom, 1.0f);
    const std::vector<Shape> fills = painter.of(Shape::Kind::ConvexFill);
    ASSERT_EQ(fills.size(), 1u);
    const std::vector<Pt>& head = fills[0].points;
    ASSERT_EQ(head.size(), 3u);
    EXPECT_EQ(head[0], (Pt{100, 0}));
    EXPECT_FLOAT_EQ(head[1].x, 100 - k.length);
    EXPECT_FLOAT_EQ(head[1].y, 0.55f * k.length);
    EXPECT_FLOAT_EQ(head[2].y, -0.55f * k.length);
    EXPECT_EQ(fills[0].fill, Color32::stored(100, 50, 25, 128));  // colour × intensity, the middle's sag not applied
  }
  // The mesh comes first, then the arrowhead.
  RecordingPainter painter;
  const Pt points[] = {{0, 0}, {10, 0}};
  draw_points(painter, points, {Color32::rgb(0xffffff), 2.0f, 1.0f}, 1.0f, 1.0f);
  ASSERT_EQ(painter.shapes.size(), 2u);
  EXPECT_EQ(painter.shapes[0].kind, Shape::Kind::Mesh);
  EXPECT_EQ(painter.shapes[1].kind, Shape::Kind::ConvexFill);

  // No arrowhead without a finite direction: the last segment's length overflows.
  const Pt overflow[] = {{-3e38f, 0}, {3e38f, 0}};
  EXPECT_FALSE(arrowhead(overflow, 1.0f).has_value());
  const Pt one[] = {{0, 0}};
  EXPECT_FALSE(arrowhead(one, 1.0f).has_value());
}

}  // namespace
}  // namespace vesk::editor::cables
