#pragma once
// The clip editor on Dear ImGui: with a clip open, the canvas frame's clip step runs the editor
// core's clip editor (vesk_view/canvas/clip_edit.hpp) over the canvas rectangle. Above the
// bottom strip an invisible button "clip-scope" takes the primary button; its press, double-click,
// drag and release and the modifiers (⌘ is Ctrl here) become the frame's `ClipPointer`. The open
// velocity field is drawn over its note, and the strip holds "bars", the bar count, "snap" and the
// drop-down "clip-snap".
//
// Threads: the GUI thread, inside a Dear ImGui frame and inside the canvas's window, with the
// editor locked by the caller.

#include "vesk_ui/canvas/canvas.hpp"

namespace vesk::ui::canvas {

// The canvas's clip step filled with the clip editor.
void add_clip_editor(CanvasParts& parts);

}  // namespace vesk::ui::canvas
