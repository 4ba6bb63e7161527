// A portrait's real pixels, drawn offscreen: a compressor at threshold −20 dB and ratio 4 shows
// its knee in the block's ink over the faint axes, and matches its golden image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "vesk_view/body/portrait.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

TEST(PortraitPixels, ACompressorShowsItsKneeInTheInk) {
  std::string why;
  const auto h = PixelHarness::make(80, 40, 2, why);
  if (!h) GTEST_SKIP() << why;
  const ModuleSpec& spec = *nodes::shared_registry().get("compressor");
  NodeRecord node;
  node.kind = "compressor";
  for (const PortSpec& p : spec.ports)
    if (p.knob && (p.name == "threshold" || p.name == "ratio"))
      node.params.push_back({ControlId{p.knob->control}, std::string(p.name), p.name == "ratio" ? 4.0f : -20.0f});
  const std::map<PortId, editor::shell::PortLive> live;
  const ep::Color32 ink = ep::Color32::rgb(0x3fcbb4);
  h->frame([&](ep::Painter& p) {
    editor::paint::portrait::portrait_body.draw(
        editor::body::Cx{.rect = {5, 5, 75, 35}, .painter = p, .spec = spec, .node = node, .live = live, .ink = ink});
  });
  // The box is 34.5 × 30 at (22.75, 5); the knee at (X(−20), Y(−20)) = (0.68, 0.347) of it.
  const auto at = [&](float ux, float uy) { return h->pixel(int((22.75f + 34.5f * ux) * 2), int((5 + 30 * uy) * 2)); };
  EXPECT_EQ(at(0.68f, 0.92f - 0.86f * 40 / 60), 0x3fcbb4u);  // the knee, in the ink
  EXPECT_EQ(at(0.5f, 0.1f), 0x15171au);                      // open ground above the curve
  const uint32_t axis = at(0.12f, 0.5f);                      // the faint vertical axis
  EXPECT_NE(axis, 0x15171au);
  EXPECT_LT(axis & 0xFF, 0x70u);
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h->write_png(std::filesystem::path(VESK_UI_GOLDEN) / "portrait_compressor.png"));
  }
  const std::string differs = h->differs_from(std::filesystem::path(VESK_UI_GOLDEN) / "portrait_compressor.png");
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::paint
