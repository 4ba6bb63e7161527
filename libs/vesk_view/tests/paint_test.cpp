// The painter's shared side over the recording backend: colour fading and conversion, the
// transform and clip, shapes with numbers that are not finite dropped, the baked font sizes, and
// the theme's icons.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "vesk_editor/paint/color.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint {
namespace {

using K = Shape::Kind;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Color32, TimesAndStrengthFadeAllFourBytesAndStraightUndoesThePremultiply) {
  struct Case {
    const char* what;
    Color32 in;
    float f;
    Color32 times, strength;
  };
  const Case cases[] = {
      {"the panel grey at 0.72", Color32::rgb(0x24272c), 0.72f, {26, 28, 32, 184}, {26, 28, 32, 184}},
      {"halves round up", Color32::stored(1, 3, 5, 255), 0.5f, {1, 2, 3, 128}, {1, 2, 3, 128}},
      {"doubling clamps at 255", Color32::stored(100, 200, 10, 200), 2.0f, {200, 255, 20, 255}, {200, 255, 20, 255}},
      {"a negative factor clamps at 0", Color32::rgb(0xffffff), -1.0f, {}, {}},
      {"not a number is transparent", Color32::rgb(0xffffff), kNaN, {}, {}},
      {"nearest, not truncated", Color32::stored(10, 10, 10, 10), 0.96f, {10, 10, 10, 10}, {10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in.times(c.f), c.times) << c.what;
    EXPECT_EQ(c.in.strength(c.f), c.strength) << c.what;
  }
  struct Back {
    const char* what;
    Color32 in;
    Straight out;
  };
  const Back backs[] = {
      {"the faded grey submits as the grey at alpha 184", {26, 28, 32, 184}, {36, 39, 44, 184}},
      {"opaque is unchanged", Color32::rgb(0x3fcbb4), {0x3f, 0xcb, 0xb4, 255}},
      {"the selection fill", theme::kSelection, {0x3f, 0xcb, 0xb4, 0x66}},
      {"rgb stored above alpha is clamped", Color32::stored(200, 10, 0, 100), {255, 26, 0, 100}},
      {"alpha 0 is transparent black", Color32::stored(40, 0, 0, 0), {}},
  };
  for (const Back& b : backs) EXPECT_EQ(b.in.straight(), b.out) << b.what;
  EXPECT_EQ(Color32::from_straight(36, 39, 44, 184), (Color32{26, 28, 32, 184}));
}

TEST(FontChoice, TheNearestBakedSizeByRatio) {
  const std::pair<float, float> cases[] = {
      {8.0f, 8.0f}, {8.4f, 8.5f}, {9.4f, 9.0f}, {11.9f, 11.0f}, {12.2f, 13.0f}, {30.0f, 34.0f},
      {500.0f, 34.0f}, {1.0f, 8.0f}, {0.0f, 8.0f}, {-3.0f, 8.0f}, {kNaN, 8.0f},
      {std::numeric_limits<float>::infinity(), 34.0f},
  };
  for (auto [asked, baked] : cases) EXPECT_EQ(kBakedSizes[nearest_baked(asked)], baked) << asked;
  EXPECT_EQ(font::hint, (FontChoice{Family::PlexMono, 9.0f}));
  EXPECT_EQ(medium(11).family, Family::InterMedium);
  EXPECT_EQ(family_name(Family::InterMedium), "Inter Medium");
}

TEST(Painter, TheTransformScalesPointsRadiiWidthsAndTextAndTheClipIsInScreenPoints) {
  RecordingPainter p;
  const Color32 c = Color32::rgb(0x112233);
  p.push_transform({{10, 20}, 2});
  p.push_transform({{1, 1}, 0.5f});  // inner: screen = (10, 20) + 2 × ((1, 1) + 0.5 × q)
  EXPECT_EQ(p.transform(), (Transform{{12, 22}, 1}));
  p.pop_transform();
  p.push_clip({0, 0, 5, 5});
  p.rect_filled({1, 2, 3, 4}, 1.5f, c);
  p.rect_stroked({3, 4, 1, 2}, 0, {0.5f, c});  // corners given either way round
  p.circle_stroked({1, 1}, 3, {1, c});
  p.line({0, 0}, {1, 0}, {2, c});
  const Rect box = p.text({0, 0}, kCentre, mono(10), "ab\xe2\x80\x94", c);  // three characters
  EXPECT_EQ(p.measure(mono(10), "abc"), (Pt{15, 10}));
  p.pop_clip();
  p.pop_transform();
  ASSERT_EQ(p.shapes.size(), 7u);
  EXPECT_EQ(p.shapes[0].kind, K::PushClip);
  EXPECT_EQ(p.shapes[0].points, (std::vector<Pt>{{10, 20}, {20, 30}}));
  EXPECT_EQ(p.shapes[1].points, (std::vector<Pt>{{12, 24}, {16, 28}}));
  EXPECT_EQ(p.shapes[1].radius, 3.0f);
  EXPECT_EQ(p.shapes[2].points, (std::vector<Pt>{{12, 24}, {16, 28}}));
  EXPECT_EQ(p.shapes[2].stroke.width, 1.0f);
  EXPECT_EQ(p.shapes[3].radius, 6.0f);
  EXPECT_EQ(p.shapes[3].stroke.width, 2.0f);
  EXPECT_EQ(p.shapes[4].stroke.width, 4.0f);
  // Text at 10 points under scale 2 is set at 20: the recorder's 10 per character, 20 tall,
  // centred on (10, 20); the box comes back in units.
  EXPECT_EQ(p.shapes[5].font.size, 20.0f);
  EXPECT_EQ(p.shapes[5].points, (std::vector<Pt>{{-5, 10}}));
  EXPECT_EQ(box, (Rect{-7.5f, -5, 7.5f, 5}));
  EXPECT_EQ(p.shapes[6].kind, K::PopClip);
}

TEST(Painter, ShapesWithNumbersThatAreNotFiniteNeverReachTheBackend) {
  RecordingPainter p;
  const Color32 c = Color32::rgb(0xffffff);
  const Stroke s{1, c};
  const std::array<Pt, 3> with_nan = {{{0, 0}, {kNaN, 1}, {2, 2}}};
  const std::array<MeshVertex, 3> mesh_nan = {{{{0, 0}, {}, c}, {{1, kNaN}, {}, c}, {{0, 1}, {}, c}}};
  const std::array<uint32_t, 3> tri = {0, 1, 2};
  const auto every_primitive = [&](float v) {
    p.rect_filled({0, 0, v, 1}, 0, c);
    p.rect_filled({0, 0, 1, 1}, v, c);
    p.rect_stroked({v, 0, 1, 1}, 0, s);
    p.rect_stroked({0, 0, 1, 1}, 0, {v, c});
    p.circle_filled({v, 0}, 1, c);
    p.circle_filled({0, 0}, v, c);
    p.circle_stroked({0, 0}, 1, {v, c});
    p.line({0, 0}, {v, v}, s);
    p.line({0, 0}, {1, 1}, {v, c});
    p.polyline(with_nan, true, s);
    p.convex_fill(with_nan, c);
    p.mesh(mesh_nan, tri);
    p.text({v, 0}, kLeftTop, proportional(11), "x", c);
    p.text({0, 0}, kLeftTop, proportional(v), "x", c);
    EXPECT_EQ(p.measure(proportional(v), "x"), (Pt{0, 0}));
  };
  every_primitive(kNaN);
  every_primitive(std::numeric_limits<float>::infinity());
  EXPECT_TRUE(p.shapes.empty());
  // A zoom that is not a number drops everything drawn under it, finite or not.
  p.push_transform({{0, 0}, kNaN});
  p.rect_filled({0, 0, 1, 1}, 0, c);
  p.circle_stroked({0, 0}, 1, s);
  p.text({0, 0}, kLeftTop, proportional(11), "x", c);
  p.pop_transform();
  EXPECT_TRUE(p.shapes.empty());
  // Zero widths and radii are dropped as well; an empty text draws nothing.
  p.circle_filled({0, 0}, 0, c);
  p.line({0, 0}, {1, 1}, {0, c});
  p.line({0, 0}, {1, 1}, {-1, c});
  p.text({0, 0}, kLeftTop, proportional(11), "", c);
  EXPECT_TRUE(p.shapes.empty());
  // An empty box is a shape like any other.
  p.rect_filled({3, 3, 3, 3}, 0, c);
  EXPECT_EQ(p.shapes.size(), 1u);
}

// A mesh written into the painter's room arrives as the same mesh `mesh` hands on: the same
// vertices and indices, moved by the transform, dropped when a position is not finite unless its
// writer vouched for it, and the kept band's indices are the band's.
TEST(Painter, AMeshWrittenInItsRoomArrivesAsTheSameMesh) {
  const Color32 c = Color32::stored(10, 20, 30, 40);
  // Three points of a band, three vertices each: (x, y) at point i, vertex k = (10 i, k).
  std::array<MeshVertex, 9> vertices;
  for (size_t i = 0; i < 9; ++i) vertices[i] = {{10.0f * float(i / 3), float(i % 3)}, {}, i % 3 == 1 ? c : Color32{}};
  const std::span<const uint32_t> band = Painter::band_indices(3, 3);
  EXPECT_EQ(std::vector<uint32_t>(band.begin(), band.end()),
            (std::vector<uint32_t>{0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5, 3, 4, 6, 4, 6, 7, 4, 5, 7, 5, 7, 8}));
  const std::vector<uint32_t> two_by_two(Painter::band_indices(2, 2).begin(), Painter::band_indices(2, 2).end());
  EXPECT_EQ(two_by_two, (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(Painter::band_indices(4, 2).size(), 18u);
  EXPECT_TRUE(Painter::band_indices(4, 1).empty());

  const auto written = [&](Painter& p, Painter::Written how, std::span<const MeshVertex> from) {
    const std::span<MeshVertex> room = p.mesh_room(from.size());
    ASSERT_EQ(room.size(), from.size());
    std::copy(from.begin(), from.end(), room.begin());
    p.end_mesh(Painter::band_indices(3, 3), how);
  };
  for (const Transform t : {Transform{}, Transform{{5, -2}, 2.0f}}) {
    RecordingPainter plain, room, trusted;
    for (RecordingPainter* p : {&plain, &room, &trusted}) p->push_transform(t);
    plain.mesh(vertices, std::vector<uint32_t>(band.begin(), band.end()));
    written(room, Painter::Written::Unchecked, vertices);
    written(trusted, Painter::Written::Finite, vertices);
    ASSERT_EQ(plain.shapes.size(), 1u);
    for (const RecordingPainter* p : {&room, &trusted}) {
      ASSERT_EQ(p->shapes.size(), 1u);
      EXPECT_EQ(p->shapes[0].kind, K::Mesh);
      EXPECT_EQ(p->shapes[0].vertices, plain.shapes[0].vertices);
      EXPECT_EQ(p->shapes[0].indices, plain.shapes[0].indices);
      EXPECT_EQ(p->shapes[0].texture, 0u);
    }
  }
  EXPECT_EQ(RecordingPainter{}.mesh_room(0).size(), 0u);

  // A position that is not finite drops the mesh unless the writer vouched for every one; a
  // transform checks what it moved whatever the writer said.
  std::array<MeshVertex, 9> spoilt = vertices;
  spoilt[4].pos.y = kNaN;
  RecordingPainter checked;
  written(checked, Painter::Written::Unchecked, spoilt);
  EXPECT_TRUE(checked.shapes.empty());
  RecordingPainter overflowing;
  overflowing.push_transform({{0, 0}, 1e38f});
  written(overflowing, Painter::Written::Finite, vertices);
  EXPECT_TRUE(overflowing.shapes.empty());
  // Indices of the band for more points than the room holds are refused like any others.
  EXPECT_DEATH(
      {
        RecordingPainter short_room;
        short_room.mesh_room(6);
        short_room.end_mesh(Painter::band_indices(3, 3), Painter::Written::Finite);
      },
      "within its vertices");
}

// Every premultiplied colour turns straight as the plain division gives it: rgb × 255 / a rounded
// to nearest, a channel above the alpha clamped to it first.
TEST(Color32, StraightIsThePlainDivisionForEveryChannelAndAlpha) {
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned c = 0; c < 256; ++c) {
      const Straight got = Color32::stored(uint8_t(c), uint8_t(c), 0, uint8_t(a)).straight();
      const unsigned v = std::min(c, a);
      const unsigned want = a == 0 ? 0 : a == 255 ? c : (v * 255 + a / 2) / a;
      ASSERT_EQ(got.r, want) << c << " at alpha " << a;
      ASSERT_EQ(got.a, a);
    }
}

TEST(Theme, CaretsPointTheirFourWays) {
  const Color32 c = Color32::rgb(0x9aa2ab);
  for (uint8_t d = 0; d < 4; ++d) {
    RecordingPainter p;
    theme::caret(p, d, c, {10, 20});
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].kind, K::ConvexFill);
    EXPECT_EQ(p.shapes[0].fill, c);
    for (size_t i = 0; i < 3; ++i) {
      const Pt rel = theme::kCaretPoints[d][i];
      EXPECT_EQ(p.shapes[0].points[i], (Pt{10 + rel.x, 20 + rel.y})) << int(d);
    }
  }
  // The tip: up is above the centre, down below, left to the left, right to the right.
  EXPECT_LT(theme::kCaretPoints[0][2].y, 0);
  EXPECT_GT(theme::kCaretPoints[1][2].y, 0);
  EXPECT_LT(theme::kCaretPoints[2][2].x, 0);
  EXPECT_GT(theme::kCaretPoints[3][2].x, 0);
  RecordingPainter none;
  theme::caret(none, 4, c, {0, 0});
  EXPECT_TRUE(none.shapes.empty());
}

