// Module browser rows on real pixels: 30-point rows across the window, the selected and hovered
// fills, the title, knob, hint and right texts in their colours, the pointing hand and hover text,
// a click and the start of a drag.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vesk_editor/browser/listing.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/browser/row.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/browser/row.hpp"

namespace vesk::ui {
namespace {

namespace eb = editor::browser;
using eb::listing::RowItem;

constexpr float kRowsWidth = 420;
constexpr float kRowsHeight = 160;
constexpr float kRowsScale = 2;

struct RowPixels : ::testing::Test {
  const Registry& registry = nodes::shared_registry();
  std::unique_ptr<paint::PixelHarness> h;
  std::string why;
  std::vector<RowItem> rows;
  size_t selected = 0;

  void SetUp() override {
    h = paint::PixelHarness::make(kRowsWidth, kRowsHeight, kRowsScale, why);
    shelf_doc.title = "Warm pad";
    shelf_doc.creator = "ana";
    rows = {RowItem::Kind{registry.get("ladder")->id, "cutoff", false},
            RowItem::Kind{registry.get("audio_out")->id, std::nullopt, true}, RowItem::Doc{shelf_doc},
            RowItem::Pattern{"riff"}, RowItem::Bindings{"live"}};
  }
  editor::shelf::DocRow shelf_doc;

  // One frame of the rows in a bare window filling the frame, the mouse where given.
  std::vector<browser::RowResponse> frame(std::optional<ImVec2> mouse = {}, bool down = false) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(h->context());
    ImGui::GetIO().MousePos = mouse.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    ImGui::GetIO().MouseDown[0] = down;
    ImGui::SetCurrentContext(previous);
    std::vector<browser::RowResponse> out;
    h->frame_ui([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kRowsWidth, kRowsHeight));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
      ImGui::Begin("browser-rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      for (size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        out.push_back(browser::browser_row(registry, rows[i], i == selected));
        ImGui::PopID();
      }
      ImGui::End();
      ImGui::PopStyleVar(2);
    });
    return out;
  }
  uint32_t px(float x, float y) const { return h->pixel(int(x * kRowsScale), int(y * kRowsScale)); }
  // The pixel of the box (points) nearest the colour, and how far from it (largest channel gap).
  int nearest(const editor::Rect& box, uint32_t rgb) const {
    int best = 255;
    for (float y = box.y0; y < box.y1; y += 0.5f)
      for (float x = box.x0; x < box.x1; x += 0.5f) {
        const uint32_t p = px(x, y);
        int gap = 0;
        for (int shift : {16, 8, 0}) gap = std::max(gap, std::abs(int((p >> shift) & 0xff) - int((rgb >> shift) & 0xff)));
        best = std::min(best, gap);
      }
    return best;
  }
  // The ground under a premultiplied fill of alpha `a`: fill + ground × (1 − a / 255).
  static uint32_t over(uint32_t ground, editor::paint::Color32 fill) {
    uint32_t out = 0;
    const uint8_t channel[] = {fill.r, fill.g, fill.b};
    for (int i = 0; i < 3; ++i) {
      const int shift = 16 - 8 * i;
      const float g = float((ground >> shift) & 0xff);
      out |= uint32_t(std::lround(channel[i] + g * (1 - fill.a / 255.0f))) << shift;
    }
    return out;
  }
  static bool close(uint32_t a, uint32_t b, int tolerance = 2) {
    for (int shift : {16, 8, 0})
      if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    return true;
  }
};

