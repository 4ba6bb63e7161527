// A cable's stroke read back from the recording painter: miters, the thin and thick bands with
// their feathers, the shading along the cable, the triangles, and the arrowhead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "vesk_view/cables/stroke.hpp"
#include "vesk_view/paint/recording.hpp"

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

// The stroke one point at a time, as plainly as it is described: each segment's length and
// normal, the miters from them, the shading, the colour bytes and the band's vertices and
// triangles. The stroke computes the same numbers four at a time and writes them straight into the
// painter; every bit must agree.
struct PlainBand {
  std::vector<Pt> miters;
  std::vector<paint::MeshVertex> vertices;
  std::vector<uint32_t> indices;
};

uint8_t plain_byte(float v) {
  v += 0.5f;
  if (!(v > 0.0f)) v = 0.0f;
  return static_cast<uint8_t>(std::min(v, 255.0f));
}

PlainBand plain_band(std::span<const Pt> points, const CableStyle& style, float pixels_per_point) {
  PlainBand out;
  const size_t n = points.size();
  std::vector<Pt> normals;
  std::vector<float> along{0.0f};
  bool all_long = true;
  for (size_t i = 0; i + 1 < n; ++i) {
    const float dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
    const float length = std::sqrt(dx * dx + dy * dy);
    along.push_back(along.back() + length);
    if (length == 0.0f) {
      normals.push_back({-dy, dx});
      all_long = false;
    } else {
      const float inverse = 1.0f / length;
      normals.push_back({-dy * inverse, dx * inverse});
    }
  }
  out.miters.assign(n, Pt{0, 0});
  if (n < 2) return out;
  out.miters[0] = normals[0];
  out.miters[n - 1] = normals[n - 2];
  for (size_t i = 1; i + 1 < n; ++i) {
    const Pt a = normals[i - 1], b = normals[i];
    Pt s{a.x + b.x, a.y + b.y};
    if (all_long) {
      // Unit normals: the sum × 2 / q², or × 2 / q at the sharpest bends.
      const float q2 = s.x * s.x + s.y * s.y;
      const float k = q2 >= 1.0f ? 2.0f / q2 : q2 == 0.0f ? 0.0f : 2.0f / std::sqrt(q2);
      out.miters[i] = q2 == 0.0f ? Pt{0, 0} : Pt{s.x * k, s.y * k};
    } else {
      const float length = std::sqrt(s.x * s.x + s.y * s.y);
      if (length != 0.0f) s = {s.x / length, s.y / length};
      const float scale = std::min(1.0f / std::max(a.x * s.x + a.y * s.y, 0.5f), 2.0f);
      out.miters[i] = {s.x * scale, s.y * scale};
    }
  }
  const float feather = 1.0f / pixels_per_point, width = style.width;
  const bool thin = 0.9f * feather >= width;
  const uint32_t per_point = thin ? 3 : 4;
  const float outer = (width + feather) * 0.5f, inner = (width - feather) * 0.5f;
  const Color32 c = style.colour;
  for (size_t i = 0; i < n; ++i) {
    const float k = style.intensity * sag(along[i], along[n - 1]);
    Color32 core{plain_byte(c.r * k), plain_byte(c.g * k), plain_byte(c.b * k), plain_byte(c.a * k)};
    if (thin) {
      const float f = width / feather;
      core = {plain_byte(core.r * f), plain_byte(core.g * f), plain_byte(core.b * f), plain_byte(core.a * f)};
    }
    const Pt p = points[i], m = out.miters[i];
    const auto at = [&](float d) { return Pt{p.x + m.x * d, p.y + m.y * d}; };
    if (thin) {
      out.vertices.insert(out.vertices.end(), {{at(feather), {}, {}}, {p, {}, core}, {at(-feather), {}, {}}});
    } else {
      out.vertices.insert(out.vertices.end(),
                          {{at(outer), {}, {}}, {at(inner), {}, core}, {at(-inner), {}, core}, {at(-outer), {}, {}}});
    }
  }
  for (uint32_t b = per_point; b < n * per_point; b += per_point)
    for (uint32_t k = 0, a = b - per_point; k + 1 < per_point; ++k)
      out.indices.insert(out.indices.end(), {a + k, a + k + 1, b + k, a + k + 1, b + k, b + k + 1});
  return out;
}

bool same_bits(std::span<const Pt> a, std::span<const Pt> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pt)) == 0;
}

