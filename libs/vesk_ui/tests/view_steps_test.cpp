// The editor frame's steps after the canvas on the GUI: files dropped on the window are carried
// out after the canvas has drawn, and a running bounce keeps asking for frames until it ends.

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>

#include "bare_imgui.hpp"
#include "dorvek_testkit/gate.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/canvas/drop.hpp"
#include "vesk_ui/frame.hpp"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;

struct FrameSteps : ::testing::Test {
  test::QuietEnv env;
  editor::shell::SharedEditor shared{test::quiet_editor()};
  test::BareImGui imgui;
  editor::KeyHooks hooks;
  const editor::CanvasArea area{editor::Rect{0, 0, 800, 600}, Pos{0, 0}};
  void frame(const WindowSeams& window) {
    ImGui::NewFrame();
    editor::FrameInput input;
    editor_frame(shared, input, hooks, area, window);
    ImGui::Render();
  }
};

TEST_F(FrameSteps, DroppedFilesAreCarriedOutAfterTheCanvas) {
  editor::drop::drop_files(*shared.lock(), {"/x/notes.txt"}, std::pair{10.0f, 10.0f});
  bool waiting_while_drawn = false;
  WindowSeams window;
  window.canvas = [&](editor::Editor& e, editor::FrameInput&, const editor::CanvasArea&) {
    waiting_while_drawn = !e.file_drag.dropped.empty();
  };
  frame(window);
  EXPECT_TRUE(waiting_while_drawn);
  auto e = shared.lock();
  EXPECT_TRUE(e->file_drag.dropped.empty());
  std::vector<std::string> warnings;
  for (const editor::EditorEvent& event : e->take_outbox())
    if (const auto* w = std::get_if<editor::EditorEvent::StatusWarning>(&event.value)) warnings.push_back(w->text);
  EXPECT_EQ(warnings, std::vector<std::string>{"notes.txt is not audio"});
}

TEST_F(FrameSteps, ARunningBounceAsksForEveryNextFrame) {
  const fs::path scratch = fs::temp_directory_path() / ("vesk_ui_frame_bounce_" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  dorvek::testkit::Gate gate;
  {
    auto e = shared.lock();
    e->renders_dir = scratch / "renders";
    (void)e->builder.add("audio_out");
    e->bounce_hooks.each_block = [&gate] { gate.pass(); };
    ASSERT_TRUE(e->bounce("take-1", 1.0f));
  }
  ASSERT_TRUE(gate.reached());
  int asked = 0;
  WindowSeams window;
  window.request_frame = [&] { ++asked; };
  for (int n = 1; n <= 3; ++n) {
    frame(window);
    EXPECT_EQ(asked, n);
  }
  gate.release();
  // Once the worker's message is in, the frame that takes it asks no more.
  for (int tries = 0; tries < 3000 && shared.lock()->bounce_running(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frame(window);
  }
  ASSERT_FALSE(shared.lock()->bounce_running());
  const int settled = asked;
  frame(window);
  EXPECT_EQ(asked, settled);
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace vesk::ui
