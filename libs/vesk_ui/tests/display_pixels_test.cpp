// A VU block in real pixels, drawn offscreen: at −6 dB RMS and −1 dB peak each meter shows a
// yellow bar to 0.9 of its height and a faded red band above it, over its scale; and a silent
// block's peak label "−inf" sets its minus sign as a real glyph, not the font's fallback. The VU
// frame matches its golden image.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "vesk_editor/body/display.hpp"
#include "vesk_editor/paint/meter.hpp"
#include "vesk_editor/paint/spectrum.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::paint {
namespace {

namespace ep = editor::paint;

int vu_channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

bool vu_near(uint32_t got, uint32_t want, int tolerance = 6) {
  for (int shift : {0, 8, 16})
    if (std::abs(vu_channel(got, shift) - vu_channel(want, shift)) > tolerance) return false;
  return true;
}

TEST(DisplayPixels, AVuBlockAtMinusSixAndMinusOneDecibels) {
  std::string why;
  const auto h = PixelHarness::make(100, 100, 2, why);
  if (!h) GTEST_SKIP() << why;
  const ModuleSpec& spec = *nodes::shared_registry().get("vu");
  NodeRecord node;
  node.kind = "vu";
  const std::map<PortId, editor::shell::PortLive> live;
  editor::DisplayState state;
  telemetry::DisplayFrame frame = telemetry::DisplayFrame::of(telemetry::DisplayKind::Levels);
  const float rms = std::pow(10.0f, -6.0f / 20), peak = std::pow(10.0f, -1.0f / 20);
  frame.content.levels = {{peak, rms}, {peak, rms}, 1};
  state.absorb(frame);
  const ep::Rect body{6, 6, 94, 94};  // 88 tall, centre 50: meters 29 … 39 and 61 … 71
  h->frame([&](ep::Painter& p) {
    editor::body::display::vu_body.draw(editor::body::Cx{.rect = body, .display = &state, .painter = p, .spec = spec,
                                                         .node = node, .live = live, .ink = ep::Color32::rgb(0x3fcbb4)});
  });
  const auto at = [&](float x, float fraction) { return h->pixel(int(x * 2), int((94 - 88 * fraction) * 2)); };
  for (const float x : {34.0f, 66.0f}) {
    EXPECT_TRUE(vu_near(at(x, 0.5f), 0xd4b943)) << std::hex << at(x, 0.5f) << ": the RMS bar, yellow";
    EXPECT_TRUE(vu_near(at(x, 0.88f), 0xd4b943));
    // The band: #e05a4e × 0.35 over the well.
    EXPECT_TRUE(vu_near(at(x, 0.935f), 0x704646)) << std::hex << at(x, 0.935f) << ": the faded red band";
    EXPECT_TRUE(vu_near(at(x, 0.995f), 0x353b42)) << "the well above the hold";
  }
  EXPECT_TRUE(vu_near(at(50, 0.1f), 0x15171a)) << "the gap between the scale's labels is open ground";
  const std::filesystem::path golden = std::filesystem::path(VESK_UI_GOLDEN) / "vu_levels.png";
  if (const char* out = std::getenv("VESK_UI_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    ASSERT_TRUE(h->write_png(golden));
  }
  const std::string differs = h->differs_from(golden);
  EXPECT_TRUE(differs.empty()) << differs;
}

TEST(DisplayPixels, TheSilentPeakLabelSetsARealMinusSign) {
  std::string why;
  const auto h = PixelHarness::make(60, 20, 4, why);
  if (!h) GTEST_SKIP() << why;
  ep::Rect box;
  h->frame([&](ep::Painter& p) {
    ep::meter::peak_label(p, std::nullopt, {30, 10});
    box = p.text({30, 10}, ep::kCentre, ep::proportional(8), ep::meter::peak_text(std::nullopt), ep::Color32{});
  });
  ImGui::SetCurrentContext(h->context());
  const ImFont* f = font(*ImGui::GetIO().Fonts, ep::proportional(8));
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->FindGlyphNoFallback(0x2212), nullptr) << "the face has no minus sign";
  // The minus is the text's first glyph: a dash at mid height, nothing lit far above or below it
  // (the fallback glyph would fill its box).
  const ImFontGlyph* minus = f->FindGlyphNoFallback(0x2212);  // in pixels from the pen
  const int x0 = int(box.x0 * 4 + minus->X0), x1 = int(std::ceil(box.x0 * 4 + minus->X1));
  const int mid = int((box.y0 + box.y1) * 2);
  const auto lit_row = [&](int y) {
    int lit = 0;
    for (int x = x0; x < x1; ++x) lit += vu_channel(h->pixel(x, y), 8) > 0x60;
    return lit;
  };
  int dash = 0;
  for (int dy = -3; dy <= 3; ++dy) dash = std::max(dash, lit_row(mid + dy));
  EXPECT_GE(dash, 3) << "the dash is drawn";
  for (int y = int(box.y0 * 4); y < int(box.y1 * 4); ++y)
    if (std::abs(y - mid) > 6) EXPECT_EQ(lit_row(y), 0) << "row " << y << " lit: not a minus sign";
  const bool inf_drawn = [&] {
    for (int x = x1; x < int(box.x1 * 4); ++x)
      for (int y = int(box.y0 * 4); y < int(box.y1 * 4); ++y)
        if (vu_channel(h->pixel(x, y), 8) > 0x60) return true;
    return false;
  }();
  EXPECT_TRUE(inf_drawn);
  if (::testing::Test::HasFailure()) (void)h->write_png(std::filesystem::temp_directory_path() / "vesk_minus_inf.png");
}

}  // namespace
}  // namespace vesk::ui::paint
