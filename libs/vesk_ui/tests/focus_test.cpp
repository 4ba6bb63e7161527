// The Tab focus guard on a bare Dear ImGui context (no window, no renderer): installed once, and
// Tab leaves the focused text field focused while the key stays in the input.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "vesk_ui/focus.hpp"

namespace vesk::ui {
namespace {

constexpr int kTabKey = 9;

// A context that runs frames with two text fields, the first focused at the start.
class BareImGui : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.KeyMap[ImGuiKey_Tab] = kTabKey;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame; with `focus_first` the first field asks for keyboard focus. Answers whether Tab
  // read as pressed during the frame.
  bool frame(bool focus_first = false) {
    ImGui::NewFrame();
    ImGui::Begin("canvas");
    if (focus_first) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("first", first_, sizeof first_);
    first_id_ = ImGui::GetItemID();
    ImGui::InputText("second", second_, sizeof second_);
    second_id_ = ImGui::GetItemID();
    const bool tab = ImGui::IsKeyPressed(kTabKey);
    ImGui::End();
    ImGui::Render();
    return tab;
  }
  // Focuses the first field, then presses Tab; where the focus is afterwards.
  ImGuiID focus_then_tab(bool& tab_seen) {
    frame(true);
    frame();
    EXPECT_EQ(ImGui::GetActiveID(), first_id_);
    ImGui::GetIO().KeysDown[kTabKey] = true;
    tab_seen = frame();
    ImGui::GetIO().KeysDown[kTabKey] = false;
    frame();
    frame();
    return ImGui::GetActiveID();
  }
  int guard_hooks() const {
    int n = 0;
    for (const ImGuiContextHook& hook : context_->Hooks) n += hook.Owner == ImHashStr(kTabGuardMarker);
    return n;
  }

  ImGuiContext* context_ = nullptr;
  char first_[32] = "one";
  char second_[32] = "two";
  ImGuiID first_id_ = 0, second_id_ = 0;
};

TEST_F(BareImGui, WithoutTheGuardTabMovesFocusToTheNextField) {
  bool tab_seen = false;
  EXPECT_EQ(focus_then_tab(tab_seen), second_id_);
}

TEST_F(BareImGui, TheGuardKeepsFocusAndLeavesTheKeyInTheInput) {
  hold_focus_against_tab(context_);
  hold_focus_against_tab(context_);
  EXPECT_EQ(guard_hooks(), 1);
  bool tab_seen = false;
  EXPECT_EQ(focus_then_tab(tab_seen), first_id_);
  EXPECT_TRUE(tab_seen);
  hold_focus_against_tab(context_);  // every frame, as the editor calls it
  EXPECT_EQ(guard_hooks(), 1);
}

}  // namespace
}  // namespace vesk::ui