TEST(CableStroke, BandAndMitersAgreeBitForBitWithThePlainStroke) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> step(-30.0f, 30.0f);
  struct Look {
    CableStyle style;
    float pixels_per_point;
  };
  const Look looks[] = {{{Color32::rgb(0xc86432), 2.8f, 1.0f}, 1.0f},
                        {{Color32::stored(120, 90, 40, 200), 0.75f, 0.3f}, 1.0f},  // thin
                        {{Color32::rgb(0x40a0e0), 1.6f * 0.6f, 0.62f * 0.34f}, 1.25f},
                        {{Color32::rgb(0xe8ecef), 6.0f, 1.0f}, 2.0f}};
  for (size_t n = 2; n <= 41; ++n) {
    for (int form = 0; form < 3; ++form) {
      // A wandering line; form 1 repeats some points (segments of no length), form 2 turns back
      // on itself now and then.
      std::vector<Pt> points{{400.0f, 300.0f}};
      for (size_t i = 1; i < n; ++i) {
        const Pt last = points.back();
        if (form == 1 && i % 4 == 2) points.push_back(last);
        else if (form == 2 && i % 5 == 3) points.push_back(points[i - 2]);
        else points.push_back({last.x + step(rng), last.y + step(rng)});
      }
      EXPECT_TRUE(same_bits(miters(points), plain_band(points, {}, 1.0f).miters)) << n << " points, form " << form;
      for (const Look& look : looks) {
        RecordingPainter painter;
        draw_points(painter, points, look.style, 1.0f, look.pixels_per_point);
        const PlainBand want = plain_band(points, look.style, look.pixels_per_point);
        const Shape& mesh = only_mesh(painter);
        ASSERT_EQ(mesh.vertices.size(), want.vertices.size()) << n << " points, form " << form;
        EXPECT_EQ(std::memcmp(mesh.vertices.data(), want.vertices.data(), want.vertices.size() * sizeof(paint::MeshVertex)), 0)
            << n << " points, form " << form << ", width " << look.style.width;
        EXPECT_EQ(mesh.indices, want.indices);
      }
    }
  }
}

// The stroke vouches for its vertices from its points and widths alone; whatever it is given, no
// vertex that is not a finite number reaches the painter, and a band that is finite is drawn.
TEST(CableStroke, NoVertexThatIsNotFiniteReachesThePainterAndFiniteBandsAreDrawn) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float bound = 0x1p60f, tiny = 1e-30f;
  const auto line = [](size_t n, Pt start, Pt step) {
    std::vector<Pt> points;
    for (size_t i = 0; i < n; ++i) points.push_back({start.x + step.x * float(i), start.y + step.y * float(i % 2)});
    return points;
  };
  struct Case {
    const char* what;
    std::vector<Pt> points;
    float width, pixels_per_point;
    bool drawn;
  };
  std::vector<Case> cases = {
      {"at the plain bound", {{-bound, -bound}, {bound, bound}, {-bound, bound}, {bound, -bound}, {0, 0}, {bound, 0}},
       bound, 1.0f, true},
      {"segments too short to square", line(11, {0, 0}, {tiny, tiny}), 3.0f, 1.0f, true},
      {"beyond the bound, checked and finite", line(9, {-1e20f, 0}, {2.5e19f, 1e19f}), 2.0f, 1.0f, true},
      {"a band wider than the bound, checked and finite", line(6, {0, 0}, {10, 5}), 1e38f, 1.0f, true},
      {"a band reaching past float's range", line(6, {3e38f, 0}, {0, 10}), 1e38f, 1.0f, false},
      {"no pixels a point", line(6, {0, 0}, {10, 5}), 2.0f, 0.0f, false},
      {"an infinite width", line(6, {0, 0}, {10, 5}), inf, 1.0f, false},
  };
  // A point that is not a number, or infinite, first, among the lanes, in the tail, last.
  for (const float bad : {nan, inf, -inf})
    for (const size_t at : {size_t{0}, size_t{3}, size_t{9}, size_t{10}}) {
      std::vector<Pt> points = line(11, {0, 0}, {10, 5});
      points[at].y = bad;
      cases.push_back({"a point that is not finite", points, 2.0f, 1.0f, false});
    }
  for (const Case& k : cases) {
    RecordingPainter painter;
    draw_points(painter, k.points, {Color32::rgb(0xffffff), k.width, 1.0f}, 1.0f, k.pixels_per_point);
    const std::vector<Shape> meshes = painter.of(Shape::Kind::Mesh);
    EXPECT_EQ(!meshes.empty(), k.drawn) << k.what;
    for (const Shape& mesh : meshes)
      for (const paint::MeshVertex& v : mesh.vertices)
        ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y)) << k.what;
  }
}

}  // namespace
}  // namespace vesk::editor::cables
