#pragma once
// The shortcut sheet on the GUI: while the editor's `sheet_open` is set, the layer "shortcut-sheet"
// over the whole canvas, a dimming backdrop that closes the sheet when clicked, and the sheet
// (`sheet`) with its columns in a scroll area. The rows, layout and painting are the editor
// core's (vesk_view/overlays/shortcuts.hpp); keys that close the sheet are `frame_keys`'.
//
// Threads: the GUI thread, inside a Dear ImGui frame, with the editor locked.

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::overlays {

// The sheet centred on `screen`, painted with `painter` (over the current window's draw list); true
// when it asks to close. Call inside a window that covers `screen`.
bool sheet(editor::paint::Painter& painter, const editor::Rect& screen, editor::Os os, bool shell_commands);

// The sheet's layer while it is open; a click on the backdrop closes it.
void shortcuts_overlay(editor::Editor& editor, const editor::Rect& canvas, editor::Os os = editor::this_os());

}  // namespace vesk::ui::overlays
