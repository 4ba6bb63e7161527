#pragma once
// The scope a canvas frame shows and its repair. The scope is the editor's descent: the subgrid
// shells entered (`Editor::scope_path`, outermost first), one saved camera per entered level
// (`Editor::camera_stack`, entry i the camera level i had when the user went down from it; always
// as many as the path) and the clip whose piano roll is open (`Editor::open_clip`). The scope
// operations that move it are the editor's (`enter_subgrid`, `enter_clip`, `leave_clip`,
// `ascend_to`); here is what the canvas frame does with it: repairing a scope whose innermost
// shell or clip vanished between frames (an agent's edit, an undo), and a click on a breadcrumb.
//
// GUI thread, inside a canvas frame.

#include <cstddef>

#include "vesk_contract/id.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

// The scope of the frame: the innermost shell, else the root 0:0.
NodeId scope_of(const Editor& editor);

// When the innermost entered shell no longer exists, back to the top grid: the path and the saved
// cameras emptied, the first saved camera restored, the clip closed, the selection cleared and
// gestures cancelled. True when it went back.
bool repair_scope(Editor& editor);

// A click on breadcrumb level `level`: a level above the innermost goes up to it (the camera
// saved there restored, the clip closed); the level that holds an open clip leaves the clip only.
void crumb_clicked(Editor& editor, size_t level);

// Whether the open clip's piano roll replaces the grid this frame: a clip is open and its block
// exists. A clip whose block vanished is left as `leave_clip` leaves it.
bool clip_shows(Editor& editor);

}  // namespace vesk::editor::canvas
