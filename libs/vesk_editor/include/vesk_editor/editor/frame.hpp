#pragma once
// One editor frame, as the window runs it, in this order: the Tab focus guard, the chords
// (`frame_keys`), the clipboard, the canvas, files dropped on the window, the block action a
// context menu deferred, the unsaved-work guard, and a running bounce kept animating. While a swap
// waits in the guard, `KeyHooks::guard_pending` is raised for the frame's guards; without a
// `KeyHooks::new_patch` of the shell's, a new patch goes through `Editor::new_patch` for the frame. The steps of the editor core are
// plain functions over the `Editor` and the frame's `FrameInput`; what only the window has (its
// GUI context, the system clipboard, the canvas drawing, file drops, the bounce worker) comes in
// through `FrameSeams`, each seam empty in a headless frame.
//
// The clipboard step acts only on a free canvas (no focused text field, popup, browser, prompt,
// pending guard swap or command menu): otherwise ⌘C, ⌘X, ⌘V and ⌘D stay for the text field or
// overlay that has them. Pasted text is outside input: only the document gate (`Editor::graft`)
// reads it, and text it refuses changes nothing.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"

namespace vesk::editor {

class Editor;

// Where the canvas is this frame: its rectangle in screen points, and the origin its blocks are
// placed from, in canvas units.
struct CanvasArea {
  Rect rect;
  Pos origin;
};

// What one frame reaches in the window.
struct FrameSeams {
  std::function<void()> hold_focus;                          // the Tab focus guard
  std::function<void(const std::string&)> put_clipboard;     // the system clipboard's new text
  std::function<void(FrameInput& input)> canvas;             // draws and operates the grid
  std::function<void()> files;                               // files dropped or hovering
  std::function<bool()> poll_bounce;                         // true while a bounce runs
  std::function<void()> request_frame;                       // another frame soon
  // The unsaved-work guard over the pending swap, drawn last (the window's modal question).
  std::function<void(FrameInput& input)> guard;
};

// The cell a paste lands on: under the pointer when it is over the canvas (((pointer − pan) ÷
// zoom − origin) ÷ 36, halves away from zero), else the free cell `spawn_cell` finds.
Pos paste_cell(const Editor& editor, std::optional<std::pair<float, float>> pointer, const CanvasArea& area);

// The clipboard step, on a free canvas only. Copy (⌘C or the frame's copy) puts the selection's
// text on the system clipboard; cut (⌘X or the frame's cut) also deletes what it copied. Paste
// (⌘V or pasted text) lands the pasted text, else the editor's own copy, at `paste_cell`: "pasted 2
// blocks", "can't paste: {the last refusal}", or "nothing copied yet". Duplicate (⌘D) lands a copy
// at the cell `spawn_cell` finds.
void frame_clipboard(Editor& editor, FrameInput& input, const KeyHooks& hooks, const CanvasArea& area,
                     const FrameSeams& seams);

// Takes the deferred block action and runs it: a containerize or an inline first makes its block
// the selection (a containerize keeps a selection its block is part of); a block that is gone
// is skipped.
void run_deferred(Editor& editor);

// One frame of the editor over this frame's input.
void run_frame(Editor& editor, FrameInput& input, KeyHooks& hooks, const CanvasArea& area, const FrameSeams& seams);

}  // namespace vesk::editor
