// The bounce prompt's window and the bounce chip: Escape, Cancel and Bounce on a bare Dear ImGui
// context, ⌘B through the editor frame, and their pixels (the amber lines, the chip) offscreen.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bare_imgui.hpp"
#include "editor_rig.hpp"
#include "dorvek_testkit/gate.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/overlays/bounce.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui::overlays {
namespace {

namespace fs = std::filesystem;
using editor::Key;
using editor::KeyEvent;

std::vector<std::string> status_lines(editor::Editor& e) {
  std::vector<std::string> lines;
  for (const editor::EditorEvent& event : e.take_outbox())
    if (const auto* s = std::get_if<editor::EditorEvent::Status>(&event.value)) lines.push_back(s->text);
  return lines;
}

// A bare Dear ImGui context (its own default font) and one editor.
struct PromptWindow : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  test::BareImGui imgui;
  const editor::Rect canvas{0, 20, 800, 600};

  void frame(std::vector<KeyEvent> keys = {}) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    bounce_layers(*e, input, canvas);
    ImGui::Render();
  }
  ImGuiWindow* window(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
  }
  // A click at the prompt's bottom row, `dx` points in from its left edge: hover, press, release.
  void click_bottom_row(float dx) {
    ImGuiWindow* w = window("bounce-prompt");
    ASSERT_NE(w, nullptr);
    const float y = w->Pos.y + w->Size.y - ImGui::GetStyle().WindowPadding.y - 4.0f;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(w->Pos.x + ImGui::GetStyle().WindowPadding.x + dx, y);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
};

TEST_F(PromptWindow, EscapeClosesWithoutDrawingOrBouncing) {
  e->open_bounce_prompt();
  e->bounce_prompt.beats = "16";
  frame();
  ASSERT_NE(window("bounce-prompt"), nullptr);
  EXPECT_FALSE(e->bounce_prompt.focus) << "the frame takes the focus request";
  frame();
  frame();
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the name field holds the keyboard";

  frame({KeyEvent{.key = Key::Escape}});
  EXPECT_FALSE(e->bounce_prompt.open);
  EXPECT_EQ(window("bounce-prompt"), nullptr);
  EXPECT_TRUE(e->outbox().empty());
  EXPECT_FALSE(e->bounce_running());

  e->bounce_prompt.name = "edited";
  e->open_bounce_prompt();
  EXPECT_EQ(e->bounce_prompt.name, "UNTITLED");
  EXPECT_EQ(e->bounce_prompt.beats, "16");
}

TEST_F(PromptWindow, BounceConfirmsAndCancelCloses) {
  // "Bounce" is disabled for a length that does not read: a click changes nothing.
  e->bounce_prompt = {.open = true, .focus = false, .name = "take-1", .beats = "abc"};
  frame();
  click_bottom_row(10.0f);
  EXPECT_TRUE(e->bounce_prompt.open);
  EXPECT_TRUE(e->outbox().empty());

  // Enabled: the prompt closes and the editor bounces (here without a library).
  e->bounce_prompt.beats = " 4 ";
  frame();
  click_bottom_row(10.0f);
  EXPECT_FALSE(e->bounce_prompt.open);
  EXPECT_EQ(status_lines(*e), std::vector<std::string>{"nowhere to bounce to — set a library root in Settings"});

  // "Cancel", right of "Bounce", closes with nothing said.
  e->open_bounce_prompt();
  frame();
  const float bounce_width = ImGui::CalcTextSize("Bounce").x + 2 * ImGui::GetStyle().FramePadding.x;
  click_bottom_row(bounce_width + ImGui::GetStyle().ItemSpacing.x + 10.0f);
  EXPECT_FALSE(e->bounce_prompt.open);
  EXPECT_TRUE(e->outbox().empty());
}

TEST(BounceFrame, CommandBOpensThePromptThroughTheEditorFrame) {
  test::QuietEnv env;
  editor::shell::SharedEditor shared{test::quiet_editor()};
  test::BareImGui imgui;
  editor::KeyHooks hooks;
  const editor::CanvasArea area{editor::Rect{0, 0, 800, 600}, Pos{0, 0}};
  const auto run = [&](std::vector<KeyEvent> keys) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    editor_frame(shared, input, hooks, area, WindowSeams{});
    ImGui::Render();
  };
  run({KeyEvent{.key = Key::B, .mods = editor::mods::kCmd}});
  EXPECT_TRUE(shared.lock()->bounce_prompt.open);
  EXPECT_EQ(shared.lock()->bounce_prompt.name, "UNTITLED");
  run({});
  EXPECT_TRUE(hooks.bounce_open) << "the prompt keeps the canvas's chords";
  EXPECT_FALSE(hooks.bounce_running);
}

