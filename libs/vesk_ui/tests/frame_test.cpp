// The editor frame on the GUI: inside a Dear ImGui frame, the shared editor's frame runs with the
// Tab focus guard on the current context, the canvas drawn with the locked editor in the frame's
// area, and the window's clipboard and repaint seams reached; and the clip editor's Dear ImGui side
// turning presses, double-clicks, drags and modifiers into clip edits.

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
#include "vesk_ui/canvas/clip.hpp"
#include "vesk_ui/focus.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_view/canvas/clip_edit.hpp"
#include "vesk_view/paint/recording.hpp"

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


// The clip step on a bare context: the pointer and modifiers injected through Dear ImGui's IO.
struct ClipOnImGui : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  test::BareImGui imgui;
  struct Quiet final : editor::canvas::Surface {
    std::optional<bool> device;
    editor::paint::RecordingPainter p;
    double time() override { return 0; }
    bool buttons_down() override { return false; }
    editor::canvas::Layer layer_under_pointer() override { return {}; }
    std::optional<bool>& scroll_device() override { return device; }
    editor::paint::Painter& painter() override { return p; }
    editor::canvas::AreaRun block_area(NodeId, std::optional<editor::paint::Pt>, editor::paint::Pt, bool,
                                       const std::function<void(editor::paint::Painter&, const editor::canvas::Response&)>&)
        override {
      return {};
    }
  } surface;
  editor::FrameInput input;
  std::vector<NodeId> blocks;
  editor::canvas::Gathered gathered;
  std::vector<editor::Rect> obstacles;
  editor::canvas::FrameView view{surface, input, editor::Rect{0, 0, 354, 400}, editor::canvas::Detail{}, blocks,
                                 gathered, std::nullopt, obstacles};
  canvas::CanvasParts parts;
  NodeId clip = *e->builder.add_node_at(kRootId, "clip", Pos{});

  ClipOnImGui() {
    canvas::add_clip_editor(parts);
    e->enter_clip(clip);
  }
  void frame(ImVec2 at, bool down, bool ctrl = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
    io.KeyCtrl = ctrl;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration);
    parts.seams.clip_canvas(*e, view);
    ImGui::End();
    ImGui::Render();
  }
  std::vector<NoteEvent> notes() const { return editor::clip_facts(*e, clip)->lane.notes; }
};

TEST_F(ClipOnImGui, ADoubleClickAddsANoteAndACommandDragMovesItUnsnapped) {
  ASSERT_TRUE(parts.seams.clip_canvas);
  const size_t before = notes().size();
  const editor::canvas::clip_scope::Geom g0 = editor::canvas::clip_scope::Geom::of(
      {0, 0, 354, 400}, e->clip_window.low, e->clip_window.high, editor::clip_facts(*e, clip)->bars);
  ImVec2 empty{200, 200};
  for (float y = g0.grid.y0 + 2; y < g0.grid.y1; y += 3)
    if (!editor::canvas::clip_scope::note_at(g0, notes(), {200, y})) {
      empty.y = y;
      break;
    }
  frame(empty, false);
  frame(empty, true);
  frame(empty, false);
  frame(empty, true);  // the second press: a double-click
  frame(empty, false);
  ASSERT_EQ(notes().size(), before + 1) << (e->entry ? "a field opened" : "") << " " << e->hover_text.value_or("");
  const auto& history = e->builder.history();
  EXPECT_EQ(history.entry(e->builder.history_position())->label, "add a note");
  const NoteEvent added = notes().back();

  // Press the new note with Ctrl (⌘) and drag it right: unsnapped, and the status line says so.
  const editor::canvas::clip_scope::Geom g = editor::canvas::clip_scope::Geom::of(
      {0, 0, 354, 400}, e->clip_window.low, e->clip_window.high, editor::clip_facts(*e, clip)->bars);
  const ImVec2 on{g.x_of(added.at) + 2.0f, g.y_of(added.pitch)};
  ImGui::GetIO().MouseDoubleClickTime = 0.0f;  // no second double-click
  frame(on, true, true);
  frame(ImVec2(on.x + 7, on.y), true, true);
  frame(ImVec2(on.x + 13, on.y), true, true);
  ASSERT_TRUE(e->hover_text);
  EXPECT_NE(e->hover_text->find("snap off (\u2318 held)"), std::string::npos) << *e->hover_text;
  frame(ImVec2(on.x + 13, on.y), false);
  EXPECT_EQ(history.entry(e->builder.history_position())->label, "move 1 note");
  EXPECT_NEAR(notes().back().at, added.at + 13.0f / 320, 1e-4);
}

}  // namespace
}  // namespace vesk::ui
