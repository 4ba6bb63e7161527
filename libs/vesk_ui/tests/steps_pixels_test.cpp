// A gate lane of the step lanes body in real pixels: step 0 at 0 a thin grey strip on the bottom
// (#e8ecef × 0.22 over the panel),
// step 1 at 0.5 an outlined cell with an inset bar, step 2 at 1 lit by the phase: a full bar in the
// light colour with its cap, over the lit step's faint backdrop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "vesk_editor/body/steps.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

int steps_channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

bool steps_near(uint32_t got, uint32_t want, int tolerance = 8) {
  for (int shift : {0, 8, 16})
    if (std::abs(steps_channel(got, shift) - steps_channel(want, shift)) > tolerance) return false;
  return true;
}

TEST(StepsPixels, AGateLaneWithItsThirdStepLit) {
  std::string why;
  const auto h = PixelHarness::make(96, 67, 2, why);
  if (!h) GTEST_SKIP() << why;
  ModuleSpec spec;
  ArraySpec gate;
  gate.name = "gate", gate.min = 0, gate.max = 1, gate.min_len = 1, gate.max_len = 16, gate.control = 1;
  const ArraySpec arrays[] = {gate};
  NodeRecord node;
  node.arrays.push_back({ControlId{1}, "gate", {0.0f, 0.5f, 1.0f}});
  node.ports.entries.push_back({PortId{1, 0}, "phase", PortDir::Output});
  std::map<PortId, editor::shell::PortLive> live;
  live[PortId{1, 0}].last = 0.7f;  // 0.7 × 3 steps: step 2
  editor::body::BlockContent content;
  content.arrays = arrays;
  const ep::Rect body{0, 0, 96, 67};
  h->frame([&](ep::Painter& p) {
    editor::body::steps::steps_body.draw(editor::body::Cx{
        .rect = body, .painter = p, .spec = spec, .node = node, .live = live, .content = content,
        .ink = ep::Color32::rgb(0x3fcbb4)});
  });
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "steps_gate.png");
  // 32 points a step, bars 0 … 59, the band 60 … 67.
  const auto at = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  EXPECT_TRUE(steps_near(at(15, 58.6f), 0x434649)) << std::hex << at(15, 58.6f) << ": step 0's grey strip";
  EXPECT_TRUE(steps_near(at(15, 30), 0x15171a)) << "nothing above it";
  EXPECT_TRUE(steps_near(at(1.2f, 30), 0x15171a));
  EXPECT_TRUE(steps_near(at(47, 50), 0x319082)) << std::hex << at(47, 50) << ": step 1's inset bar";
  EXPECT_TRUE(steps_near(at(47, 10), 0x15171a)) << "the cell's inside above the bar is open";
  EXPECT_TRUE(steps_near(at(80, 30), 0xf4f6f8)) << std::hex << at(80, 30) << ": the lit bar";
  EXPECT_TRUE(steps_near(at(48, 63.25f), 0x353b42, 12) || steps_near(at(48, 63.75f), 0x353b42, 12))
      << std::hex << at(48, 63.25f) << " " << at(48, 63.75f) << ": the length band's line";
}

}  // namespace
}  // namespace vesk::ui::paint
