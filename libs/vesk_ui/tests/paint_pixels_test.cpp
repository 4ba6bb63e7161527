// The painter's real pixels, drawn offscreen: a faded colour blends as premultiplied alpha should,
// and a sheet of the theme's icons and the ink primitives matches its golden image.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "vesk_view/paint/ink.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;
namespace ink = editor::body::ink;

// Checks the painter in two ways: one blended pixel against arithmetic, and a whole sheet against
// a stored image. The first test works out its expected channels from the same colours it draws,
// so it needs no golden file. The sheet function is handed to the harness as the frame callback
// and draws at fixed places, so moving a shape changes the image. Both tests skip with the
// harness's reason when none can be made.
TEST(PaintPixels, AFadedColourBlendsOverThePanelAsPremultipliedAlpha) {
  std::string why;
  const auto h = PixelHarness::make(40, 20, 1, why);
  if (!h) GTEST_SKIP() << why;
  const ep::Color32 faded = ep::Color32::rgb(0x24272c).times(0.72f);  // (26, 28, 32, 184)
  h->frame([&](ep::Painter& p) { p.rect_filled({5, 5, 35, 15}, 0, faded); }, ep::theme::panel_fill);
  // Premultiplied over: out = src + dst × (1 − a).
  const ep::Color32 under = ep::theme::panel_fill;
  // With alpha 184 about 0.278 of the panel remains, so red comes to 26 + 21 × 0.278, or about
  // 31.8. Multiplying the source by alpha a second time would give about 24.6, well outside the
  // tolerance of 1.
  const float keep = 1.0f - faded.a / 255.0f;
  const std::array<float, 3> want = {faded.r + under.r * keep, faded.g + under.g * keep, faded.b + under.b * keep};
  const uint32_t got = h->pixel(20, 10);
  const std::array<int, 3> channels = {int(got >> 16) & 0xFF, int(got >> 8) & 0xFF, int(got) & 0xFF};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(channels[i], want[i], 1.0) << "channel " << i;
  EXPECT_EQ(h->pixel(1, 1), 0x15171au);  // outside, the panel
}

// Carets, sockets, the folder icon, ink primitives, a mesh and text, at twice the pixels.
void sheet(ep::Painter& p) {
  namespace t = ep::theme;
  for (uint8_t d = 0; d < 4; ++d) t::caret(p, d, ep::Color32::rgb(0x9aa2ab), {12.0f + 14 * d, 12});
  t::folder_plus(p, t::kText, {74, 12});
  const ep::Stroke ring{1.0f, t::kAccent};
  t::paint_socket(p, t::SocketKind::Circle, t::kWidget, ring, {96, 12}, 5);
  t::paint_socket(p, t::SocketKind::Square, t::kWidget, ring, {112, 12}, 5);
  t::paint_socket(p, t::SocketKind::Diamond, t::kWidget, ring, {128, 12}, 5);
  // The stroke has zero width, so this diamond covers the case of a fill without an outline.
  t::paint_socket(p, t::SocketKind::Diamond, t::kWarning, {0, t::kAccent}, {144, 12}, 5);
  const ep::Stroke main{1.5f, t::kText};
  const ep::Stroke ghost{1.0f, ep::Color32::stored(0x4f, 0x50, 0x51, 0x57)};
  const auto box = [](float x, float y) { return ep::Rect{x, y, x + 30, y + 20}; };
  // Forms count from 1, so the boxes start at x 8, 44 and 80, which leaves the next place, 116,
  // for the pulse trains.
  for (uint8_t form = 1; form <= 3; ++form) ink::Ink{p, box(8 + 36.0f * (form - 1), 28), main, ghost}.plot(form);
  const std::array<ink::Pulse, 2> up = {{{0.1f, 0.3f}, {0.6f, 0.8f}}};
  // This pulse starts below 0, unlike the two above, so the sheet also covers one that begins
  // before the range.
  const std::array<ink::Pulse, 1> down = {{{-0.2f, 0.5f}}};
  ink::Ink{p, box(116, 28), main, ghost}.trains(up, down);
  const ink::Ink shapes{p, box(8, 54), main, ghost};
  shapes.dot(0.2f, 0.5f, 0.15f);
  shapes.ring(0.55f, 0.5f, 0.2f);
  shapes.ex(0.75f, 0.25f, 0.95f, 0.75f);
  const std::array<ep::Pt, 3> zig = {{{0, 1}, {0.5f, 0}, {1, 1}}};
  ink::Ink{p, box(44, 54), main, ghost}.dashed(zig, 0.15f, 0.1f);
  const ink::Ink letters{p, box(80, 54), main, ghost};
  letters.letter_z(2, 4, 12, 16);
  letters.power_one();
  const std::vector<ep::Pt> arc = ink::arc(12, 0.5f, 0.5f, 0.4f, 0.4f, 180, 360);
  ink::Ink{p, box(116, 54), main, ghost}.path(arc);
  // Each corner has its own colour, so the image depends on blending across the triangle. The last
  // is stored premultiplied: blue equals alpha at 0x40, a pure blue at about a quarter strength.
  const std::array<ep::MeshVertex, 3> tri = {{{{152, 30}, {}, t::kAccent},
                                               {{176, 30}, {}, ep::Color32::rgb(0xe8be4a)},
                                               {{164, 50}, {}, ep::Color32::stored(0, 0, 0x40, 0x40)}}};
  const std::array<uint32_t, 3> idx = {0, 1, 2};
  p.mesh(tri, idx);
  p.rect_stroked({152, 54, 176, 74}, 4, {1, t::kBorder});
  p.text({8, 80}, ep::kLeftTop, ep::proportional(11), "Inter 11 \u2318\u2325\u21e7 \u2014 \u2192", t::kText);
  p.text({8, 96}, ep::kLeftTop, ep::mono(10), "mono 10 \u21b5 \u266f \u2248 \u221e", t::kSecondary);
  // Aligned by its end, so the text runs leftwards from x 176 and stays within the 184 wide sheet.
  p.text({176, 96}, {ep::Align::End, ep::Align::Start}, ep::medium(9), "medium 9", t::kAccent);
}

TEST(PaintPixels, TheSheetOfIconsAndInkMatchesItsGoldenImage) {
  std::string why;
  const auto h = PixelHarness::make(184, 112, 2, why);
  if (!h) GTEST_SKIP() << why;
  h->frame(sheet);
  // The first caret points up: its fill below its tip at (12, 10.25), the panel above it.
  EXPECT_EQ(h->pixel(24, 26), 0x9aa2abu);
  // The image has two pixels to a point, so row 16 is y 8, above the tip, while row 26 is y 13,
  // inside the caret.
  EXPECT_EQ(h->pixel(24, 16), 0x15171au);
  // The image is written before the comparison, so a run that writes it then compares against the
  // file it has just made.
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h->write_png(std::filesystem::path(VESK_UI_GOLDEN) / "paint_sheet.png"));
  }
  const std::string differs = h->differs_from(std::filesystem::path(VESK_UI_GOLDEN) / "paint_sheet.png");
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::paint
