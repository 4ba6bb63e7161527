// The knob marks, operator signs, glyphs and plate effects in real pixels: a ring's corners are
// covered once, and one sheet of every picture matches its golden image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vesk_view/body/glyph.hpp"
#include "vesk_view/paint/marks.hpp"
#include "vesk_view/paint/plate.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;
namespace marks = editor::paint::marks;
namespace plate = editor::paint::plate;
namespace glyph = editor::body::glyph;
namespace ink = editor::body::ink;

TEST(MarksPixels, ARingsCornersAreCoveredOnce) {
  std::string why;
  const auto h = PixelHarness::make(20, 20, 1, why);
  if (!h) GTEST_SKIP() << why;
  const ep::Color32 half = ep::Color32::rgb(0xffffff).strength(0.5f);  // alpha 128: doubling shows
  h->frame([&](ep::Painter& p) { plate::ring(p, {4, 4, 16, 14}, half, 0, 1); }, ep::Color32::rgb(0x000000));
  const uint32_t edge = h->pixel(10, 4);
  EXPECT_NE(edge, 0u);
  for (const auto [x, y] : {std::pair{4, 4}, {15, 4}, {4, 13}, {15, 13}}) {
    EXPECT_EQ(h->pixel(x, y), edge) << x << "," << y;  // a corner pixel as bright as an edge pixel
  }
  EXPECT_EQ(h->pixel(4, 9), edge);
  EXPECT_EQ(h->pixel(10, 9), 0u);  // inside, nothing
  EXPECT_EQ(h->pixel(3, 3), 0u);   // outside, nothing
}

const ep::Color32 kMarkInk = ep::theme::kAccent;

void marks_sheet(ep::Painter& p) {
  // Marks: 11 a row, in 24 × 16 cells.
  for (size_t i = 0; i < marks::kMarkCount; ++i) {
    const auto m = static_cast<marks::Mark>(i);
    const float x = 6 + 24.0f * static_cast<float>(i % 11), y = 4 + 16.0f * static_cast<float>(i / 11);
    marks::stroke_in(m, p, {x, y, x + 11 * marks::grid_width(m) / 11, y + 11}, kMarkInk, 1.6f);
  }
  // Signs: 8 a row, in 34 × 26 cells.
  for (size_t i = 0; i < marks::kNotationCount; ++i) {
    const auto n = static_cast<marks::Notation>(i);
    const float x = 6 + 34.0f * static_cast<float>(i % 8), y = 56 + 26.0f * static_cast<float>(i / 8);
    marks::draw_with(n, p, {x, y, x + 20 * marks::aspect(n), y + 20}, ep::theme::kText, 2.4f);
  }
  // Glyphs as corner marks of 24 × 16 blocks, then the selector raised.
  for (size_t i = 0; i < glyph::kGlyphCount; ++i) {
    const float x = 3 + 24.0f * static_cast<float>(i % 11), y = 134 + 16.0f * static_cast<float>(i / 11);
    glyph::paint_corner_mark(p, {x, y, x + 24, y + 16}, static_cast<glyph::Glyph>(i), kMarkInk);
  }
  glyph::select_arm(ink::Ink{p, {6 + 24 * 7, 137 + 16, 6 + 24 * 7 + 17.6f, 137 + 16 + 11}, {1.6f, kMarkInk},
                             {1.0f, ep::Color32::stored(0x2e, 0x2f, 0x30, 0x33)}},
                    true);
  // Plates: a halo, a take counting in, a landing take half faded, a tide at a quarter phase.
  const ep::Rect plates[] = {{6, 172, 66, 212}, {72, 172, 132, 212}, {138, 172, 198, 212}, {204, 172, 264, 212}};
  for (const ep::Rect& r : plates) p.rect_filled(r, 0, ep::Color32::rgb(0x24272c));
  plate::paint_halo(p, plates[0], kMarkInk);
  plate::paint_take(p, plates[1], {plate::TakePlate::Kind::TakeCountIn, 2}, 0.0);
  plate::paint_take(p, plates[2], {plate::TakePlate::Kind::TakeLanded, 0, 0, 0.5f}, 0.0);
  plate::paint_tide(p, plates[3], kMarkInk, 0.25f);
}

TEST(MarksPixels, TheSheetOfMarksSignsAndGlyphsMatchesItsGoldenImage) {
  std::string why;
  const auto h = PixelHarness::make(272, 218, 2, why);
  if (!h) GTEST_SKIP() << why;
  h->frame(marks_sheet);
  const std::filesystem::path golden = std::filesystem::path(VESK_UI_GOLDEN) / "marks_sheet.png";
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h->write_png(golden));
  }
  const std::string differs = h->differs_from(golden);
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::paint
