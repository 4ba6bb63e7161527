#pragma once
// One editor frame on the GUI, as every window that shows an editor runs it (the program's main
// window, the plug-in's window): the shared editor locked for the whole frame, the Tab focus guard
// on the current Dear ImGui context, and the editor core's frame (`editor::run_frame`) with what
// the window gives it: the system clipboard, the canvas drawing, a repaint request. Over the canvas
// go the command menu and the shortcut sheet (overlays/menu.hpp `command_overlays`), and last the
// unsaved-work guard over a pending document swap (shelf/guard.hpp); the canvas itself draws the
// bounce prompt and chip. The bounce's key hooks (`bounce_open`, `bounce_running`,
// `open_bounce_prompt`) are set on `hooks` from the locked editor before its keys, and so are the
// shelf's (`editor::shelf::shelf_key_hooks`: the shelf browser's openers, Save and "Save to…"); each
// frame polls a running bounce, asking for another frame while one runs. A lit row of the Bindings panel
// asks for another frame too; ⌘J's `persist_bindings_panel` hook, when the shell leaves it empty,
// is set for the frame to remember the panel in the preferences (once they are attached).
//
// Files dropped on the window are carried out after the canvas (samples/drop.hpp `files_step`);
// while files hover, the plan's outline or ghosts are stroked over everything in the window, cut to
// the canvas area.
//
// Threads: the GUI thread, inside the caller's Dear ImGui frame (between its new frame and its
// draw data, under `gui_mutex`), with the editor's lock not held: this takes it.

#include <functional>
#include <string>

#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/shell/shared.hpp"

namespace vesk::ui {

// What an editor frame reaches in its window; an empty seam does nothing.
struct WindowSeams {
  std::function<void(const std::string&)> put_clipboard;  // the system clipboard's new text
  // Draws and operates the grid in the canvas area, with the editor locked.
  std::function<void(editor::Editor&, editor::FrameInput&, const editor::CanvasArea&)> canvas;
  std::function<void()> request_frame;  // another frame soon
};

// One editor frame over this frame's input, in `area`.
void editor_frame(editor::shell::SharedEditor& shared, editor::FrameInput& input, editor::KeyHooks& hooks,
                  const editor::CanvasArea& area, const WindowSeams& window);
// The same frame over an editor the caller holds locked itself (the plug-in's window, whose editor
// lives in its editor core behind the core's mutex), or that no other thread sees (the offscreen
// renderer's, view.hpp).
void editor_frame(editor::Editor& locked, editor::FrameInput& input, editor::KeyHooks& hooks,
                  const editor::CanvasArea& area, const WindowSeams& window);

}  // namespace vesk::ui
