// Block windows' drawings written again (`KeptAreas`), in real pixels: a window whose list ended
// the last frame holding its kept drawing takes it from its own buffers again, and every frame in
// which the buffers cannot be trusted writes the kept copy: the list's buffers moved, something was
// written into them since Dear ImGui emptied them, the last frame drew the window otherwise, or the
// window was not drawn at all. Each frame shows the picture the drawing makes afresh.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk_ui/paint/kept_area.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::paint {
namespace {

using Drawn = KeptAreas::Drawn;

constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove;

struct KeptAreasPixels : ::testing::Test {
  void SetUp() override {
    std::string why;
    h = PixelHarness::make(320, 200, 1.0f, why);
    if (!h) GTEST_SKIP() << why;
  }

  // The window's drawing: a rounded plate, a many-sided disc, a line and a word.
  void paint(ImDrawList& list) {
    ++painted;
    list.AddRectFilled(ImVec2(50, 40), ImVec2(150, 100), IM_COL32(46, 51, 57, 255), 6.0f);
    list.AddCircleFilled(ImVec2(190, 85), 24.0f, IM_COL32(214, 120, 40, 255), 48);
    list.AddLine(ImVec2(52, 120), ImVec2(230, 132), IM_COL32(120, 200, 220, 255), 2.0f);
    list.AddText(ImVec2(60, 104), IM_COL32(232, 236, 239, 255), "kept");
  }

  // Another drawing of the same window.
  static void paint_other(ImDrawList& list) {
    list.AddRectFilled(ImVec2(44, 34), ImVec2(236, 146), IM_COL32(90, 30, 120, 255), 0.0f);
  }

  enum class Mode { Kept, Plain, Other, Hidden };
  // One frame of the window at (40, 30), 200 × 120: its drawing through the kept areas (`before`
  // first writes into its list), drawn plainly, drawn otherwise, or no window at all.
  Drawn frame(Mode mode, const std::function<void(ImDrawList&)>& before = {}) {
    Drawn drawn = Drawn::Afresh;
    shot = h->frame_ui([&] {
      if (mode == Mode::Hidden) return;
      ImGui::SetNextWindowPos(ImVec2(40, 30), ImGuiCond_Always);
      ImGui::SetNextWindowSize(ImVec2(200, 120), ImGuiCond_Always);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
      if (ImGui::Begin("node 3:1", nullptr, kFlags)) {
        ImDrawList& list = *ImGui::GetWindowDrawList();
        if (before) before(list);
        if (mode == Mode::Kept) drawn = areas.draw(NodeId(3, 1), key, true, list, [&] { paint(list); });
        else if (mode == Mode::Plain) paint(list);
        else paint_other(list);
      }
      ImGui::End();
      ImGui::PopStyleVar(2);
    });
    return drawn;
  }

  std::unique_ptr<PixelHarness> h;
  KeptAreas areas;
  std::array<std::byte, 4> key{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  int painted = 0;
  std::vector<uint8_t> shot;
};

TEST_F(KeptAreasPixels, AListThatHeldTheDrawingTakesItFromItsBuffersElseFromTheCopy) {
  (void)frame(Mode::Plain);  // the window's first frame
  (void)frame(Mode::Plain);
  const std::vector<uint8_t> afresh = shot;
  (void)frame(Mode::Other);
  ASSERT_FALSE(shot == afresh) << "the other drawing shows otherwise";

  ASSERT_EQ(frame(Mode::Kept), Drawn::Kept);
  EXPECT_TRUE(shot == afresh) << "drawn and kept";
  const int runs = painted;
  EXPECT_EQ(frame(Mode::Kept), Drawn::Held);
  EXPECT_TRUE(shot == afresh) << "from the list's buffers";
  EXPECT_EQ(frame(Mode::Kept), Drawn::Held);
  EXPECT_TRUE(shot == afresh) << "from the list's buffers again";

  struct Upset {
    const char* what;
    Mode last;  // the frame before, which leaves the buffers
    std::function<void(ImDrawList&)> before;  // writes into the list before the drawing
  };
  const std::vector<Upset> upsets = {
      // Buffers grown elsewhere: the old memory is gone, the new holds nothing.
      {"the list's buffers moved", Mode::Kept,
       [](ImDrawList& list) {
         list.VtxBuffer.reserve(list.VtxBuffer.Capacity * 2 + 64);
         list.IdxBuffer.reserve(list.IdxBuffer.Capacity * 2 + 64);
       }},
      // Vertices and indices written from the first on and taken back: the list is fresh again.
      {"written into since emptied", Mode::Kept,
       [](ImDrawList& list) {
         list.PrimReserve(6, 4);
         for (int i = 0; i < 4; ++i) list.VtxBuffer.Data[i] = ImDrawVert{ImVec2(60.0f + 90.0f * float(i % 2), 60.0f + 60.0f * float(i / 2)), ImVec2(0, 0), IM_COL32_WHITE};
         const ImDrawIdx quad[] = {0, 1, 2, 1, 3, 2};
         for (int i = 0; i < 6; ++i) list.IdxBuffer.Data[i] = quad[i];
         list.PrimUnreserve(6, 4);
       }},
      {"the last frame drew it otherwise", Mode::Other, {}},
      {"the last frame drew no window", Mode::Hidden, {}},
  };
  for (const Upset& upset : upsets) {
    (void)frame(upset.last);
    EXPECT_EQ(frame(Mode::Kept, upset.before), Drawn::Again) << upset.what;
    EXPECT_TRUE(shot == afresh) << upset.what;
    EXPECT_EQ(frame(Mode::Kept), Drawn::Held) << upset.what << ": the frame after";
    EXPECT_TRUE(shot == afresh) << upset.what << ": the frame after";
  }
  EXPECT_EQ(painted, runs) << "the drawing never ran again";
}

}  // namespace
}  // namespace vesk::ui::paint
