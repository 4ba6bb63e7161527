#pragma once
// The unsaved-work guard on the screen: while a document swap waits (`Editor::pending_swap`), a
// foreground area "document-guard" centred in the window, 330 points wide, asks "Save {} first?"
// (12 points) over the reason and the fresh-history sentence (9.5 points), with the buttons Save,
// Discard and Cancel (11 points; Save only where the editor can offer it). Escape drops the
// pending swap and draws nothing; a click is handed to `Editor::answer_guard` after the area.
//
// Threads: the GUI thread, inside a Dear ImGui frame, with the editor locked.

#include <optional>
#include <utility>
#include <vector>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/shelf/open.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui {

// Where the guard drew and the text sizes it set, in points, for the tests and the window.
struct GuardDrawn {
  editor::Rect area;
  float title_size = 0;
  float body_size = 0;
  float button_size = 0;
  std::vector<std::pair<editor::shelf::GuardAnswer, editor::Rect>> buttons;  // in row order
};

// One frame of the guard; nothing drawn (none back) while no swap is pending or on Escape.
std::optional<GuardDrawn> guard_overlay(editor::Editor& editor, editor::FrameInput& input);

}  // namespace vesk::ui
