#pragma once
// The command menu on the GUI: the layer "editor-menu" at the canvas's top right (the "☰ menu"
// button; open, the search field over the five groups or the ranked matches) and, beside an open
// group, the layer "editor-menu-flyout" with its commands. The commands, their ranking and
// enabling, the keys and running a command are the editor core's (vesk_editor/overlays/menu.hpp).
//
// `command_overlays` is what the canvas frame calls once a frame after its blocks and cables: the
// menu, then the shortcut sheet (overlays/shortcuts.hpp).
//
// Threads: the GUI thread, inside a Dear ImGui frame, with the editor locked.

#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/overlays/menu.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::overlays {

// What one row reported.
struct RowResponse {
  bool clicked = false;  // only for an enabled row
  bool hovered = false;
};

// One command row: a selectable at least 190 wide, greyed (and deaf to clicks) when the command
// cannot run, selected when highlighted; the group name and " · " in front when `with_group`, the
// label, and the shortcut spelled for the platform; the hover text of Save, Bounce… and Zoom to Fit.
RowResponse menu_row(editor::Editor& editor, const editor::KeyHooks& hooks, editor::MenuItem item, bool with_group,
                     bool highlighted, editor::Os os);

// The menu for this frame over the canvas rectangle: its keys (when it was open at the frame's
// start), the layer, the flyout, and the command chosen run.
void menu_button(editor::Editor& editor, editor::FrameInput& input, editor::KeyHooks& hooks,
                 const editor::Rect& canvas, editor::Os os = editor::this_os());

// The menu and the shortcut sheet, in that order, over the canvas.
void command_overlays(editor::Editor& editor, editor::FrameInput& input, editor::KeyHooks& hooks,
                      const editor::Rect& canvas, editor::Os os = editor::this_os());

}  // namespace vesk::ui::overlays
