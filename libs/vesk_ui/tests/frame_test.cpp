// The editor frame on the GUI: inside a Dear ImGui frame, the shared editor's frame runs with the
// Tab focus guard on the current context, the canvas drawn with the locked editor in the frame's
// area, and the window's clipboard and repaint seams reached.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "bare_imgui.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/focus.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/lock.hpp"

namespace vesk::ui {
namespace {

using editor::Key;
using editor::KeyEvent;

struct EditorFrame : ::testing::Test {
  test::QuietEnv env;
  editor::shell::SharedEditor shared{test::quiet_editor()};
  test::BareImGui imgui;
  ImGuiContext* context = imgui.context;
  editor::KeyHooks hooks;
  const editor::CanvasArea area{editor::Rect{10, 20, 410, 320}, Pos{1, 2}};

  // One Dear ImGui frame around one editor frame with these keys.
  void frame(std::vector<KeyEvent> keys, const WindowSeams& window) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    editor_frame(shared, input, hooks, area, window);
    ImGui::Render();
  }
  int guard_hooks() const {
    int n = 0;
    for (const ImGuiContextHook& hook : context->Hooks) n += hook.Owner == ImHashStr(kTabGuardMarker);
    return n;
  }
};

TEST_F(EditorFrame, RunsTheSharedEditorsFrameWithTheGuardTheCanvasAndTheClipboard) {
  ASSERT_TRUE(shared.lock()->builder.add_node_at(kRootId, "gain", Pos{0, 0}));
  std::vector<std::string> clipboard;
  int canvases = 0;
  WindowSeams window;
  window.put_clipboard = [&](const std::string& text) { clipboard.push_back(text); };
  window.canvas = [&](editor::Editor& editor, editor::FrameInput& input, const editor::CanvasArea& at) {
    ++canvases;
    EXPECT_EQ(editor.builder.doc().nodes.size(), 2u);  // the shared editor, reached under its lock
    EXPECT_EQ(at.rect, area.rect);
    EXPECT_EQ(at.origin, area.origin);
    for (const KeyEvent& k : input.keys) EXPECT_TRUE(k.consumed);  // the chords came first
  };
  EXPECT_EQ(guard_hooks(), 0);
  frame({KeyEvent{Key::A, true, false, editor::mods::kCmd, false}}, window);
  frame({KeyEvent{Key::C, true, false, editor::mods::kCmd, false}}, window);
  EXPECT_EQ(guard_hooks(), 1);  // once, however many frames
  EXPECT_EQ(canvases, 2);
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_NE(clipboard[0].find("gain"), std::string::npos) << clipboard[0];
  // The editor is free again once the frame is over, its outbox holding what the frame said.
  std::vector<std::string> lines;
  for (const editor::EditorEvent& event : shared.lock()->take_outbox())
    if (const auto* s = std::get_if<editor::EditorEvent::Status>(&event.value)) lines.push_back(s->text);
  EXPECT_EQ(lines.front(), "selected 1 block");
  // A window with no seams at all still runs the editor's own steps.
  frame({KeyEvent{Key::A, true, false, editor::mods::kCmd, false}}, WindowSeams{});
}

}  // namespace
}  // namespace vesk::ui
