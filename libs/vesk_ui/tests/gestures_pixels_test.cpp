// The band in real pixels: its faint fill over the ground and its one-point border inside its
// rectangle, both blended as premultiplied alpha; and the crosshair the canvas asks for, which
// Dear ImGui cannot show itself.

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vesk_ui/cursor.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/gestures.hpp"

namespace vesk::ui {
namespace {

namespace ep = editor::paint;

std::array<int, 3> gesture_rgb(uint32_t p) { return {int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF}; }

// One channel of premultiplied `colour` over an opaque `ground` channel.
int over(int colour, int alpha, int ground) { return colour + ground * (255 - alpha) / 255; }

TEST(BandPixels, TheFillAndTheBorderBlendOverTheGround) {
  std::string why;
  const auto h = paint::PixelHarness::make(200, 120, 1.0f, why);
  if (!h) GTEST_SKIP() << why;
  const ep::Color32 ground = ep::Color32::rgb(0x808080);
  h->frame([](ep::Painter& p) { editor::canvas::paint_band(p, editor::Rect{20, 20, 180, 100}); }, ground);
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "band.png");

  const ep::Color32 fill = ep::Color32::from_straight(16, 17, 17, 18);
  const ep::Color32 edge = ep::Color32::from_straight(162, 165, 167, 179);
  const std::array<int, 3> inside = gesture_rgb(h->pixel(100, 60));
  const std::array<int, 3> row20 = gesture_rgb(h->pixel(100, 20)), row21 = gesture_rgb(h->pixel(100, 21));
  const std::array<int, 3> outside = gesture_rgb(h->pixel(100, 10));
  const std::array<int, 3> f{fill.r, fill.g, fill.b}, s{edge.r, edge.g, edge.b};
  for (size_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(inside[c], over(f[c], fill.a, 0x80), 2);
    // The border lies inside the rectangle, over the fill: its one point, feathered, is shared by
    // the first two rows inside.
    const float full = float(over(s[c], edge.a, inside[c]) - inside[c]);
    EXPECT_NEAR(float(row20[c] - inside[c] + row21[c] - inside[c]) / full, 1.0f, 0.15f);
    EXPECT_EQ(outside[c], 0x80);
  }
  // Nothing of the border outside the rectangle.
  EXPECT_EQ(gesture_rgb(h->pixel(100, 19))[0], 0x80);
}

TEST(PointerShapes, TheCrosshairAskedForIsTakenOnce) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiContext* kept = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  EXPECT_EQ(take_pointer_shape(context), PointerShape::Toolkit);
  ask_crosshair();
  EXPECT_EQ(take_pointer_shape(context), PointerShape::Crosshair);
  EXPECT_EQ(take_pointer_shape(context), PointerShape::Toolkit);
  ImGui::SetCurrentContext(kept);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vesk::ui
