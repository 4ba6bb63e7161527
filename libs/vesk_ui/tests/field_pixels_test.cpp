// The typed value field's real pixels, drawn offscreen: an aligned edit is as wide as its text and
// its text sits centred, or at the right, of the space it was given.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vesk_ui/controls/field.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::controls::field {
namespace {

constexpr float kScale = 2.0f;

// The leftmost and rightmost pixel columns in rows y0 … y1 (pixels) whose red is above `level`:
// the text's light strokes over the edit's dark frame and the panel.
std::pair<int, int> bright_columns(const paint::PixelHarness& h, int y0, int y1, uint32_t level = 0x90) {
  int left = h.width(), right = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < h.width(); ++x)
      if (((h.pixel(x, y) >> 16) & 0xFF) > level) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}

void draw_rows(FieldAlign align, OpenEntry& entry, const editor::paint::Rect& rect) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  (void)draw_at(rect, align, entry, editor::FrameInput{});
  ImGui::End();
}

TEST(FieldPixels, AlignedTextSitsCentredOrAtTheRight) {
  std::string why;
  const auto h = paint::PixelHarness::make(240, 40, kScale, why);
  if (!h) GTEST_SKIP() << why;
  const editor::paint::Rect rect{20, 10, 220, 30};
  struct Case {
    FieldAlign align;
    const char* text;
  };
  for (const Case& c : {Case{FieldAlign::Centre, "440.0"}, Case{FieldAlign::Centre, "1/16t"},
                        Case{FieldAlign::Right, "-12.5 dB"}}) {
    OpenEntry entry;
    entry.text = c.text;
    entry.focus_request = false;  // no caret: only the text is light
    float pad = 0;
    h->frame([&](editor::paint::Painter&) {
      pad = ImGui::GetStyle().FramePadding.x;
      draw_rows(c.align, entry, rect);
    });
    const auto [left, right] = bright_columns(*h, int(rect.y0 * kScale), int(rect.y1 * kScale));
    ASSERT_LT(left, right) << c.text << ": no text drawn";
    const float text_left = left / kScale, text_right = (right + 1) / kScale;
    if (c.align == FieldAlign::Centre) {
      EXPECT_NEAR((text_left + text_right) * 0.5f, (rect.x0 + rect.x1) * 0.5f, 1.0f) << c.text;
    } else {
      // The edit's right edge on the rectangle's: the text's box ends a frame padding and the
      // cursor's point inside it, its last stroke up to two points before that.
      EXPECT_LE(text_right, rect.x1 - pad - 1.0f + 0.5f) << c.text;
      EXPECT_GE(text_right, rect.x1 - pad - 1.0f - 2.0f) << c.text;
    }
    // The edit is no wider than the text needs: the panel shows on both sides of it.
    EXPECT_EQ(h->pixel(int((rect.x0 + 2) * kScale), int((rect.y0 + 4) * kScale)), 0x15171au) << c.text;
    if (const char* out = std::getenv("VESK_UI_FIELD_SHOT"); out != nullptr && *out != '\0')
      h->write_png(std::filesystem::path(out) / (std::string("field-") + std::to_string(int(c.align)) + "-" +
                                                 std::to_string(std::string(c.text).size()) + ".png"));
  }
}

// An entry opened with its focus request: on the next frame the edit holds the keyboard with its
// whole text selected, the selection drawn in the theme's selection colour.
TEST(FieldPixels, AnOpenedEntryShowsItsTextSelected) {
  std::string why;
  const auto h = paint::PixelHarness::make(240, 40, kScale, why);
  if (!h) GTEST_SKIP() << why;
  const editor::paint::Rect rect{20, 10, 220, 30};
  OpenEntry entry;
  entry.text = "2 beats";
  entry.focus_request = true;
  for (int i = 0; i < 2; ++i) h->frame([&](editor::paint::Painter&) { draw_rows(FieldAlign::Centre, entry, rect); });
  EXPECT_FALSE(entry.focus_request);
  // The selection's teal over the edit's frame, somewhere between the text's strokes.
  int teal = 0;
  for (int y = int(rect.y0 * kScale); y < int(rect.y1 * kScale); ++y)
    for (int x = int(rect.x0 * kScale); x < int(rect.x1 * kScale); ++x) {
      const uint32_t p = h->pixel(x, y);
      const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF;
      if (g > r + 24) ++teal;
    }
  EXPECT_GT(teal, 50);
  if (const char* out = std::getenv("VESK_UI_FIELD_SHOT"); out != nullptr && *out != '\0')
    h->write_png(std::filesystem::path(out) / "field-selected.png");
}

}  // namespace
}  // namespace vesk::ui::controls::field
