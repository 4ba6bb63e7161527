// The unsaved-work guard on real pixels: "document-guard" centred, 330 points wide, its three text
// sizes, a click on Discard carrying the swap out, and Escape dropping it without drawing.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/shelf/guard.hpp"

namespace vesk::ui {
namespace {

namespace sh = editor::shelf;

constexpr float kGuardTestWidth = 640;
constexpr float kGuardTestHeight = 400;
constexpr uint32_t kGuardGround = 0x15171a;

struct GuardPixels : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  std::unique_ptr<paint::PixelHarness> h;
  std::string why;

  void SetUp() override {
    h = paint::PixelHarness::make(kGuardTestWidth, kGuardTestHeight, 2, why);
    ASSERT_TRUE(e->builder.add("sine_osc").has_value());  // unsaved work
    e->new_patch();
    ASSERT_TRUE(e->pending_swap);
  }
  // One frame of the guard over `input`, the mouse where given.
  std::optional<GuardDrawn> frame(editor::FrameInput input = {}, std::optional<ImVec2> mouse = {}, bool down = false) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(h->context());
    ImGui::GetIO().MousePos = mouse.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    ImGui::GetIO().MouseDown[0] = down;
    ImGui::SetCurrentContext(previous);
    std::optional<GuardDrawn> drawn;
    h->frame([&](editor::paint::Painter&) { drawn = guard_overlay(*e, input); }, editor::paint::Color32::rgb(kGuardGround));
    return drawn;
  }
};

TEST_F(GuardPixels, TheGuardIsCentredAtItsWidthWithItsThreeTextSizes) {
  if (!h) GTEST_SKIP() << why;
  (void)frame();  // the first frame measures the content the height is fitted to
  const std::optional<GuardDrawn> drawn = frame();
  ASSERT_TRUE(drawn);
  const editor::Rect& a = drawn->area;
  EXPECT_FLOAT_EQ(a.x1 - a.x0, 330.0f);
  EXPECT_NEAR((a.x0 + a.x1) / 2, kGuardTestWidth / 2, 0.5f);
  EXPECT_NEAR((a.y0 + a.y1) / 2, kGuardTestHeight / 2, 0.5f);
  EXPECT_NEAR(drawn->title_size, 12.0f, 1e-3f);
  EXPECT_NEAR(drawn->body_size, 9.5f, 1e-3f);
  EXPECT_NEAR(drawn->button_size, 11.0f, 1e-3f);
  // Save (in its place, or through the save prompt), Discard and Cancel, in one row.
  ASSERT_EQ(drawn->buttons.size(), 3u);
  EXPECT_EQ(drawn->buttons[0].first, sh::GuardAnswer::Save);
  EXPECT_EQ(drawn->buttons[1].first, sh::GuardAnswer::Discard);
  EXPECT_EQ(drawn->buttons[2].first, sh::GuardAnswer::Cancel);
  EXPECT_FLOAT_EQ(drawn->buttons[0].second.y0, drawn->buttons[2].second.y0);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(h->context());
  EXPECT_NE(ImGui::FindWindowByName("document-guard"), nullptr);
  ImGui::SetCurrentContext(previous);

  h->write_png(std::filesystem::temp_directory_path() / "vesk_document_guard.png");
  // Outside the area the cleared ground; inside it the window's own fill; text in the title line.
  const auto px = [&](float x, float y) { return h->pixel(int(x * 2), int(y * 2)); };
  EXPECT_EQ(px(a.x0 - 10, a.y0 - 10), kGuardGround);
  EXPECT_EQ(px(a.x1 + 10, a.y1 + 10), kGuardGround);
  const uint32_t fill = px(a.x1 - 3, a.y0 + 3);
  EXPECT_NE(fill, kGuardGround);
  size_t ink = 0;
  for (float x = a.x0 + 4; x < a.x1 - 4; x += 0.5f)
    for (float y = a.y0 + 6; y < a.y0 + 20; y += 0.5f) ink += px(x, y) != fill ? 1 : 0;
  EXPECT_GT(ink, 50u);
}

TEST_F(GuardPixels, ClickingDiscardCarriesTheSwapOut) {
  if (!h) GTEST_SKIP() << why;
  (void)frame();
  const std::optional<GuardDrawn> drawn = frame();
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->buttons[1].first, sh::GuardAnswer::Discard);
  const editor::Rect discard = drawn->buttons[1].second;
  const ImVec2 at((discard.x0 + discard.x1) / 2, (discard.y0 + discard.y1) / 2);
  (void)frame({}, at, false);
  (void)frame({}, at, true);
  (void)frame({}, at, false);
  EXPECT_FALSE(e->pending_swap);
  EXPECT_EQ(e->builder.doc().nodes.size(), 2u);  // the root and the new patch's audio_out
  EXPECT_FALSE(frame());                          // nothing pending: nothing drawn
  EXPECT_FALSE(e->save_prompt.open);
}

TEST_F(GuardPixels, WithoutAWayToSaveOnlyDiscardAndCancelShow) {
  if (!h) GTEST_SKIP() << why;
  e->shelf_seams.save_document = nullptr;
  (void)frame();
  const std::optional<GuardDrawn> drawn = frame();
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->buttons.size(), 2u);
  EXPECT_EQ(drawn->buttons[0].first, sh::GuardAnswer::Discard);
  EXPECT_EQ(drawn->buttons[1].first, sh::GuardAnswer::Cancel);
}

TEST_F(GuardPixels, EscapeDropsThePendingSwapAndDrawsNothing) {
  if (!h) GTEST_SKIP() << why;
  editor::FrameInput input;
  input.keys.push_back(editor::KeyEvent{editor::Key::Escape, true, false, editor::mods::kNone, false});
  EXPECT_FALSE(frame(input));
  EXPECT_FALSE(e->pending_swap);
  EXPECT_EQ(e->builder.doc().nodes.size(), 2u);  // the root and the oscillator: nothing swapped
  EXPECT_EQ(h->pixel(int(kGuardTestWidth), int(kGuardTestHeight)), kGuardGround);
}

}  // namespace
}  // namespace vesk::ui