TEST(Theme, TheFolderIconDropsItsTabWhenFullyTransparent) {
  RecordingPainter p;
  theme::folder_plus(p, theme::kText, {10, 10});
  ASSERT_EQ(p.shapes.size(), 4u);
  EXPECT_EQ(p.shapes[0].kind, K::RectStroked);
  EXPECT_EQ(p.shapes[0].points, (std::vector<Pt>{{5, 7.5f}, {15, 14.5f}}));
  EXPECT_EQ(p.shapes[0].radius, 1.0f);
  EXPECT_EQ(p.shapes[1].kind, K::Polyline);
  EXPECT_FALSE(p.shapes[1].closed);
  EXPECT_EQ(p.shapes[1].points, (std::vector<Pt>{{6, 7.5f}, {6.5f, 6}, {9.5f, 6}, {10, 7.5f}}));
  EXPECT_EQ(p.shapes[2].points, (std::vector<Pt>{{8, 11}, {12, 11}}));
  EXPECT_EQ(p.shapes[3].points, (std::vector<Pt>{{10, 9}, {10, 13}}));
  for (const Shape& s : p.shapes) EXPECT_EQ(s.stroke, (Stroke{1, theme::kText}));
  RecordingPainter clear;
  theme::folder_plus(clear, Color32{}, {10, 10});
  EXPECT_EQ(clear.shapes.size(), 3u);
  EXPECT_TRUE(clear.of(K::Polyline).empty());
}

