// The knob widgets on Dear ImGui's area: the scrub of a drag with Shift at its start, the
// double-click reset, the choice list as a popup whose selectable sets the value, and the hand.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "bare_imgui.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_view/controls/knob/scrub.hpp"
#include "vesk_ui/controls/knob.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::ui::controls::knob::area_cases {
namespace {

namespace ep = editor::paint;

constexpr std::string_view kEight[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
const ep::Color32 kInk = ep::Color32::rgb(0x3fcbb4);

class KnobArea : public ::testing::Test {
 protected:
  test::BareImGui imgui;
  editor::FrameInput input;
  ep::RecordingPainter painter;
  KnobSpec knob;
  float value = 0;
  ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
  static constexpr ep::Rect kRow{20, 20, 140, 40};

  void SetUp() override {
    knob.min = 0;
    knob.max = 1;
    knob.default_value = 0.25f;
  }

  ek::Response frame(ImVec2 mouse, bool down, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    input.held.shift = shift;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("knobs", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGuiArea area(painter, input);
    const ek::Response r = ek::row(area, value, knob, kRow, kInk, {}, ek::KnobLook{});
    ImGui::End();
    cursor = ImGui::GetMouseCursor();
    ImGui::Render();
    return r;
  }
  // Frames apart, so that two clicks are no double click.
  void idle(ImVec2 mouse) {
    for (int i = 0; i < 30; ++i) frame(mouse, false);
  }
};

TEST_F(KnobArea, ADragScrubsAndShiftAtItsStartMakesItFiner) {
  knob.default_value = 0;
  const ImVec2 at(80, 30);
  idle(at);
  frame(at, true);
  EXPECT_TRUE(frame(ImVec2(at.x, at.y - 100), true).changed);
  EXPECT_FLOAT_EQ(value, 0.5f);
  frame(ImVec2(at.x, at.y - 400), true);
  EXPECT_FLOAT_EQ(value, 1.0f);
  EXPECT_TRUE(frame(ImVec2(at.x, at.y - 400), false).drag_stopped);
  // Shift at the start, let go during the drag: 200 points move an eighth, from where it was.
  value = 0;
  idle(at);
  frame(at, true, true);
  frame(ImVec2(at.x, at.y - 1), true, true);
  frame(ImVec2(at.x, at.y - 200), true, false);
  EXPECT_FLOAT_EQ(value, 0.125f);
  frame(ImVec2(at.x, at.y - 200), false);
  // The next drag starts from the value again, not from a memory left behind.
  idle(at);
  frame(at, true);
  frame(ImVec2(at.x, at.y - 100), true);
  EXPECT_FLOAT_EQ(value, 0.625f);
  frame(at, false);
}

TEST_F(KnobArea, ADoubleClickOnTheFaceResets) {
  value = 0.8f;
  const ImVec2 face(28, 30);
  idle(face);
  frame(face, true);
  frame(face, false);
  const ek::Response second = frame(face, true);
  EXPECT_TRUE(second.double_clicked);
  EXPECT_TRUE(second.changed);
  EXPECT_EQ(value, 0.25f);
  frame(face, false);
  EXPECT_EQ(cursor, ImGuiMouseCursor_Hand);
  idle(ImVec2(300, 200));
  EXPECT_EQ(cursor, ImGuiMouseCursor_Arrow);
}

TEST_F(KnobArea, ManyLabelsPickFromAPopupList) {
  knob.max = 7;
  knob.taper = Taper::Stepped;
  knob.labels = kEight;
  value = 2;
  const ImVec2 at(80, 30);
  idle(at);
  frame(at, true);
  frame(at, false);
  frame(ImVec2(300, 250), false);  // the list appears
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* list = g.OpenPopupStack[0].Window;
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(list->Pos.y, kRow.y1);  // below the row
  const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  const ImVec2 sixth(list->DC.CursorStartPos.x + 4, list->DC.CursorStartPos.y + 5 * line + ImGui::GetFontSize() / 2);
  frame(sixth, true);
  const ek::Response chose = frame(sixth, false);
  EXPECT_EQ(value, 5.0f);
  EXPECT_TRUE(chose.changed);
  frame(sixth, false);
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
}

}  // namespace
}  // namespace vesk::ui::controls::knob::area_cases
