// The history and scenes panels on a Dear ImGui context with the theme's fonts: where each hangs
// (beside the open Bindings panel; above the scene strip), the history list scrolling to the
// current row once per move, and both panels' pixels.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/overlays/bindings_panel.hpp"
#include "vesk_ui/overlays/history_panel.hpp"
#include "vesk_ui/overlays/scenes_panel.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_view/overlays/history_panel.hpp"

namespace vesk::ui::history_scenes_test {
namespace {

namespace fs = std::filesystem;

struct NoFolderFs : storage::Fs {
  std::optional<fs::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

std::unique_ptr<editor::Editor> bare_editor() {
  return std::make_unique<editor::Editor>(GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
                                          storage::Storage(std::make_shared<NoFolderFs>()));
}

struct Panels : ::testing::Test {
  std::unique_ptr<editor::Editor> e = bare_editor();
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* context = ImGui::CreateContext();

  Panels() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000, 760);
    io.DeltaTime = 1.0f / 60.0f;
    paint::apply(context, 1.0f);
  }
  ~Panels() override { ImGui::DestroyContext(context); }
  ImGuiWindow* window(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
  }
  ImGuiWindow* child(std::string_view prefix) const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).starts_with(prefix)) return w;
    return nullptr;
  }
};

TEST_F(Panels, TheHistoryPanelHangsBesideTheBindingsPanelAndFollowsTheCurrentRowOnce) {
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(e->builder.add("ladder"));
  e->history_open = true;
  const editor::Rect canvas{0, 30, 1000, 240};  // a list of 120 at most
  const auto frame = [&] {
    ImGui::NewFrame();
    overlays::history_panel(*e, canvas);
    ImGui::Render();
  };
  frame();
  frame();
  ImGuiWindow* w = window("history-panel");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x, 992.0f);
  EXPECT_FLOAT_EQ(w->Pos.y, 82.0f) << "below the command menu's button";
  ImGuiWindow* list = child("history-panel/history-list");
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(list->Size.x, 240.0f);
  EXPECT_FLOAT_EQ(list->Size.y, 120.0f);
  EXPECT_GT(list->Scroll.y, 0.0f);  // the current row, the last, in view

  // Scrolled away by hand, the list stays while the position stays.
  ImGui::SetScrollY(list, 0.0f);
  frame();
  frame();
  EXPECT_EQ(list->Scroll.y, 0.0f);
  // A jump to the latest entry but one moves it: the list follows once.
  ASSERT_TRUE(editor::overlays::history_panel::goto_history(*e, e->builder.history_position() - 1));
  frame();
  frame();
  EXPECT_GT(list->Scroll.y, 0.0f);

  // With the Bindings panel open at 300 (316 wide with its margins), 8 clear of its left edge.
  e->bindings_panel.open = true;
  frame();
  frame();
  EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x, 1000.0f - 8.0f - 316.0f - 8.0f);

  // "×" closes it.
  e->history_open = false;
  frame();
  EXPECT_EQ(window("history-panel"), nullptr);
}

TEST_F(Panels, TheScenesPanelStandsBottomCentre6AboveTheSceneStrip) {
  ASSERT_TRUE(e->builder.add("ladder"));
  (void)e->capture_scene("verse");
  e->scenes_open = true;
  const editor::Rect canvas{0, 30, 1000, 730};
  const auto frame = [&](bool strip) {
    ImGui::NewFrame();
    if (strip) {
      ImGui::SetNextWindowPos(ImVec2(300, 690));
      ImGui::SetNextWindowSize(ImVec2(400, 30));
      ImGui::Begin("scene-strip", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::End();
    }
    overlays::scenes_panel(*e, canvas);
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame(false);
  ImGuiWindow* w = window("scenes-panel");
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Pos.y + w->Size.y, 722.0f, 0.5f);
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 500.0f, 0.5f);
  for (int i = 0; i < 3; ++i) frame(true);
  EXPECT_NEAR(w->Pos.y + w->Size.y, 684.0f, 0.5f);
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 500.0f, 0.5f);
}