// The canvas draws the prompt at its bounce step, inside the window the editor frame gives it, and
// Escape through the canvas's input closes it.
TEST_F(PromptWindow, TheCanvasDrawsThePrompt) {
  canvas::Canvas view(canvas::plain_parts(nodes::shared_registry()));
  const auto canvas_frame = [&](std::vector<KeyEvent> keys) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    editor::FrameInput input;
    input.keys = std::move(keys);
    view.frame(*e, input, editor::CanvasArea{editor::Rect{0, 0, 800, 600}, Pos{0, 0}});
    ImGui::End();
    ImGui::Render();
  };
  e->open_bounce_prompt();
  canvas_frame({});
  canvas_frame({});
  EXPECT_NE(window("bounce-prompt"), nullptr);
  canvas_frame({KeyEvent{.key = Key::Escape}});
  EXPECT_FALSE(e->bounce_prompt.open);
  EXPECT_EQ(window("bounce-prompt"), nullptr);
}

using dorvek::testkit::Gate;

// How many pixels of the rectangle (in pixels) are within 2 of the colour in every channel.
int count_near(const paint::PixelHarness& h, int x0, int y0, int x1, int y1, uint32_t rgb) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = h.pixel(x, y);
      bool near = true;
      for (int shift : {16, 8, 0}) near = near && std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= 2;
      n += near;
    }
  return n;
}

TEST(BouncePixels, ThePromptsAmberLinesAndTheChip) {
  std::string why;
  auto h = paint::PixelHarness::make(480, 300, 2, why);
  if (!h) GTEST_SKIP() << why;
  const fs::path scratch = fs::temp_directory_path() / ("vesk_ui_bounce_" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  test::QuietEnv env;
  auto e = test::quiet_editor();
  e->renders_dir = scratch / "renders";
  (void)e->builder.add("audio_out");
  Gate gate;
  e->bounce_hooks.each_block = [&gate] { gate.pass(); };
  ASSERT_TRUE(e->bounce("take-1", 4.0f));
  ASSERT_TRUE(gate.reached());
  // The prompt shows the renders folder's path: one that is the same on every run, for the picture.
  e->renders_dir = fs::path("/vesk/library/renders");

  // An unusable name and a length past the ceiling: both lines amber, "Bounce" disabled.
  e->bounce_prompt = {.open = true, .focus = false, .name = "../x", .beats = "2000"};
  const editor::Rect canvas{0, 0, 480, 300};
  editor::FrameInput input;
  // The window measures itself on its first frame and shows from the second.
  for (int i = 0; i < 3; ++i) h->frame([&](editor::paint::Painter&) { bounce_layers(*e, input, canvas); });
  const std::string differs = h->differs_from(fs::path(VESK_UI_GOLDEN) / "bounce_prompt.png");
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(fs::path(dump) / "bounce_prompt.png");

  const uint32_t amber = 0xe8be4a;
  // The chip: right of the prompt, its top 40 points below the canvas's top, ending 8 points in.
  EXPECT_GT(count_near(*h, 2 * 380, 2 * 40, 2 * 472, 2 * 56, amber), 40);
  EXPECT_EQ(count_near(*h, 2 * 472, 0, 2 * 480, 2 * 300, amber), 0) << "nothing in the 8 points right of the chip";
  EXPECT_EQ(count_near(*h, 2 * 380, 0, 2 * 480, 2 * 40, amber), 0) << "nothing above the chip";
  // The prompt: amber lines inside its 340 points, centred.
  EXPECT_GT(count_near(*h, 2 * 70, 2 * 48, 2 * 410, 2 * 300, amber), 50);
  EXPECT_EQ(count_near(*h, 0, 0, 2 * 69, 2 * 300, amber), 0) << "nothing left of the prompt";
  EXPECT_TRUE(differs.empty()) << differs;

  gate.release();
  e.reset();
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace vesk::ui::overlays
