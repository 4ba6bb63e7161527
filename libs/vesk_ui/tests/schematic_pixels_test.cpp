// Schematic bodies in real pixels, drawn offscreen: an And block 26 points high in the block's ink
// whose "a" pin is lit (its stub and a large dot in the lit colour) while "b" and "out" stay in
// the ink; and a sheet of every operator at its shipped kind's defaults with a few glyph kinds,
// the selector once with its arm raised. Each matches its golden image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vesk_view/body/schematic.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::paint {
namespace schematic_pixels_test {

namespace ep = editor::paint;

int channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

// Each channel within `tolerance` of 0xRRGGBB.
bool near(uint32_t got, uint32_t want, int tolerance = 8) {
  for (int shift : {0, 8, 16})
    if (std::abs(channel(got, shift) - channel(want, shift)) > tolerance) return false;
  return true;
}

// A thin line's pixels are smoothed into the ground; what tells them apart is their hue: the lit
// colour is a bright grey, the ink a green well above its red.
bool lit(uint32_t rgb) {
  const int r = channel(rgb, 16), g = channel(rgb, 8), b = channel(rgb, 0);
  return r > 0x80 && std::abs(r - g) < 8 && std::abs(g - b) < 8;
}
bool inked(uint32_t rgb) { return channel(rgb, 8) > 0x70 && channel(rgb, 8) > channel(rgb, 16) + 0x40; }

// The last frame against the golden image of that name (rewritten first with VESK_UI_WRITE_GOLDEN=1).
void expect_golden(const PixelHarness& h, const char* name) {
  const std::filesystem::path golden = std::filesystem::path(VESK_UI_GOLDEN) / name;
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h.write_png(golden));
  }
  const std::string differs = h.differs_from(golden);
  EXPECT_TRUE(differs.empty()) << differs;
}

// A block of a shipped kind: its node with one port entry per port.
NodeRecord block_of(const ModuleSpec& spec) {
  NodeRecord node;
  node.kind = std::string(spec.id);
  uint32_t next = 1;
  for (const PortSpec& p : spec.ports) node.ports.entries.push_back({PortId{next++, 0}, std::string(p.name), p.dir});
  return node;
}

TEST(SchematicPixels, AnAndGateLightsItsHighPin) {
  std::string why;
  const auto h = PixelHarness::make(80, 40, 2, why);
  if (!h) GTEST_SKIP() << why;
  const ModuleSpec& spec = *nodes::shared_registry().get("and");
  const NodeRecord node = block_of(spec);
  std::map<PortId, editor::shell::PortLive> live;
  live[*node.ports.port_by_name("a")].last = 1.0f;
  const ep::Color32 ink = ep::Color32::rgb(0x3fcbb4);
  h->frame([&](ep::Painter& p) {
    editor::body::schematic::schematic_body.draw(
        editor::body::Cx{.rect = {5, 5, 75, 35}, .painter = p, .spec = spec, .node = node, .live = live, .ink = ink});
  });
  // The box: 26 high (the body is 30), 1.7 × 26 = 44.2 wide, at (17.9, 7).
  const auto at = [&](float ux, float uy) { return h->pixel(int((17.9f + 44.2f * ux) * 2), int((7 + 26 * uy) * 2)); };
  EXPECT_TRUE(near(at(0.03f, 0.28f), 0xf4f6f8)) << std::hex << at(0.03f, 0.28f);  // "a": the lit dot
  EXPECT_TRUE(lit(at(0.03f, 0.28f + 0.085f))) << std::hex << at(0.03f, 0.365f);   // 2.2 points below: within 2.6
  EXPECT_TRUE(lit(at(0.2f, 0.28f))) << std::hex << at(0.2f, 0.28f);               // its stub
  EXPECT_TRUE(near(at(0.03f, 0.72f), 0x3fcbb4)) << std::hex << at(0.03f, 0.72f);  // "b": its dot in the ink
  EXPECT_EQ(at(0.03f, 0.72f + 0.1f), 0x15171au);                                  // 2.6 points below: past 1.82
  EXPECT_TRUE(inked(at(0.2f, 0.72f))) << std::hex << at(0.2f, 0.72f);             // its stub
  EXPECT_TRUE(inked(at(0.9f, 0.5f))) << std::hex << at(0.9f, 0.5f);               // "out"
  EXPECT_TRUE(inked(at(0.82f, 0.5f))) << std::hex << at(0.82f, 0.5f);             // the D's round side
  EXPECT_EQ(at(0.5f, 0.5f), 0x15171au);                                           // open inside the D
  EXPECT_EQ(at(0.03f, 0.5f), 0x15171au);                                          // between the pins
  expect_golden(*h, "schematic_and_lit.png");
}

TEST(SchematicPixels, EveryOperatorOnOneSheet) {
  std::string why;
  const auto h = PixelHarness::make(432, 180, 2, why);
  if (!h) GTEST_SKIP() << why;
  const std::vector<std::string> kinds{
      "and",  "or",       "xor",     "not",    "clock_divide", "clock_mult", "flip_flop",  "gate_length",
      "latch", "ratchet", "comparator", "sample_hold", "euclid", "add",      "subtract",   "multiply",
      "divide", "mod",    "abs",     "sqrt",   "square",       "reciprocal", "floor",      "round",
      "integrator", "clamp", "lerp", "max",    "min",          "select2",    "select2",    "stereo_split",
      "dice", "port_in",  "gate_in",
  };
  const ep::Color32 ink = ep::Color32::rgb(0x3fcbb4);
  h->frame([&](ep::Painter& p) {
    for (size_t i = 0; i < kinds.size(); ++i) {
      const ModuleSpec* spec = nodes::shared_registry().get(kinds[i]);
      ASSERT_NE(spec, nullptr) << kinds[i];
      const NodeRecord node = block_of(*spec);
      std::map<PortId, editor::shell::PortLive> live;
      if (i == 30) live[*node.ports.port_by_name("sel")].last = 1.0f;  // the second selector raised
      // Cells of 72 × 30 points, 6 a row; the body 68 × 26 inside.
      const float x = 72.0f * static_cast<float>(i % 6), y = 30.0f * static_cast<float>(i / 6);
      editor::body::schematic::schematic_body.draw(editor::body::Cx{
          .rect = {x + 2, y + 2, x + 70, y + 28}, .painter = p, .spec = *spec, .node = node, .live = live, .ink = ink});
    }
  });
  // The Euclid cell (row 2, column 0): its first step a hit in the ink, its second a rest that
  // reaches no higher than 0.6 of the box.
  const auto euclid = [&](float ux, float uy) {
    return h->pixel(int((2 + 2.8f + 62.4f * ux) * 2), int((60 + 2 + 26 * uy) * 2));
  };
  EXPECT_TRUE(inked(euclid(0.5f / 16, 0.3f))) << std::hex << euclid(0.5f / 16, 0.3f);
  EXPECT_EQ(euclid(1.5f / 16, 0.3f), 0x15171au);
  expect_golden(*h, "schematic_sheet.png");
}

}  // namespace schematic_pixels_test
}  // namespace vesk::ui::paint
