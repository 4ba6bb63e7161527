#include "vesk_ui/frame.hpp"

#include <imgui.h>

#include "vesk_editor/editor.hpp"
#include "vesk_view/canvas/drop_preview.hpp"
#include "vesk_ui/focus.hpp"
#include "vesk_ui/overlays/menu.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/shelf/guard.hpp"
#include "vesk_view/overlays/bindings_panel.hpp"

namespace vesk::ui {

namespace {

// Strokes a drop's hover preview over the window, inside the canvas area.
void paint_preview(const editor::drop::DropPreview& preview, const editor::Rect& canvas) {
  if (preview.shapes.empty()) return;
  ImDrawList* list = ImGui::GetForegroundDrawList();
  list->PushClipRect(ImVec2(canvas.x0, canvas.y0), ImVec2(canvas.x1, canvas.y1), true);
  paint::DrawListPainter painter(*list, *ImGui::GetIO().Fonts);
  editor::drop::paint_drop_preview(painter, preview);
  list->PopClipRect();
}

}  // namespace

void editor_frame(editor::shell::SharedEditor& shared, editor::FrameInput& input, editor::KeyHooks& hooks,
                  const editor::CanvasArea& area, const WindowSeams& window) {
  auto guard = shared.lock();
  editor_frame(*guard, input, hooks, area, window);
}

void editor_frame(editor::Editor& locked_editor, editor::FrameInput& input, editor::KeyHooks& hooks,
                  const editor::CanvasArea& area, const WindowSeams& window) {
  editor::Editor* const editor = &locked_editor;
  editor::overlays::bounce_key_hooks(*editor, hooks);
  editor::shelf::shelf_key_hooks(*editor, hooks);
  // ⌘J remembers the Bindings panel in the preferences, unless the shell answers it itself; the
  // hook lives for this frame, with the editor locked.
  const bool own_persist = !hooks.persist_bindings_panel;
  editor::Editor& locked = *editor;
  if (own_persist)
    hooks.persist_bindings_panel = [&locked] {
      editor::overlays::bindings_panel::persist_bindings_panel(locked, locked.prefs_attached);
    };
  editor::FrameSeams seams;
  seams.hold_focus = [] { hold_focus_against_tab(ImGui::GetCurrentContext()); };
  seams.put_clipboard = window.put_clipboard;
  seams.canvas = [&](editor::FrameInput& in) {
    if (window.canvas) window.canvas(*editor, in, area);
    overlays::command_overlays(*editor, in, hooks, area.rect);
  };
  seams.files = [&] { paint_preview(editor::drop::files_step(*editor, area), area.rect); };
  seams.poll_bounce = [&] {
    editor->poll_bounce();
    return editor->bounce_running();
  };
  seams.request_frame = window.request_frame;
  seams.guard = [&](editor::FrameInput& in) { (void)guard_overlay(*editor, in); };
  editor::run_frame(*editor, input, hooks, area, seams);
  if (own_persist) hooks.persist_bindings_panel = nullptr;
  // A lit row of the Bindings panel asks for the next frame.
  if (editor->bindings_panel.repaint_ms && window.request_frame) window.request_frame();
}

}  // namespace vesk::ui