// Enter in the capture field captures the trimmed name and empties the field; a click on a
// scene's name opens its rename field with the name selected, and Enter there renames it.
TEST_F(Panels, EnterCapturesAndEnterInTheRenameFieldRenames) {
  constexpr int kEnterKey = 1, kEscapeKey = 2;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = kEnterKey;
  io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
  ASSERT_TRUE(e->builder.add("ladder"));
  e->scenes_open = true;
  const editor::Rect canvas{0, 30, 1000, 730};
  const auto frame = [&](int key = -1) {
    if (key >= 0) io.KeysDown[key] = true;
    ImGui::NewFrame();
    overlays::scenes_panel(*e, canvas);
    ImGui::Render();
    if (key >= 0) io.KeysDown[key] = false;
  };
  const auto click = [&](ImVec2 at) {
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  };
  frame();
  frame();
  ImGuiWindow* w = window("scenes-panel");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(e->builder.doc().scenes.empty());

  // The capture field: the first frame-height band under the header and its separator.
  e->scenes_capture = " verse ";
  const float field_y = w->Pos.y + w->WindowPadding.y + ImGui::GetFrameHeightWithSpacing() +
                        ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f + 1.0f;
  click(ImVec2(w->Pos.x + w->WindowPadding.x + 40.0f, field_y));
  ASSERT_TRUE(io.WantTextInput);
  frame(kEnterKey);
  frame();
  ASSERT_EQ(e->builder.doc().scenes.size(), 1u);
  EXPECT_EQ(e->builder.doc().scenes[0].name, "verse");
  EXPECT_TRUE(e->scenes_capture.empty());

  // A blank name captures nothing and stays.
  e->scenes_capture = "   ";
  click(ImVec2(w->Pos.x + w->WindowPadding.x + 40.0f, field_y));
  frame(kEnterKey);
  frame();
  EXPECT_EQ(e->builder.doc().scenes.size(), 1u);
  EXPECT_EQ(e->scenes_capture, "   ");

  // The scene's name, right of its key in the list: a click starts the rename.
  ImGuiWindow* list = child("scenes-panel/scenes-list");
  ASSERT_NE(list, nullptr);
  click(ImVec2(list->Pos.x + 30.0f, list->Pos.y + ImGui::GetFrameHeight() * 0.5f));
  ASSERT_TRUE(e->scenes_rename);
  EXPECT_EQ(e->scenes_rename->scene, "verse");
  frame();
  frame();
  io.AddInputCharactersUTF8("drop");  // the field opens with the name selected: typing replaces it
  frame();
  frame(kEnterKey);
  frame();
  EXPECT_FALSE(e->scenes_rename);
  ASSERT_EQ(e->builder.doc().scenes.size(), 1u);
  EXPECT_EQ(e->builder.doc().scenes[0].name, "drop");
}

TEST(HistoryScenesPixels, TheHistoryPanelsCurrentRowAndAgentDotBesideTheBindingsPanel) {
  std::string why;
  auto h = paint::PixelHarness::make(640, 300, 1, why);
  if (!h) GTEST_SKIP() << why;
  auto e = bare_editor();
  const NodeId bass = e->builder.add("ladder").value();
  e->builder.doc_mut().node_mut(bass)->name = "Bass";
  e->builder.set_author(Author::by_agent("a1"));
  ASSERT_TRUE(e->builder.add("ladder"));
  e->builder.set_author(Author::human());
  e->history_open = true;
  e->bindings_panel.open = true;
  const editor::Rect canvas{0, 0, 640, 300};
  editor::FrameInput input;
  for (int i = 0; i < 3; ++i)
    h->frame_ui([&] {
      overlays::history_panel(*e, canvas);
      overlays::bindings_panel(*e, input, canvas);
    });
  const std::string differs = h->differs_from(fs::path(VESK_UI_GOLDEN) / "history_panel.png");
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(fs::path(dump) / "history_panel.png");
  // The agent's dot, #9b6ad1, somewhere left of the Bindings panel.
  int purple = 0;
  for (int y = 0; y < h->height(); ++y)
    for (int x = 0; x < 640 - 316; ++x) purple += h->pixel(x, y) == 0x9b6ad1;
  EXPECT_GE(purple, 12);
  EXPECT_TRUE(differs.empty()) << differs;
}

TEST(HistoryScenesPixels, TheScenesPanelAboveTheSceneStrip) {
  std::string why;
  auto h = paint::PixelHarness::make(600, 420, 1, why);
  if (!h) GTEST_SKIP() << why;
  auto e = bare_editor();
  const NodeId pad = e->builder.add("ladder").value();
  e->builder.doc_mut().node_mut(pad)->name = "pad";
  (void)e->capture_scene("verse");
  (void)e->capture_scene("drop");
  e->scenes_open = true;
  const editor::Rect canvas{0, 0, 600, 420};
  for (int i = 0; i < 3; ++i)
    h->frame_ui([&] {
      ImGui::SetNextWindowPos(ImVec2(200, 380));
      ImGui::SetNextWindowSize(ImVec2(200, 30));
      ImGui::Begin("scene-strip", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted("1 verse  2 drop");
      ImGui::End();
      overlays::scenes_panel(*e, canvas);
    });
  const std::string differs = h->differs_from(fs::path(VESK_UI_GOLDEN) / "scenes_panel.png");
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(fs::path(dump) / "scenes_panel.png");
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::history_scenes_test
