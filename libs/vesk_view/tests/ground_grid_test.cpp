// The ground's noise, textures and meshes, and the grid's adaptive lines.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "vesk_view/paint/grid.hpp"
#include "vesk_view/paint/ground.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint {
namespace {

TEST(GroundNoise, ZeroAtLatticePointsAndPeriodic) {
  for (const uint32_t p : {1u, 3u, 10u, 17u}) {
    for (const uint32_t seed : {0u, 0x9e3779b9u, 0x1d05u}) {
      for (int i = -3; i < 4; ++i) {
        // At a lattice point the offset to the corner is zero, so the noise is exactly zero for
        // any seed; negative points are covered too.
        EXPECT_EQ(ground::gradient_noise(p, seed, i, 2 * i), 0.0) << p << " " << seed << " " << i;
        const double x = i * 0.37 + 0.11, y = i * 0.53 - 0.29;
        // One whole period along either axis must land on the same value; the tolerance absorbs
        // the rounding of x + p.
        EXPECT_NEAR(ground::gradient_noise(p, seed, x, y), ground::gradient_noise(p, seed, x + p, y), 1e-9);
        EXPECT_NEAR(ground::gradient_noise(p, seed, x, y), ground::gradient_noise(p, seed, x, y - p), 1e-9);
        // The bound sits just above √½ ≈ 0.70711, the largest value 2D gradient noise with unit
        // gradients can reach.
        EXPECT_LE(std::abs(ground::gradient_noise(p, seed, x, y)), 0.7072);
      }
    }
  }
  // Not a number reads as lattice 0; huge coordinates saturate instead of overflowing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ground::gradient_noise(10, 0, nan, nan), 0.0);
  EXPECT_TRUE(std::isfinite(ground::gradient_noise(10, 0, 1e300, -1e300)));
}

TEST(GroundNoiseDeathTest, PeriodZeroIsAFault) {
  EXPECT_DEATH((void)ground::gradient_noise(0, 0, 0.5, 0.5), "period");
}

// Gives the digest as lowercase hex, two digits for each byte with a leading zero kept, so it can
// be compared with the 64-character strings below.
std::string sha256(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

TEST(GroundTextures, MatchTheReferenceAndKeepTheirFingerprints) {
  // The script is found through the path this source had when it was compiled, so the source tree
  // must still be there at run time.
  const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "ground_reference.py";
  const bool python = std::system("python3 -c 'pass' >/dev/null 2>&1") == 0;
  struct Case {
    bool palette;
    uint32_t layer;
    uint32_t side;
    const char* sha;
  };
  const Case cases[] = {
      {false, 0, 216, "7978a6f4eed98ed577de68bb6c287a7f94acd21fb1a2925c9af94b413b212356"},
      {false, 1, 153, "7baa11fd9ad1051abb118d945c6ab8797315bb5c748ca88bf64bb96014a73667"},
      {true, 0, 216, "c64b9dc5591ed61d1b6938190ad49ada388f4278b8e4b36ba407bea53dc844be"},
      {true, 1, 153, "a39f3b9d2a5da2185f22d8ff1af532bd968c72359f82338e55333050524bfa1b"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> texels = ground::rasterize(c.palette, c.layer);
    // Four bytes per texel: a side of 216 gives 186624 bytes, a side of 153 gives 93636.
    ASSERT_EQ(texels.size(), size_t{c.side} * c.side * 4);
    // Premultiplied: no channel above its alpha by more than the dither.
    for (size_t i = 0; i < texels.size(); i += 4)
      for (int ch = 0; ch < 3; ++ch) ASSERT_LE(texels[i + ch], texels[i + 3] + 1) << i;
    // The fingerprint is exact, so a change to a single texel byte fails here even if it is within
    // the tolerance of the reference comparison. It is checked before the python test, so it runs
    // on machines without python3 as well.
    EXPECT_EQ(sha256(texels), c.sha) << "palette " << c.palette << " layer " << c.layer;
    if (!python) continue;
    // Process id, palette and layer in the name keep parallel runs and the four cases from
    // overwriting each other's output.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / fmt::format("vesk_ground_{}_{}_{}.raw", ::getpid(), c.palette, c.layer);
    const std::string run = fmt::format("python3 '{}' {} {} '{}'", script.string(), c.palette ? 1 : 0, c.layer, out.string());
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> reference{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Removed before the comparison, so a mismatch leaves no file behind.
    std::filesystem::remove(out);
    ASSERT_EQ(reference.size(), texels.size());
    int worst = 0;
    for (size_t i = 0; i < texels.size(); ++i) worst = std::max(worst, std::abs(int{texels[i]} - int{reference[i]}));
    // The script may differ by one step per channel, which leaves room for rounding differences
    // between the two implementations.
    EXPECT_LE(worst, 1) << "palette " << c.palette << " layer " << c.layer;
  }
  // The skip comes last, after the size, alpha and fingerprint checks have run for the cases.
  if (!python) GTEST_SKIP() << "python3 is missing: the textures were not compared with the reference";
}

// Records each upload and hands out ids from 1 upwards, since 0 stands for no texture. The texels
// are copied because the span only borrows them and the tests read them after paint has returned.
struct CountingTextures final : ground::Textures {
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> texels;
  TextureId create_texture(std::string_view name, std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                           bool linear, bool repeat) override {
    EXPECT_EQ(rgba.size(), size_t{width} * height * 4);
    EXPECT_TRUE(linear && repeat);
    names.emplace_back(name);
    texels.emplace_back(rgba.begin(), rgba.end());
    return names.size();
  }
};

TEST(GroundPaint, MeshesCoverTheAreaInCellsOf64) {
  struct Case {
    const char* what;
    Rect visible;
    size_t vertices;
    float last_x;
  };
  // 64 wide is one column, so 2 × 2 vertices; 65 wide is two columns, so 3 × 2, with the last
  // column cut at 75 rather than running on to 138.
  const Case cases[] = {
      {"64 × 64: one cell", Rect{10, 20, 74, 84}, 4, 74},
      {"65 wide: two columns, the last at the edge", Rect{10, 20, 75, 84}, 6, 75},
      {"empty: still one cell", Rect{10, 20, 10, 20}, 4, 10},
  };
  for (const Case& c : cases) {
    ground::Ground g;
    CountingTextures textures;
    RecordingPainter painter;
    (void)ground::paint(g, textures, painter, c.visible, true, Pt{}, 0.5f, 0, 1.0);
    const std::vector<Shape> meshes = painter.of(Shape::Kind::Mesh);
    ASSERT_EQ(meshes.size(), 2u) << c.what;
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(meshes[k].vertices.size(), c.vertices) << c.what;
      // Each case is one cell high, so half the vertices form one row; a row of n has n - 1 cells
      // of two triangles: 6 vertices give 2 cells and 12 indices.
      EXPECT_EQ(meshes[k].indices.size(), (c.vertices / 2 - 1) * 6) << c.what;
      EXPECT_EQ(meshes[k].texture, k + 1) << c.what;
      // The index is the last vertex of the first row, which must lie on the area's right edge.
      EXPECT_EQ(meshes[k].vertices[c.vertices / 2 - 1].pos.x, c.last_x) << c.what;
    }
  }
}

TEST(GroundPaint, HoldFreezesTheDriftAndTexturesLoadOncePerPalette) {
  ground::Ground g;
  CountingTextures textures;
  const Rect visible{0, 0, 300, 200};
  // Ground and textures are shared by all calls while the painter is new each time, so uploads
  // carry over but shapes do not mix.
  auto paint_at = [&](bool hold, double time, float balance = 0.0f) {
    RecordingPainter painter;
    const ground::Painted p = ground::paint(g, textures, painter, visible, hold, Pt{40, -20}, balance, time, 2.0);
    return std::make_pair(painter.of(Shape::Kind::Mesh), p);
  };
  const auto [held_a, first] = paint_at(true, 1.0);
  EXPECT_EQ(first.uploads, 2u);
  EXPECT_EQ(textures.names, (std::vector<std::string>{"vesk-ground-0", "vesk-ground-1"}));
  EXPECT_FALSE(first.repaint_after_ms);
  const auto [held_b, second] = paint_at(true, 7.5);
  EXPECT_EQ(second.uploads, 0u);
  ASSERT_EQ(held_a.size(), 2u);
  // Times 1.0 and 7.5 must give identical vertices under hold; the same two times without hold
  // must differ.
  EXPECT_EQ(held_a[0].vertices, held_b[0].vertices);
  EXPECT_EQ(held_a[1].vertices, held_b[1].vertices);

  const auto [drift_a, drifting] = paint_at(false, 1.0);
  const auto [drift_b, later] = paint_at(false, 7.5);
  EXPECT_NE(drift_a[0].vertices, drift_b[0].vertices);
  ASSERT_TRUE(drifting.repaint_after_ms);
  // 1000 / 12 milliseconds: while drifting, the ground asks for about twelve repaints a second,
  // and under hold it asks for none.
  EXPECT_FLOAT_EQ(static_cast<float>(*drifting.repaint_after_ms), 83.333336f);

  // Balance moves weight between the layers: 0.88 ± 0.12 × β.
  const auto [balanced, unused] = paint_at(true, 1.0, 1.0f);
  // Balance 1 gives 0.88 + 0.12 = 1, so 255, for the first layer and 0.76 × 255 ≈ 194 for the
  // second; balance 0 gives 0.88 × 255 ≈ 224.
  EXPECT_EQ(balanced[0].vertices[0].colour, Color32::stored(255, 255, 255, 255));
  EXPECT_EQ(balanced[1].vertices[0].colour, Color32::stored(194, 194, 194, 194));
  EXPECT_EQ(held_a[0].vertices[0].colour, Color32::stored(224, 224, 224, 224));

  g.palette = true;
  // Changing the palette on a ground in use uploads both layers again, once; the next paint finds
  // them loaded.
  EXPECT_EQ(paint_at(true, 1.0).second.uploads, 2u);
  EXPECT_EQ(paint_at(true, 1.0).second.uploads, 0u);
  EXPECT_EQ(textures.names.size(), 4u);
}

// The texels are rasterised once for the process; every ground after the first, in either palette
// and in either order, still uploads what the rasterizer makes of its palette.
TEST(GroundPaint, EveryGroundUploadsTheRasterizersTexelsOfItsPalette) {
  // The order lets each palette come both after itself and after the other, so texels kept from
  // one palette cannot pass for the other's.
  for (const bool palette : {false, true, true, false}) {
    ground::Ground g;
    g.palette = palette;
    CountingTextures textures;
    RecordingPainter painter;
    (void)ground::paint(g, textures, painter, Rect{0, 0, 100, 100}, true, Pt{}, 0.5f, 0, 1.0);
    ASSERT_EQ(textures.texels.size(), 2u);
    for (uint32_t k = 0; k < 2; ++k) EXPECT_TRUE(textures.texels[k] == ground::rasterize(palette, k)) << palette << " " << k;
  }
}

TEST(GroundPaint, ALayerWithoutATextureDrawsNothing) {
  struct NoContext final : ground::Textures {
    TextureId create_texture(std::string_view, std::span<const uint8_t>, uint32_t, uint32_t, bool, bool) override {
      // Id 0 means no texture was made, and paint must then leave the layer out rather than draw a
      // mesh without one.
      return 0;
    }
  } textures;
  ground::Ground g;
  RecordingPainter painter;
  (void)ground::paint(g, textures, painter, Rect{0, 0, 100, 100}, true, Pt{}, 0, 0, 0);
  EXPECT_TRUE(painter.shapes.empty());
}

TEST(Grid, SpacingAdaptsToTheZoom) {
  struct Case {
    float zoom, step, points, width, minor;
  };
  // Points are 36 × zoom × step. At 0.4 a step of 1 would give 14.4, so the step doubles to 28.8;
  // at 0.1 it takes 8, while 18 points at 0.5 are still wide enough. Width is 0.9 × zoom held
  // between 0.6 and 1.4: 0.7 gives 0.63, 2.0 is cut from 1.8 to 1.4.
  const Case cases[] = {
      {1.0f, 1, 36, 0.9f, 1.0f},
      {0.5f, 1, 18, 0.6f, 0.6f},
      {0.4f, 2, 28.8f, 0.6f, 0.6f},
      {0.7f, 1, 25.2f, 0.63f, 0.6f},
      {2.0f, 1, 72, 1.4f, 1.0f},
      {0.1f, 8, 28.8f, 0.6f, 0.6f},
  };
  for (const Case& c : cases) {
    const grid::Spacing s = grid::spacing_at(c.zoom);
    EXPECT_EQ(s.step, c.step) << c.zoom;
    EXPECT_NEAR(s.points, c.points, 1e-4) << c.zoom;
    EXPECT_NEAR(s.width, c.width, 1e-6) << c.zoom;
    EXPECT_NEAR(s.minor, c.minor, 1e-6) << c.zoom;
  }
}

TEST(Grid, LinesFallOnCellsWithEveryFourthMajor) {
  RecordingPainter painter;
  grid::paint(painter, Rect{0, 0, 100, 50}, Rect{0, 0, 100, 50}, grid::View{1.0f, Pt{10, 5}}, 0, 0);
  std::vector<float> xs;
  std::vector<bool> majors;
  for (const Shape& s : painter.of(Shape::Kind::Line)) {
    // Keeps the vertical lines only; the horizontal ones have differing x at their ends.
    if (s.points[0].x != s.points[1].x) continue;
    xs.push_back(s.points[0].x);
    majors.push_back(s.stroke.colour == grid::kMajor);
    EXPECT_EQ(s.points[0].y, 0);
    EXPECT_EQ(s.points[1].y, 50);
  }
  // Lines stand at 10 + 36k for k from -1 to 4, so they begin and end outside the area. Majors are
  // k = 0 and k = 4, counted from the view's origin and not from the first line drawn.
  EXPECT_EQ(xs, (std::vector<float>{-26, 10, 46, 82, 118, 154}));
  EXPECT_EQ(majors, (std::vector<bool>{false, true, false, false, false, true}));

  // At zoom 0.4 every second line shows, 28.8 points apart, majors every eighth grid line.
  RecordingPainter skip;
  grid::paint(skip, Rect{0, 0, 200, 10}, Rect{0, 0, 200, 10}, grid::View{0.4f, Pt{}}, 0, 0);
  const std::vector<Shape> lines = skip.of(Shape::Kind::Line);
  ASSERT_GE(lines.size(), 3u);
  // Reading the first two lines this way relies on vertical lines being painted before horizontal
  // ones.
  EXPECT_NEAR(lines[1].points[0].x - lines[0].points[0].x, 28.8f, 1e-4);
  EXPECT_EQ(lines[0].stroke.colour, grid::kMajor);
  // The minor colour is faded by the 0.6 that spacing_at gives for zoom 0.4.
  EXPECT_EQ(lines[1].stroke.colour, grid::kMinor.times(0.6f));
}

TEST(Grid, ABadCameraDrawsNothingAndAFarOneEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Zoom must be a positive number and both offsets finite; a camera breaking either rule draws
  // nothing at all.
  for (const grid::View view : {grid::View{nan, Pt{}}, grid::View{1, Pt{inf, 0}}, grid::View{0, Pt{}},
                                grid::View{1, Pt{0, nan}}, grid::View{-1, Pt{}}}) {
    RecordingPainter painter;
    grid::paint(painter, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}, view, 0, 0);
    EXPECT_TRUE(painter.shapes.empty());
  }
  RecordingPainter far;
  // The offset is finite, so it is not refused, but near 3e30 adjacent floats lie far more than 36
  // apart. A loop that steps by adding the spacing would never advance there, so the line count
  // has to be bounded some other way.
  grid::paint(far, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}, grid::View{1, Pt{3e30f, -3e30f}}, 0, 0);
  EXPECT_LE(far.shapes.size(), 12u);
}

}  // namespace
}  // namespace vesk::editor::paint