TEST_F(RowPixels, RowsFillTheirWidthWithTheirTextsInTheirColours) {
  if (!h) GTEST_SKIP() << why;
  (void)frame();
  const std::vector<browser::RowResponse> drawn = frame();
  ASSERT_EQ(drawn.size(), rows.size());
  for (size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_FLOAT_EQ(drawn[i].rect.y0, 30.0f * float(i));
    EXPECT_FLOAT_EQ(drawn[i].rect.y1 - drawn[i].rect.y0, 30.0f);
    EXPECT_FLOAT_EQ(drawn[i].rect.x1 - drawn[i].rect.x0, kRowsWidth);
  }
  h->write_png(std::filesystem::temp_directory_path() / "vesk_browser_rows.png");

  // The window's ground shows beside the unselected rows' texts; the selected row is filled over it.
  const uint32_t ground = px(kRowsWidth - 2, 30 * 3 + 15);
  EXPECT_TRUE(close(px(kRowsWidth - 2, 15), over(ground, eb::kRowSelected))) << std::hex << px(kRowsWidth - 2, 15);
  EXPECT_EQ(px(kRowsWidth - 2, 30 + 15), ground);

  // Row 0: the title, the knob beside it, the hint, the keywords top right.
  const float rx = kRowsWidth;
  EXPECT_LE(nearest({6, 3, 40, 16}, 0xE8ECEF), 12);           // "ladder"
  EXPECT_LE(nearest({40, 3, 110, 16}, 0x3FCBB4), 12);         // "· cutoff"
  EXPECT_LE(nearest({6, 17, 200, 27}, 0x9AA2AB), 14);         // the description
  EXPECT_LE(nearest({rx - 120, 3, rx - 6, 12}, 0x707882), 14);  // the keywords
  // Row 1, a terminal: its title in the accent, no white title.
  EXPECT_LE(nearest({6, 33, 60, 46}, 0x3FCBB4), 12);
  EXPECT_GT(nearest({6, 33, 60, 46}, 0xE8ECEF), 40);
  // Row 2, a patch: its creator at the right in the right text's grey.
  EXPECT_LE(nearest({rx - 30, 63, rx - 6, 72}, 0x707882), 14);
  // Nothing past the right text's edge.
  for (float y = 60; y < 90; y += 0.5f) EXPECT_EQ(px(rx - 3, y), ground);
}

TEST_F(RowPixels, HoverShowsTheHandTheFillAndTheHoverText) {
  if (!h) GTEST_SKIP() << why;
  (void)frame();
  const uint32_t ground = px(kRowsWidth - 2, 30 + 15);
  const ImVec2 on_terminal(kRowsWidth / 2, 30 + 15);
  (void)frame(on_terminal);
  const std::vector<browser::RowResponse> drawn = frame(on_terminal);
  EXPECT_TRUE(drawn[1].hovered);
  EXPECT_FALSE(drawn[0].hovered);
  EXPECT_TRUE(close(px(kRowsWidth - 2, 30 + 15), over(ground, eb::kRowHovered))) << std::hex << px(kRowsWidth - 2, 45);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(h->context());
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  EXPECT_TRUE(tip != nullptr && tip->Active);
  ImGui::SetCurrentContext(previous);
  // The selected row keeps its own fill under the pointer.
  selected = 1;
  (void)frame(on_terminal);
  EXPECT_TRUE(close(px(kRowsWidth - 2, 30 + 15), over(ground, eb::kRowSelected)));
}

TEST_F(RowPixels, AClickAndTheStartOfADrag) {
  if (!h) GTEST_SKIP() << why;
  const ImVec2 on_pattern(100, 30 * 3 + 15);
  (void)frame(on_pattern);
  (void)frame(on_pattern, true);
  std::vector<browser::RowResponse> r = frame(on_pattern, false);
  EXPECT_TRUE(r[3].clicked);
  EXPECT_FALSE(r[3].drag_started);

  (void)frame(on_pattern, true);
  r = frame(ImVec2(on_pattern.x + 40, on_pattern.y + 40), true);
  EXPECT_TRUE(r[3].drag_started);
  r = frame(ImVec2(on_pattern.x + 60, on_pattern.y + 60), true);
  EXPECT_FALSE(r[3].drag_started);  // only on its first frame
  r = frame(ImVec2(on_pattern.x + 60, on_pattern.y + 60), false);
  EXPECT_FALSE(r[3].clicked);
}

}  // namespace
}  // namespace vesk::ui
