// The canvas's backdrop in real pixels: premultiplied textures blended over the panel colour,
// grid lines on their columns, and the ground's faint blotches.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/textures.hpp"
#include "vesk_view/paint/grid.hpp"
#include "vesk_view/paint/ground.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

constexpr uint32_t kPanel = 0x15171a;

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xff); }

void shot(const PixelHarness& h, const char* name) {
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h.write_png(std::filesystem::path(dir) / name);
}

TEST(Backdrop, APremultipliedTexelBlendsOverThePanel) {
  std::string why;
  const auto h = PixelHarness::make(64, 64, 1, why);
  if (!h) GTEST_SKIP() << why;
  const uint8_t texel[4] = {96, 48, 24, 128};  // σC with σ = 128/255
  std::vector<uint8_t> texels;
  for (int i = 0; i < 4; ++i) texels.insert(texels.end(), std::begin(texel), std::end(texel));
  std::unique_ptr<GlTextures> textures;
  h->frame([&](ep::Painter& p) {
    textures = std::make_unique<GlTextures>();
    const ep::TextureId t = textures->create_texture("test", texels, 2, 2, true, true);
    EXPECT_TRUE(premultiplied(t));
    const ep::Color32 white = ep::Color32::stored(255, 255, 255, 255);
    const ep::MeshVertex quad[4] = {{{10, 10}, {0, 0}, white}, {{50, 10}, {1, 0}, white},
                                    {{10, 50}, {0, 1}, white}, {{50, 50}, {1, 1}, white}};
    const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
    p.mesh(quad, indices, t);
  });
  shot(*h, "backdrop_texel.png");
  const double keep = 1.0 - texel[3] / 255.0;
  const uint32_t got = h->pixel(30, 30);
  for (int ch = 0; ch < 3; ++ch) {
    const int shift = 16 - 8 * ch;
    const double want = texel[ch] + keep * channel(kPanel, shift);
    EXPECT_NEAR(channel(got, shift), want, 1.0) << "channel " << ch;
  }
  EXPECT_EQ(h->pixel(5, 5), kPanel);
  textures.reset();
}

TEST(Backdrop, GridLinesFallOnTheirColumnsAtZoomOne) {
  std::string why;
  const auto h = PixelHarness::make(200, 120, 1, why);
  if (!h) GTEST_SKIP() << why;
  const ep::Rect area{0, 0, 200, 120};
  h->frame([&](ep::Painter& p) { ep::grid::paint(p, area, area, ep::grid::View{1.0f, ep::Pt{10.5f, 5.5f}}, 0, 0); });
  shot(*h, "backdrop_grid.png");
  // Vertical lines at x = 36 i + 10.5: the two pixel columns it meets (with the toolkit's smoothing
  // fringe) are lit, the ones between are panel.
  const int y = 20;  // clear of the horizontal lines at 5.5, 41.5, 77.5
  std::vector<int> lit;
  for (int x = 0; x < 200; ++x)
    if (h->pixel(x, y) != kPanel) lit.push_back(x);
  EXPECT_EQ(lit, (std::vector<int>{10, 11, 46, 47, 82, 83, 118, 119, 154, 155, 190, 191}));
  // The line of grid index 0 is major (#262a30), the others minor (#1e2125).
  EXPECT_GT(channel(h->pixel(10, y), 16), channel(h->pixel(46, y), 16));
}

TEST(Backdrop, TheGroundShowsFaintBlotches) {
  std::string why;
  const auto h = PixelHarness::make(400, 300, 1, why);
  if (!h) GTEST_SKIP() << why;
  ep::ground::Ground ground;
  std::unique_ptr<GlTextures> textures;
  h->frame([&](ep::Painter& p) {
    textures = std::make_unique<GlTextures>();
    (void)ep::ground::paint(ground, *textures, p, ep::Rect{0, 0, 400, 300}, true, ep::Pt{}, 0.5f, 0, 3.0);
  });
  shot(*h, "backdrop_ground.png");
  int tinted = 0, brightest = 0;
  for (int y = 0; y < 300; y += 3) {
    for (int x = 0; x < 400; x += 3) {
      const uint32_t c = h->pixel(x, y);
      if (c != kPanel) ++tinted;
      for (int shift : {16, 8, 0}) brightest = std::max(brightest, channel(c, shift) - channel(kPanel, shift));
    }
  }
  EXPECT_GT(tinted, 100);
  // Two layers of at most about 15 % over the panel.
  EXPECT_LT(brightest, 80);
  textures.reset();
}

}  // namespace
}  // namespace vesk::ui::paint
