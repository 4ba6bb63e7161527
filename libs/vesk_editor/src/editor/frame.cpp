// One editor frame: the steps in order, the clipboard step and the deferred block action.

#include "vesk_editor/editor/frame.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/place/spawn.hpp"

namespace vesk::editor {

// Inside the canvas rectangle, edges included, the pointer's screen position is turned into canvas
// units by undoing pan, then zoom, then the area's origin. With x 300, pan 100, zoom 2 and origin
// 20 that gives (300 - 100) / 2 - 20 = 80, which cell_of maps to a cell. With no pointer, or one
// outside, the editor's spawn cell is used.
Pos paste_cell(const Editor& editor, std::optional<std::pair<float, float>> pointer, const CanvasArea& area) {
  const Rect& r = area.rect;
  if (pointer && pointer->first >= r.x0 && pointer->first <= r.x1 && pointer->second >= r.y0 &&
      pointer->second <= r.y1)
    return place::cell_of((pointer->first - editor.pan.first) / editor.zoom - area.origin.x,
                          (pointer->second - editor.pan.second) / editor.zoom - area.origin.y);
  return editor.spawn_cell(area.rect, area.origin);
}

void frame_clipboard(Editor& editor, FrameInput& input, const KeyHooks& hooks, const CanvasArea& area,
                     const FrameSeams& seams) {
  if (!free_canvas(editor, input, hooks)) return;
  // The chords are consumed before any of them acts, so a press is used up even when there is
  // nothing to copy or paste.
  const bool duplicate = input.consume(Key::D, mods::kCmd);
  const bool paste_key = input.consume(Key::V, mods::kCmd);
  // The chord is tested before the flag, because the short circuit would otherwise leave the key
  // unconsumed when both arrive in one frame.
  const bool copy = input.consume(Key::C, mods::kCmd) || input.copy;
  const bool cut = input.consume(Key::X, mods::kCmd) || input.cut;

  if (copy || cut) {
    if (std::optional<std::string> text = editor.copy_selection()) {
      if (seams.put_clipboard) seams.put_clipboard(*text);
      // Only what was copied is cut: a selection that copies nothing stays in the patch.
      if (cut) editor.delete_selected();
    }
  }

  if (input.pasted || paste_key) {
    // Text delivered with the frame is tried first, then the editor's own clipboard. The first
    // that grafts wins; if both fail, the status shows the refusal of the last one tried.
    std::vector<const std::string*> candidates;
    if (input.pasted) candidates.push_back(&*input.pasted);
    if (editor.clipboard) candidates.push_back(&*editor.clipboard);
    if (candidates.empty()) {
      editor.emit(EditorEvent::Status{"nothing copied yet"});
    } else {
      const Pos cell = paste_cell(editor, input.pointer, area);
      std::string refusal;
      bool landed = false;
      for (const std::string* text : candidates) {
        auto grafted = editor.graft(*text, cell.x, cell.y);
        if (grafted) {
          editor.emit(EditorEvent::Status{fmt::format("pasted {}", counted(grafted->size(), "block"))});
          landed = true;
          break;
        }
        refusal = grafted.error().text();
      }
      if (!landed) editor.emit(EditorEvent::Status{fmt::format("can't paste: {}", refusal)});
    }
  }

  if (duplicate) {
    // Unlike a paste, a duplicate ignores the pointer.
    const Pos cell = editor.spawn_cell(area.rect, area.origin);
    (void)editor.duplicate_selection(cell.x, cell.y);
  }
}

void run_deferred(Editor& editor) {
  // The slot is emptied before the action runs, so one request runs at most once and a request
  // queued meanwhile is kept for a later call.
  const std::optional<DeferredAction> action = std::exchange(editor.deferred, std::nullopt);
  if (!action) return;
  const bool exists = editor.builder.doc().node(action->block) != nullptr;
  switch (action->kind) {
    case DeferredAction::Kind::Containerize:
      if (!exists) return;
      // A selection that already holds the block is wrapped whole; otherwise the block alone is
      // selected. Inline below differs: it narrows the selection to the one block.
      if (!editor.selection.contains(action->block)) editor.select_nodes(std::array{action->block});
      (void)editor.containerize_selection();
      return;
    case DeferredAction::Kind::Inline:
      if (!exists) return;
      editor.select_nodes(std::array{action->block});
      (void)editor.inline_selection();
      return;
    case DeferredAction::Kind::SetArity:
      if (!exists) return;
      editor.set_node_arity(action->block, action->count);
      return;
  }
}

void run_frame(Editor& editor, FrameInput& input, KeyHooks& hooks, const CanvasArea& area, const FrameSeams& seams) {
  if (seams.hold_focus) seams.hold_focus();
  hooks.guard_pending = editor.pending_swap.has_value();
  // A new patch (⌘N, the command menu's New) goes through the editor's own gate for this frame
  // unless the shell installed its own hook.
  const bool own_new_patch = !hooks.new_patch;
  // The lambda refers to this editor and ignores the unsaved-work flag it is passed. It is removed
  // again near the end of the frame, so the next frame also sees an empty hook.
  if (own_new_patch) hooks.new_patch = [&editor](bool) { editor.new_patch(); };
  frame_keys(editor, input, hooks);
  hooks.guard_pending = editor.pending_swap.has_value();  // a swap the keys just held counts at once
  frame_clipboard(editor, input, hooks, area, seams);
  if (seams.canvas) seams.canvas(input);
  if (seams.files) seams.files();
  // Runs after the canvas and file steps have returned, so an action they queue takes effect
  // within the same frame.
  run_deferred(editor);
  if (seams.guard) seams.guard(input);
  if (own_new_patch) hooks.new_patch = nullptr;
  if (seams.poll_bounce && seams.poll_bounce() && seams.request_frame) seams.request_frame();
}

}  // namespace vesk::editor
