#pragma once
// Bounce to audio on the GUI: the prompt's window (the layer "bounce-prompt") and the chip that
// shows while a bounce runs (the layer "bounce-chip"). What the prompt says comes from the editor
// core (`editor::overlays::prompt_view`); this draws it with Dear ImGui, edits the two texts and
// hands a confirm to `Editor::confirm_bounce_prompt`.
//
// The prompt, 340 points wide and centred on the display, not movable, above the canvas: the
// title at 12 points, the destination at 9.5 (the renders folder's path on hover), "Name" and
// its field (which takes the keyboard on the frame after opening), the name's warning, "Length in
// beats" and its field (the tempo on hover), the length line, the note that a bounce is already
// there, then "Bounce" (enabled only when the name and length can bounce) and "Cancel". Warnings
// are amber (#e8be4a), the other small lines the theme's secondary text. Escape closes it and
// draws nothing that frame; the texts stay in the editor.
//
// The chip: its top-right corner 8 points left of the canvas's right edge and 40 points below its
// top, a 9-point spinner and "bouncing {name}" at 10 points in amber.
//
// Threads: the GUI thread, inside a Dear ImGui frame whose context holds the theme's fonts
// (vesk_ui/paint/theme.hpp), with the editor locked.

#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::overlays {

inline constexpr float kPromptWidth = 340.0f;  // points
inline constexpr float kChipRight = 8.0f;      // points left of the canvas's right edge
inline constexpr float kChipTop = 40.0f;       // points below the canvas's top

// The prompt while it is open. Escape is taken from `input` (its key consumed).
void bounce_prompt(editor::Editor& editor, editor::FrameInput& input);

// The chip while a bounce runs, placed against `canvas` (screen points).
void bounce_chip(const editor::Editor& editor, const editor::Rect& canvas);

// Both, prompt first: what the canvas frame calls once a frame after its blocks and cables.
void bounce_layers(editor::Editor& editor, editor::FrameInput& input, const editor::Rect& canvas);

}  // namespace vesk::ui::overlays