TEST(Theme, SocketsByShape) {
  const Color32 fill = Color32::rgb(0x2e3339);
  const Stroke ring{1.5f, theme::kAccent};
  RecordingPainter circle;
  theme::paint_socket(circle, theme::SocketKind::Circle, fill, ring, {0, 0}, 5);
  ASSERT_EQ(circle.shapes.size(), 2u);
  EXPECT_EQ(circle.shapes[0].kind, K::CircleFilled);
  EXPECT_EQ(circle.shapes[1].kind, K::CircleStroked);
  EXPECT_EQ(circle.shapes[1].radius, 5.0f);
  EXPECT_EQ(circle.shapes[1].stroke, ring);
  RecordingPainter square;
  theme::paint_socket(square, theme::SocketKind::Square, fill, ring, {10, 10}, 5);
  ASSERT_EQ(square.shapes.size(), 2u);
  for (const Shape& s : square.shapes) {
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_NEAR(s.points[0].x, 10 - 4.4f, 1e-5);
    EXPECT_NEAR(s.points[1].y, 10 + 4.4f, 1e-5);
  }
  EXPECT_EQ(square.shapes[0].kind, K::RectFilled);
  EXPECT_EQ(square.shapes[1].kind, K::RectStroked);
  RecordingPainter diamond;
  theme::paint_socket(diamond, theme::SocketKind::Diamond, fill, ring, {0, 0}, 5);
  ASSERT_EQ(diamond.shapes.size(), 2u);
  EXPECT_EQ(diamond.shapes[0].points, (std::vector<Pt>{{0, -6}, {6, 0}, {0, 6}, {-6, 0}}));
  EXPECT_TRUE(diamond.shapes[1].closed);
  for (Stroke bare : {Stroke{0, theme::kAccent}, Stroke{1.5f, Color32{}}, Stroke{1.5f, Color32::stored(9, 9, 9, 0)}}) {
    RecordingPainter filled_only;
    theme::paint_socket(filled_only, theme::SocketKind::Diamond, fill, bare, {0, 0}, 5);
    ASSERT_EQ(filled_only.shapes.size(), 1u);
    EXPECT_EQ(filled_only.shapes[0].kind, K::ConvexFill);
  }
}

}  // namespace
}  // namespace vesk::editor::paint
