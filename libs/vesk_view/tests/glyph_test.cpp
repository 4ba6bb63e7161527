// Glyph pictures: every picture against its golden shape list, the selector's arm, the fault of
// drawing the selector as a plain symbol, and the corner mark's slot and inks.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "shapes_golden.hpp"
#include "vesk_view/body/glyph.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::glyph {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;
using K = Shape::Kind;

// Pins how glyph pictures are drawn by recording their shapes instead of showing them. The corner
// helper sends a glyph through paint_corner_mark, while the selector and die tests call select_arm
// or draw_symbol directly to choose the box or the arm's state. One golden text covers all
// pictures as a whole; the other tests fix slot geometry, strokes and shape order with worked
// numbers.
const Color32 kInk = Color32::rgb(0x3fcbb4);
// The corner helper passes only kInk, so finding this colour on PortOut's wall shows that
// paint_corner_mark supplies the ghost itself.
const Color32 kGhost = Color32::stored(0x2e, 0x2f, 0x30, 0x33);

std::vector<Shape> corner(Glyph g, Color32 colour = kInk) {
  RecordingPainter p;
  paint_corner_mark(p, {100, 200, 300, 400}, g, colour);
  return p.shapes;
}

TEST(Glyphs, EveryPictureMatchesItsGoldenList) {
  std::string out;
  for (size_t i = 0; i < kGlyphCount; ++i) {
    const auto g = static_cast<Glyph>(i);
    out += paint::golden::section(fmt::format("glyph {} {}", i, name(g)), corner(g));
    // The selector has two arm states and the corner mark shows just one, so the other is recorded
    // here in the same slot, 17.6 by 11 from (103, 203).
    if (g == Glyph::Selector) {
      RecordingPainter p;
      select_arm(ink::Ink{p, {103, 203, 103 + 17.6f, 214}, {1.6f, kInk}, {1.0f, kGhost}}, true);
      out += paint::golden::section("glyph 6 Selector raised", p.shapes);
    }
  }
  paint::golden::expect_matches(out, std::filesystem::path(VESK_EDITOR_GOLDEN) / "glyphs.txt");
}

TEST(Glyphs, TheCornerMarkSitsInItsSlot) {
  struct Row {
    Glyph glyph;
    float width;
  };
  // Widths are aspect times the height of 11: 1.7 gives 18.7 for PortOut, 1.15 gives 12.65 for
  // PressureIn.
  for (const Row row : {Row{Glyph::PortOut, 18.7f}, Row{Glyph::Die, 11}, Row{Glyph::GateIn, 15.4f},
                        Row{Glyph::Keyboard, 17.6f}, Row{Glyph::PressureIn, 12.65f}}) {
    EXPECT_NEAR(aspect(row.glyph) * 11, row.width, 1e-4) << name(row.glyph);
    // Every point of the picture inside the slot from (103, 203), 11 tall.
    for (const Shape& s : corner(row.glyph)) {
      // Only the points are tested; radii and stroke widths are not added to them.
      for (const paint::Pt p : s.points) {
        EXPECT_GE(p.x, 103 - 1e-4) << name(row.glyph);
        EXPECT_LE(p.x, 103 + row.width + 1e-4) << name(row.glyph);
        EXPECT_GE(p.y, 203 - 1e-4) << name(row.glyph);
        EXPECT_LE(p.y, 214 + 1e-4) << name(row.glyph);
      }
    }
  }
  // PortOut: the ghost wall at x 0.92 of 18.7, the main line from 0.08.
  const std::vector<Shape> out = corner(Glyph::PortOut);
  // The wall is recorded before the main line, so it lies beneath it; the count is asserted first
  // because the indexing below relies on it.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[0].points[0].x, 103 + 0.92f * 18.7f, 1e-4);
  EXPECT_EQ(out[0].stroke, (paint::Stroke{1.0f, kGhost}));
  EXPECT_EQ(out[1].stroke, (paint::Stroke{1.6f, kInk}));
  EXPECT_NEAR(out[1].points[0].x, 103 + 0.08f * 18.7f, 1e-4);
}

TEST(Glyphs, DiePipsKeepTheirFloor) {
  RecordingPainter p;
  draw_symbol(Glyph::Die, ink::Ink{p, {0, 0, 10, 10}, {1.6f, kInk}, {1.0f, kGhost}});
  const std::vector<Shape> pips = p.of(K::CircleFilled);
  ASSERT_EQ(pips.size(), 5u);
  for (const Shape& pip : pips) EXPECT_EQ(pip.radius, 0.8f);  // 0.062 × 10 is below the floor
  RecordingPainter big;
  draw_symbol(Glyph::Die, ink::Ink{big, {0, 0, 100, 100}, {1.6f, kInk}, {1.0f, kGhost}});
  // At 100 the scaled radius, 0.062 × 100 = 6.2, is above the 0.8 floor and is used as it is.
  EXPECT_NEAR(big.of(K::CircleFilled)[0].radius, 6.2f, 1e-5);
}

TEST(Glyphs, TheSelectorsArm) {
  for (const bool raised : {false, true}) {
    RecordingPainter p;
    select_arm(ink::Ink{p, {0, 0, 100, 50}, {1.6f, kInk}, {1.0f, kGhost}}, raised);
    ASSERT_EQ(p.shapes.size(), 8u);
    // Shape order is part of the contract: six shapes come first, then the arm, then the pivot.
    const Shape& arm = p.shapes[6];
    EXPECT_EQ(arm.kind, K::Line);
    EXPECT_EQ(arm.points[0], (paint::Pt{74, 25}));
    EXPECT_NEAR(arm.points[1].x, 32, 1e-4);
    // In a box 50 tall the arm ends at 0.8 of the height when raised is true and at 0.2 when it is
    // false.
    EXPECT_NEAR(arm.points[1].y, raised ? 40 : 10, 1e-4);
    // The raised arm ignores the ink's main stroke and takes its own thinner, fixed light one.
    EXPECT_EQ(arm.stroke, (raised ? paint::Stroke{1.3f, Color32::rgb(0xf4f6f8)} : paint::Stroke{1.6f, kInk}));
    EXPECT_EQ(p.shapes[7].kind, K::CircleStroked);  // the pivot last
    EXPECT_NEAR(p.shapes[7].radius, 3.75f, 1e-5);
  }
  // The corner mark draws the selector with its arm up.
  EXPECT_NEAR(corner(Glyph::Selector)[6].points[1].y, 203 + 0.2f * 11, 1e-4);
}

TEST(GlyphsDeathTest, TheSelectorIsNoPlainSymbol) {
  // The threadsafe style runs the test binary afresh for the child process instead of continuing
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RecordingPainter p;
        draw_symbol(Glyph::Selector, ink::Ink{p, {0, 0, 16, 10}, {1.6f, kInk}, {1.0f, kGhost}});
      },
      "internal error: entered unreachable code: the switch draws through select_arm");
}

}  // namespace
}  // namespace vesk::editor::body::glyph
