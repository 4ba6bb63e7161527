// The canvas's scope: repair and breadcrumbs.

#include "vesk_view/canvas/descent.hpp"

#include "dorvek_serial/fatal.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::canvas {

// Keeps the canvas's place among nested levels valid when the document changes. Entered levels and
// the open clip are held as node ids, so each is looked up again, and the view backs out when its
// node is gone.
NodeId scope_of(const Editor& editor) { return editor.current_scope(); }

bool repair_scope(Editor& editor) {
  DORVEK_ASSERT(editor.camera_stack.size() == editor.scope_path.size(), "every entered level keeps its saved camera");
  if (editor.scope_path.empty() || editor.builder.doc().node(editor.scope_path.back())) return false;
  // Goes back to the root, not to the nearest surviving level.
  editor.ascend_to(0);
  return true;
}

void crumb_clicked(Editor& editor, size_t level) {
  if (level < editor.scope_path.size()) {
    editor.ascend_to(level);
    return;
  }
  if (level == editor.scope_path.size() && editor.open_clip) editor.leave_clip();
}

bool clip_shows(Editor& editor) {
  if (!editor.open_clip) return false;
  if (editor.builder.doc().node(*editor.open_clip)) return true;
  editor.leave_clip();
  return false;
}

}  // namespace vesk::editor::canvas
