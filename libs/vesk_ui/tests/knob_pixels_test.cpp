// Knob rows and cells in real pixels, drawn offscreen at twice the pixels: at rest, hovered,
// modulated and a division knob off the bar's grid, beside the cells in the same states and a trim,
// held against their golden image.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vesk_contract/division.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_view/controls/knob/trim.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/controls/knob/cell.hpp"

namespace vesk::ui::paint::knob_pixels {
namespace {

namespace ep = editor::paint;
namespace kn = editor::controls::knob;

const ep::Color32 kInk = ep::Color32::rgb(0x3fcbb4);
const ep::Color32 kCableA = ep::Color32::rgb(0xe8be4a);
const ep::Color32 kCableB = ep::Color32::rgb(0xd16ba5);

KnobSpec cutoff() {
  KnobSpec k;
  k.name = "cutoff";
  k.min = 20;
  k.max = 20000;
  k.default_value = 1000;
  k.taper = Taper::Log;
  k.unit = Unit::Hz;
  k.role = 0;
  return k;
}

KnobSpec division() {
  static const auto labels = [] {
    std::array<std::string_view, kDivisionCount> l{};
    for (size_t i = 0; i < kDivisionCount; ++i) l[i] = kDivisions[i].label;
    return l;
  }();
  KnobSpec k;
  k.name = "div";
  k.min = 0;
  k.max = float(kDivisionCount - 1);
  k.default_value = 7;
  k.taper = Taper::Stepped;
  k.labels = labels;
  k.role = 33;
  return k;
}

constexpr float kRowW = 130, kRowH = 20, kCellW = 62, kCellH = 34;

// Four rows down the left, four cells and a trim down the right.
void sheet(ep::Painter& p) {
  const KnobSpec k = cutoff();
  const std::array<kn::ModIn, 2> mods = {{{Edge{}, kCableA, 0.25f, 0.6f}, {Edge{}, kCableB, -0.4f, -0.3f}}};
  kn::KnobLook mark;
  mark.label = kn::KnobMark{};
  kn::KnobLook caption;
  caption.label = kn::Caption{"cut", ep::Color32::rgb(0x9aa2ab)};
  kn::KnobLook bar;
  bar.bar = 3.5f;
  const float x = 6, y = 6, step = 24;
  kn::paint_row(p, {x, y, x + kRowW, y + kRowH}, 1000, k, kInk, {}, mark, false);
  kn::paint_row(p, {x, y + step, x + kRowW, y + step + kRowH}, 440, k, kInk, {}, caption, true);
  kn::paint_row(p, {x, y + 2 * step, x + kRowW, y + 2 * step + kRowH}, 2000, k, kInk, mods, mark, false);
  kn::paint_row(p, {x, y + 3 * step, x + kRowW, y + 3 * step + kRowH}, 12, division(), kInk, {}, bar, false);

  const float cx = 146, cstep = 38;
  const auto cell = [&](int i) { return ep::Rect{cx, y + cstep * i, cx + kCellW, y + cstep * i + kCellH}; };
  kn::paint_cell(p, cell(0), 1000, k, {}, mark, false);
  kn::paint_cell(p, cell(1), 12500, k, {}, caption, true);
  kn::paint_cell(p, cell(2), 2000, k, mods, mark, false);
  kn::paint_cell(p, cell(3), 12, division(), {}, bar, false);
  kn::trim::paint_trim(p, kCableA, true, {cx + kCellW + 16, y + 12}, -0.6f);
  kn::trim::paint_trim(p, kCableB, false, {cx + kCellW + 16, y + 40}, 0.35f);
}

TEST(KnobPixels, RowsCellsAndTrimsMatchTheirGoldenImage) {
  std::string why;
  const auto h = PixelHarness::make(240, 160, 2, why);
  if (!h) GTEST_SKIP() << why;
  h->frame(sheet);
  const auto at = [&](float px, float py) { return h->pixel(int(px * 2), int(py * 2)); };
  EXPECT_EQ(at(6 + kRowW - 1, 6 + 1), 0x15171au);          // the row at rest: no fill
  EXPECT_EQ(at(6 + kRowW - 1, 6 + 24 + 1), 0x3a4047u);     // the hovered row's fill
  EXPECT_EQ(at(146 + kCellW - 1, 6 + 38 + 1), 0x3a4047u);  // the hovered cell's fill
  EXPECT_EQ(at(6 + 8, 6 + 10), 0x222a2eu);                 // the face's middle
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h->write_png(std::filesystem::path(VESK_UI_GOLDEN) / "knob_sheet.png"));
  }
  const std::string differs = h->differs_from(std::filesystem::path(VESK_UI_GOLDEN) / "knob_sheet.png");
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::paint::knob_pixels
